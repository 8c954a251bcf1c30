/*
 * Checks one tree in two passes. The first reads the message areas, the outbound directory and the
 * bad mail into an inventory indexed by message id, and reports at once what a file shows by
 * itself, such as a cut end or a message unknown to the test. The second goes through the expected
 * messages, compares the copies found with the one that should exist, and looks at the dupe files,
 * the inbound directory and the root. The scan has to come first, since an empty inventory would
 * make every message look lost. A reference is taken with the first pass alone, its faults thrown
 * away.
 */
#include "crash/checker.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/crc32.h"
#include "common/le_fields.h"
#include "common/outbound_layout.h"
#include "common/stored_message_format.h"
#include "crash/packet_scan.h"
#include "tests/test_support/packet_builder.h"

namespace crash {

namespace fs = std::filesystem;

// There is no default label, so that a compiler can warn when a new Fault has no name here; the
// "?" is only reached by a value outside the enum.
const char* fault_name(Fault f) {
    switch (f) {
        case Fault::lost_in_base: return "lost in base";
        case Fault::doubled_in_base: return "doubled in base";
        case Fault::lost_in_packets: return "lost in packets";
        case Fault::doubled_in_packets: return "doubled in packets";
        case Fault::damaged: return "damaged";
        case Fault::bad_mail: return "wrong bad mail";
        case Fault::dupe_file: return "dupe file wrong";
        case Fault::sent_mark: return "Sent mark wrong";
        case Fault::stray: return "stray files";
        case Fault::run: return "rerun failed";
    }
    return "?";
}

// The count goes up even when the reason is dropped: with reasons_kept at 3, a fifth fault of one
// kind leaves a count of 5 and the first three reasons. The enum value is the array index, so
// kFaultKinds has to grow with Fault.
void CheckResult::add(Fault f, std::string reason) {
    const std::size_t i = std::size_t(f);
    ++counts[i];
    if (reasons[i].size() < reasons_kept) reasons[i].push_back(std::move(reason));
}

// Looks at the counts and not at the reasons, so the answer holds even with reasons_kept at 0.
bool CheckResult::clean() const {
    return std::all_of(counts.begin(), counts.end(), [](unsigned n) { return n == 0; });
}

// Byte 0 holds the kind, bytes 1 to 4 the CRC-32 and bytes 5 to 8 the serial. The string is built
// with an explicit length because a key may contain zero bytes, at which a C string would end.
std::string msgid_dupe_entry(const std::string& origin, std::uint32_t serial) {
    std::uint8_t b[9] = {1};
    ftn::put_u32(b, 1, ftn::crc32(origin));
    ftn::put_u32(b, 5, serial);
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

namespace {

// The length test keeps the start of the comparison inside the name. When both strings have the
// same length this is a comparison of the whole name, which scan_outbound relies on. The casts are
// needed because tolower is undefined for negative char values.
bool ends_with_ignoring_case(const std::string& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    return std::equal(
        suffix.begin(), suffix.end(), name.end() - std::ptrdiff_t(suffix.size()),
        [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// Regular files of a directory (not below it), sorted; none when it is missing.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an end iterator instead of an
    // exception, so the loop does not run and the result is empty.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the order of the reasons, and which of them
    // are kept, the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// One place a message was found.
struct Copy {
    std::string where;  // a file, with the offset for a packet
    std::string bytes;
};

// Everything found in the tree, by message id.
struct Inventory {
    // The outer index is the message id, which is also the position in Expectation::messages. An
    // inner list holds one entry for each place found, so its size tells lost (0), right (1) and
    // doubled (2 or more).
    std::vector<std::vector<Copy>> stored;
    std::vector<std::vector<Copy>> stored_damaged;      // in *.MSG files that are not whole
    std::vector<std::vector<std::vector<Copy>>> sent;   // by receiver, then id
    std::vector<std::vector<std::string>> dupe_copies;  // .dkt files holding the message
    std::vector<std::vector<std::string>> bad_copies;   // other bad mail holding it
};

// Keeps references to the directory name, the expectation and the result, so all three must
// outlive it. Call take_stock once and then judge: a second scan would add each copy again and
// make whole messages look doubled.
class Checker {
public:
    // Gives every id an empty list at the start, so that the scans and the judging can index by id
    // without a check and a message found nowhere is simply an empty list.
    Checker(const std::string& dir, const Expectation& e, CheckResult& r) : dir_(dir), e_(e), r_(r) {
        const std::size_t n = e.messages.size();
        inv_.stored.resize(n);
        inv_.stored_damaged.resize(n);
        inv_.sent.assign(e.receivers.size(), std::vector<std::vector<Copy>>(n));
        inv_.dupe_copies.resize(n);
        inv_.bad_copies.resize(n);
    }

    const Inventory& inventory() const { return inv_; }

    void take_stock() {
        for (std::size_t a = 0; a < e_.areas.size(); ++a) scan_area(a);
        scan_outbound();
        scan_bad_mail();
    }

    // A null ref skips the comparisons with the uninterrupted run. Dupe files and the inbound
    // directory are judged for an import only.
    void judge(const Reference* ref) {
        judge_base(ref);
        judge_packets(ref);
        judge_bad_mail();
        if (e_.mode == Mode::import) {
            for (std::size_t a = 0; a < e_.areas.size(); ++a) judge_dupe_file(a);
            judge_inbound();
        }
        judge_root();
    }

private:
    // The message of an id found in a file, or nullptr for an id of no message here.
    const ExpectedMessage* expected(long id) const {
        // The sign is tested before the cast, which would turn a negative id into a huge index.
        if (id < 0 || std::size_t(id) >= e_.messages.size()) return nullptr;
        return &e_.messages[std::size_t(id)];
    }

    std::string describe(const ExpectedMessage& m) const {
        return "message " + std::to_string(m.id) + " (" + e_.areas[m.area].tag + ")";
    }

    void scan_area(std::size_t a) {
        const std::string rel = e_.areas[a].dir;
        for (const std::string& name : files_in(dir_ + "/" + rel)) {
            if (!ends_with_ignoring_case(name, ".msg")) continue;
            const std::string where = rel + "/" + name;
            const std::string bytes = ftn_test::read_file(dir_ + "/" + where);
            const std::size_t header = ftn::stored_msg::kHeaderSize;
            // One file gives at most one fault in this scan, the tests going from the coarsest to
            // the finest: too short, no closing NUL, unknown message, wrong area. Only a file that
            // passes them all counts as a stored copy.
            if (bytes.size() < header) {
                r_.add(Fault::damaged,
                       where + ": " + std::to_string(bytes.size()) + " bytes, shorter than a message header");
                continue;
            }
            // The search starts behind the header, whose fields may contain NUL bytes of their
            // own. Without a NUL the rest of the file is taken as text, so that a marker already
            // written can still tell which message was cut.
            const std::size_t nul = bytes.find('\0', header);
            const std::string_view text = std::string_view(bytes).substr(
                header, nul == std::string::npos ? std::string::npos : nul - header);
            const ExpectedMessage* m = expected(marker_id(text));
            if (nul == std::string::npos) {
                r_.add(Fault::damaged, where + ": no NUL after its text, half-written");
                // Kept apart from the stored copies: the message still counts as lost if it has no
                // whole copy, and judge_base can name the file that holds the cut one.
                if (m) inv_.stored_damaged[m->id].push_back({where, bytes});
                continue;
            }
            if (!m) {
                r_.add(Fault::stray, where + ": holds no message of the test");
                continue;
            }
            // Such a copy is not entered in the inventory, so a message found only in a wrong area
            // is reported as damaged here and as lost in base later.
            if (m->area != a) {
                r_.add(Fault::damaged, where + ": " + describe(*m) + " in the wrong area");
                continue;
            }
            inv_.stored[m->id].push_back({where, bytes});
        }
    }

    void scan_packet_file(const std::string& where, std::size_t receiver) {
        const ScannedPacket p = scan_packet(ftn_test::read_file(dir_ + "/" + where));
        // A packet file counts as damaged once, however many places are bad: three of them give
        // the first one's text and "(and 2 more)".
        if (!p.damage.empty()) {
            std::string more =
                p.damage.size() > 1 ? " (and " + std::to_string(p.damage.size() - 1) + " more)" : "";
            r_.add(Fault::damaged, where + ": " + p.damage.front() + more);
        }
        // Messages that could be read are taken even from a damaged packet, so only those really
        // missing from it are reported as lost.
        for (const ScannedMessage& s : p.messages) {
            const ExpectedMessage* m = expected(marker_id(s.text));
            const std::string at = where + " at " + std::to_string(s.offset);
            if (!m) {
                r_.add(Fault::damaged, at + ": a message of no message of the test");
                continue;
            }
            inv_.sent[receiver][m->id].push_back({at, s.bytes});
        }
    }

    void scan_outbound() {
        ftn::OutboundLayout layout;
        layout.root = e_.outbound;
        layout.main_zone = e_.own.zone;
        std::set<std::string> packets;
        for (std::size_t r = 0; r < e_.receivers.size(); ++r) {
            const std::string expected_name =
                ftn::outbound_path(layout, e_.receivers[r], ftn::outbound::kType2Packet);
            // Found without regard to letter case, as a mailer would.
            for (const std::string& name : files_in(dir_ + "/" + e_.outbound)) {
                const std::string where = e_.outbound + "/" + name;
                // Equal length and an equal ending together mean equal names apart from case.
                // Where the file system keeps case apart, two files whose names differ only in
                // case are both read for this receiver, and a message in both counts as doubled.
                if (where.size() != expected_name.size() || !ends_with_ignoring_case(where, expected_name))
                    continue;
                packets.insert(where);
                scan_packet_file(where, r);
            }
        }
        std::error_code ec;
        // The loop above sees only the top of the outbound directory; this walk goes below it too,
        // and whatever was not matched to a receiver is stray. On an error the iterator becomes
        // the end iterator, which ends the walk without an exception.
        for (auto it = fs::recursive_directory_iterator(dir_ + "/" + e_.outbound, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const std::string where = fs::relative(it->path(), dir_).string();
            if (!packets.count(where)) r_.add(Fault::stray, where + ": no link's packet");
        }
    }

    void scan_bad_mail() {
        for (const std::string& name : files_in(dir_ + "/" + e_.badmail)) {
            const std::string where = e_.badmail + "/" + name;
            const bool dupe_copy = ends_with_ignoring_case(name, ".dkt");
            // The ending decides how a message is judged later: a .dkt copy is accepted in an
            // import if the message is stored, while one in a .bkt file is a fault in either mode.
            if (!dupe_copy && !ends_with_ignoring_case(name, ".bkt")) {
                r_.add(Fault::stray, where + ": not bad mail");
                continue;
            }
            const ScannedPacket p = scan_packet(ftn_test::read_file(dir_ + "/" + where));
            if (!p.damage.empty()) r_.add(Fault::damaged, where + ": " + p.damage.front());
            for (const ScannedMessage& s : p.messages) {
                const ExpectedMessage* m = expected(marker_id(s.text));
                if (!m) {
                    r_.add(Fault::bad_mail, where + ": a message of no message of the test");
                    continue;
                }
                (dupe_copy ? inv_.dupe_copies : inv_.bad_copies)[m->id].push_back(where);
            }
        }
    }

    void judge_base(const Reference* ref) {
        for (const ExpectedMessage& m : e_.messages) {
            const std::vector<Copy>& copies = inv_.stored[m.id];
            // A message without a whole copy is one loss. A cut file or a dupe copy does not
            // change the count but is added to the reason, since it shows where the message went.
            if (copies.empty()) {
                std::string why =
                    describe(m) + (e_.mode == Mode::import ? " not stored" : ": " + m.file + " is gone");
                if (!inv_.stored_damaged[m.id].empty())
                    why += ", only in " + inv_.stored_damaged[m.id].front().where;
                if (!inv_.dupe_copies[m.id].empty())
                    why += ", taken for a dupe (" + inv_.dupe_copies[m.id].front() + ")";
                r_.add(Fault::lost_in_base, why);
                continue;
            }
            // Counted once for each message, whatever the number of extra copies: three copies are
            // one fault, with all three files in the reason.
            if (copies.size() > 1) {
                std::string files;
                for (const Copy& c : copies) files += " " + c.where;
                r_.add(Fault::doubled_in_base,
                       describe(m) + " stored " + std::to_string(copies.size()) + " times:" + files);
            }
            for (const Copy& c : copies) judge_stored_copy(m, c, ref);
        }
    }

    void judge_stored_copy(const ExpectedMessage& m, const Copy& c, const Reference* ref) {
        if (e_.mode == Mode::export_local) {
            // The place is tested before the content, because a local message found in any other
            // file is a new copy whatever its bytes are.
            if (c.where != m.file) {
                r_.add(Fault::doubled_in_base, describe(m) + " has a new copy " + c.where);
                return;
            }
            // Builds the one file content that is right after an export: the original with the
            // Sent bit set in its attribute byte. A file equal to the untouched original only
            // lacks the mark; any other difference is damage.
            std::string sent = m.original;
            const std::size_t at = ftn::stored_msg::kAttributes;
            sent[at] = char(std::uint8_t(sent[at]) | ftn::stored_msg::kAttrSent);
            if (c.bytes == sent) return;
            if (c.bytes == m.original) {
                r_.add(Fault::sent_mark, c.where + ": " + describe(m) + " not marked Sent");
                return;
            }
            r_.add(Fault::damaged, c.where + ": changed beyond its Sent mark");
            return;
        }
        // An import has no expected bytes of its own, so without a reference only the number of
        // copies is judged. A message the reference does not hold is not compared either.
        if (!ref) return;
        const auto it = ref->stored.find(m.id);
        if (it != ref->stored.end() && it->second != c.bytes)
            r_.add(Fault::damaged, c.where + ": " + describe(m) + " unlike the uninterrupted run's copy");
    }

    // Judges each pair of link and message by itself: a message that reached neither of two links
    // is two losses. Copies that differ from the reference are reported one by one, on top of a
    // doubling.
    void judge_packets(const Reference* ref) {
        for (std::size_t r = 0; r < e_.receivers.size(); ++r) {
            const std::string link = ftn::format_address(e_.receivers[r]);
            for (const ExpectedMessage& m : e_.messages) {
                const std::vector<Copy>& copies = inv_.sent[r][m.id];
                if (copies.empty()) {
                    r_.add(Fault::lost_in_packets, describe(m) + " never sent to " + link);
                } else if (copies.size() > 1) {
                    std::string places;
                    for (const Copy& c : copies) places += "; " + c.where;
                    r_.add(Fault::doubled_in_packets, describe(m) + " sent " + std::to_string(copies.size()) +
                                                          " times to " + link + places);
                }
                if (ref && r < ref->sent.size()) {
                    const auto it = ref->sent[r].find(m.id);
                    for (const Copy& c : copies)
                        if (it != ref->sent[r].end() && it->second != c.bytes)
                            r_.add(Fault::damaged,
                                   c.where + ": " + describe(m) + " unlike the uninterrupted run's");
                }
            }
        }
        // The rest concerns the Sent mark, which only an export is judged by.
        if (e_.mode != Mode::export_local) return;
        // A message marked Sent must have gone out; one that went out must be marked.
        for (const ExpectedMessage& m : e_.messages) {
            // One link is enough to count as sent. A marked message that reached one of two links
            // is therefore a loss in packets for the other link, but no wrong mark. The opposite
            // case, a file left unmarked, is reported by judge_stored_copy.
            bool out = false;
            for (std::size_t r = 0; r < e_.receivers.size(); ++r) out = out || !inv_.sent[r][m.id].empty();
            const std::vector<Copy>& copies = inv_.stored[m.id];
            // The size is tested before the attribute byte is read. A message whose file is gone
            // counts as unmarked, so it is not reported here again.
            const bool marked = !copies.empty() &&
                                copies.front().bytes.size() > ftn::stored_msg::kAttributes &&
                                (std::uint8_t(copies.front().bytes[ftn::stored_msg::kAttributes]) &
                                 ftn::stored_msg::kAttrSent);
            if (marked && !out) r_.add(Fault::sent_mark, describe(m) + " marked Sent, sent to no link");
        }
    }

    void judge_bad_mail() {
        for (const ExpectedMessage& m : e_.messages) {
            for (const std::string& where : inv_.bad_copies[m.id])
                r_.add(Fault::bad_mail, where + ": " + describe(m) + " filed as bad mail");
            // A dupe copy of a stored message is normal after a kill, when a rerun meets a message
            // already tossed. Without a stored copy it means that the message was refused although
            // it was never kept.
            if (inv_.stored[m.id].empty())
                for (const std::string& where : inv_.dupe_copies[m.id])
                    r_.add(Fault::bad_mail,
                           where + ": dupe copy of " + describe(m) + ", which is not stored");
            if (e_.mode == Mode::export_local)
                for (const std::string& where : inv_.dupe_copies[m.id])
                    r_.add(Fault::bad_mail, where + ": dupe copy of " + describe(m) + " in an export");
        }
    }

    void judge_dupe_file(std::size_t a) {
        const ExpectedArea& area = e_.areas[a];
        // An area without a dupe file name has nothing to compare.
        if (area.dupe_file.empty()) return;
        const std::string path = dir_ + "/" + area.dupe_file;
        const bool exists = fs::exists(path);
        const std::string bytes = exists ? ftn_test::read_file(path) : std::string();
        const std::size_t entry = 9;
        // The file is a row of 9-byte keys without a header. With 20 bytes there are two keys and
        // a piece of 2 bytes; the piece is reported here and left out by the loop bound below.
        if (bytes.size() % entry)
            r_.add(Fault::damaged, area.dupe_file + ": a trailing piece of " +
                                       std::to_string(bytes.size() % entry) + " bytes, no whole key");
        std::map<std::string, unsigned> keys;
        for (std::size_t at = 0; at + entry <= bytes.size(); at += entry) ++keys[bytes.substr(at, entry)];
        for (const ExpectedMessage& m : e_.messages) {
            if (m.area != a) continue;
            const std::string key = msgid_dupe_entry(e_.msgid_origin, m.serial);
            const auto it = keys.find(key);
            const unsigned held = it == keys.end() ? 0 : it->second;
            // Each key is removed once its message has been looked at, so that what remains at the
            // end belongs to no message of this area. This needs serials that differ within an
            // area, as two messages with equal keys would compete for one entry.
            if (it != keys.end()) keys.erase(it);
            const bool stored = !inv_.stored[m.id].empty();
            if (stored && held == 0)
                r_.add(Fault::dupe_file,
                       area.dupe_file + (exists ? ": no key of stored " : " is missing: no key of stored ") +
                           describe(m));
            else if (!stored && held > 0)
                r_.add(Fault::dupe_file,
                       area.dupe_file + ": holds the key of " + describe(m) + ", which is not stored");
            // Tested apart from the two cases above, since a key held twice is a fault whether or
            // not the message is stored.
            if (held > 1)
                r_.add(Fault::dupe_file, area.dupe_file + ": the key of " + describe(m) + " " +
                                             std::to_string(held) + " times");
        }
        // One fault for each distinct foreign key, with its number of occurrences in the reason.
        for (const auto& [key, n] : keys)
            r_.add(Fault::dupe_file,
                   area.dupe_file + ": " + std::to_string(n) + " key(s) of no message of the test");
    }

    void judge_inbound() {
        for (const std::string& name : files_in(dir_ + "/" + e_.inbound))
            r_.add(Fault::stray,
                   e_.inbound + "/" + name + ": left in inbound after a run that ended normally");
    }

    void judge_root() {
        // Only regular files directly in the root are compared with this list, by exact name;
        // directories are not looked at.
        std::set<std::string> known = {"qir.cfg", "qir.log"};
        for (const ExpectedArea& a : e_.areas)
            if (!a.dupe_file.empty()) known.insert(a.dupe_file);
        for (const std::string& name : files_in(dir_))
            if (!known.count(name)) r_.add(Fault::stray, name + ": no file of the node");
    }

    const std::string& dir_;
    const Expectation& e_;
    CheckResult& r_;
    Inventory inv_;
};

}  // namespace

CheckResult check_tree(const std::string& dir, const Expectation& e, const Reference* ref,
                       std::size_t reasons_kept) {
    CheckResult r;
    // Has to be set before the scan, because the scan already adds faults and their reasons.
    r.reasons_kept = reasons_kept;
    Checker c(dir, e, r);
    c.take_stock();
    c.judge(ref);
    return r;
}

Reference take_reference(const std::string& dir, const Expectation& e) {
    // The scan needs somewhere to report to, but a reference is only about the copies, so these
    // faults are dropped.
    CheckResult ignored;
    Checker c(dir, e, ignored);
    c.take_stock();
    Reference ref;
    const Inventory& inv = c.inventory();
    // A message missing or doubled in the uninterrupted run has no single right content, so it is
    // left out and later comparisons skip it.
    for (std::size_t id = 0; id < inv.stored.size(); ++id)
        if (inv.stored[id].size() == 1) ref.stored[unsigned(id)] = inv.stored[id].front().bytes;
    // Makes one map for each receiver, even an empty one, so that index r means the same link here
    // as in the inventory.
    ref.sent.resize(inv.sent.size());
    for (std::size_t r = 0; r < inv.sent.size(); ++r)
        for (std::size_t id = 0; id < inv.sent[r].size(); ++id)
            if (inv.sent[r][id].size() == 1) ref.sent[r][unsigned(id)] = inv.sent[r][id].front().bytes;
    return ref;
}

}  // namespace crash
