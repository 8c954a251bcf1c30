/*
 * Turns a message in hand into the subfields, text and attribute of a JAM message, and stored
 * subfields back into header fields and kludge lines. On the way in, the text is split at its CRs:
 * a line starting with 0x01 goes through the kludge table into a subfield or is dropped, and other
 * lines are copied unchanged. On the way back, the subfields are walked by their length fields and
 * the kludge lines rebuilt with their names in front. The functions share no mutable state, so
 * they need no order of calls.
 */
#include "tosser/bases/jam_message.h"

#include <array>
#include <cstdio>

#include "common/crc32.h"
#include "common/le_fields.h"
#include "common/stored_message_format.h"
#include "tosser/areas/current_message.h"
#include "tosser/bases/jam_format.h"

namespace qir {

namespace {

namespace sf = jam::subfield;

// Only ASCII letters change and the locale plays no part, so a name gives the same CRC on every
// machine; bytes above 127 stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// The length field counts the data alone, not the head: 5 bytes of data add 13 to `out` and store
// 5. An empty value still adds its 8-byte head.
void add_subfield(std::string& out, std::uint16_t id, std::string_view data) {
    std::array<std::uint8_t, jam::kSubfieldHeadSize> head{};
    ftn::put_u16(head, jam::kSubfieldId, id);
    ftn::put_u16(head, jam::kSubfieldHighId, 0);
    ftn::put_u32(head, jam::kSubfieldDataLength, std::uint32_t(data.size()));
    out.append(reinterpret_cast<const char*>(head.data()), head.size());
    out.append(data);
}

// A kludge the header keeps apart from the FTS kludge lines: what its value becomes.
enum class Kept { msgid, reply, subfield, dropped };
// For a dropped kludge the id is a mere filler: 0 is also the origin address's id, so such an
// entry must never reach add_subfield.
struct NamedKludge {
    std::string_view name;
    Kept kept;
    std::uint16_t id;
};
// In the order they are tried; the first whose name matches decides.
constexpr std::array<NamedKludge, 9> kNamed = {{
    {"MSGID", Kept::msgid, sf::kMsgId},
    {"REPLY", Kept::reply, sf::kReplyId},
    {"PID", Kept::subfield, sf::kPid},
    {"FLAGS", Kept::subfield, sf::kFlags},
    {"TZUTC", Kept::subfield, sf::kTzUtc},
    {"PATH", Kept::subfield, sf::kPath},
    {"INTL", Kept::dropped, 0},
    {"TOPT", Kept::dropped, 0},
    {"FMPT", Kept::dropped, 0},
}};

// Does the kludge line (without its 0x01) begin with `name`, ignoring case, followed by a
// colon or a blank? A longer name that only begins so ("REPLYTO") is another kludge.
bool names(std::string_view line, std::string_view name) {
    // The line must be longer than the name, which also makes the read of the character after it
    // valid. A bare "PID" therefore matches nothing and is kept as an FTS kludge.
    if (line.size() <= name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(line[i]) != lower(name[i])) return false;
    const char after = line[name.size()];
    return after == ':' || after == ' ';
}

// The value after a kludge's name: one colon and the blanks after it skipped.
std::string_view value_after(std::string_view line, std::size_t name_length) {
    // Only one colon is skipped, so "MSGID: 2:250/1 abc" gives "2:250/1 abc"; a value that itself
    // began with a colon after the first would keep it.
    std::size_t at = name_length;
    if (at < line.size() && line[at] == ':') ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    return line.substr(at);
}

// The kludge line (without its 0x01 and its CR) into the subfields.
void store_kludge(std::string_view line, JamStored& out) {
    for (const NamedKludge& k : kNamed) {
        if (!names(line, k.name)) continue;
        const std::string_view value = value_after(line, k.name.size());
        switch (k.kept) {
            case Kept::msgid:
            case Kept::reply: {
                // The CRC is taken over the very bytes stored, so header and subfield agree. With
                // two MSGID lines both subfields are written, but the CRC is the last one's.
                const std::string v = lowered(value);
                (k.kept == Kept::msgid ? out.msgid_crc : out.reply_crc) = ftn::crc32(v);
                add_subfield(out.subfields, k.id, v);
                break;
            }
            case Kept::subfield:
                add_subfield(out.subfields, k.id, value);
                break;
            case Kept::dropped:
                break;
        }
        // Leaving at the first match, dropped kludges included, keeps a line from also being
        // stored as an FTS kludge below.
        return;
    }
    // The name stays in the data here, since the id no longer tells which kludge it was.
    add_subfield(out.subfields, sf::kFtsKludge, line);
}

std::uint32_t jam_attribute_of(std::uint16_t fts) {
    std::uint32_t a = 0;
    if (fts & ftn::stored_msg::kAttrPrivate) a |= jam::attr::kPrivate;
    if (fts & ftn::stored_msg::kAttrCrash) a |= jam::attr::kCrash;
    if (fts & ftn::stored_msg::kAttrFileAttached) a |= jam::attr::kFileAttach;
    if (fts & ftn::stored_msg::kAttrKillSent) a |= jam::attr::kKillSent;
    if (fts & ftn::stored_msg::kAttrLocal) a |= jam::attr::kLocal;
    if (fts & ftn::stored_msg::kAttrReturnReceiptRequest) a |= jam::attr::kReceiptRequest;
    return a;
}

// The decimal number at `at` (taken modulo 2^16), moving past it.
std::uint16_t number_at(std::string_view s, std::size_t& at) {
    // Each step is cut to 16 bits, so "65537" reads 1 and a long run of digits cannot overflow the
    // int arithmetic. Without a digit the result is 0 and `at` stays put.
    std::uint16_t n = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') n = std::uint16_t(n * 10 + (s[at++] - '0'));
    return n;
}

std::uint16_t number_after(std::string_view s, char c, std::size_t from = 0) {
    std::size_t at = s.find(c, from);
    if (at == std::string_view::npos) return 0;
    ++at;
    return number_at(s, at);
}

// A name or subject as the message in hand holds it.
std::string as_field(std::string_view s) { return std::string(s.substr(0, kLongFieldChars)); }

}  // namespace

std::uint32_t jam_lower_crc(std::string_view s) { return ftn::crc32(lowered(s)); }

std::string jam_address_text(const ftn::FtnAddress& a) {
    // With parts of at most 65535 the longest address takes 23 characters and its NUL; snprintf
    // would cut a longer one, not overrun the buffer.
    char buf[32];
    if (a.point != 0)
        std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", unsigned(a.zone), unsigned(a.net),
                      unsigned(a.node), unsigned(a.point));
    else
        std::snprintf(buf, sizeof buf, "%u:%u/%u", unsigned(a.zone), unsigned(a.net), unsigned(a.node));
    return buf;
}

ftn::FtnAddress jam_address_of(std::string_view v) {
    ftn::FtnAddress a;
    std::size_t at = 0;
    a.zone = number_at(v, at);
    a.net = number_after(v, ':');
    // The dot is searched for from the slash on, so one standing earlier is not taken for the
    // point's. "2:250/1.5" gives zone 2, net 250, node 1, point 5; without a slash both node and
    // point stay 0.
    const std::size_t slash = v.find('/');
    if (slash != std::string_view::npos) {
        a.node = number_after(v, '/');
        a.point = number_after(v, '.', slash);
    }
    return a;
}

JamStored jam_stored_of(const CurrentMessage& m, bool unsent) {
    JamStored out;
    const std::string_view text = m.text;
    out.text.reserve(text.size());  // one allocation, not one per line that outgrows it
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t cr = text.find('\r', at);
        // `end` lies past the CR, so ordinary lines keep theirs and each pass moves on by at least
        // one byte. A last line without a CR runs to the end of the text.
        const std::size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
        if (text[at] == '\x01') {
            // A kludge loses its 0x01 and CR here; jam_read_subfields puts both back.
            const std::size_t stop = cr == std::string_view::npos ? text.size() : cr;
            store_kludge(text.substr(at + 1, stop - at - 1), out);
        } else {
            out.text.append(text.substr(at, end - at));
        }
        at = end;
    }

    const MessageHeader& h = m.header;
    add_subfield(out.subfields, sf::kOrigAddress, jam_address_text(orig_address(h)));
    add_subfield(out.subfields, sf::kDestAddress, jam_address_text(dest_address(h)));
    add_subfield(out.subfields, sf::kSenderName, m.from_name);
    add_subfield(out.subfields, sf::kReceiverName, m.to_name);
    if (h.attributes & ftn::stored_msg::kAttrFileRequest) {
        add_subfield(out.subfields, sf::kEnclosedFileRequest, m.subject);
    } else if (h.attributes & ftn::stored_msg::kAttrFileAttached) {
        // One subfield per file name; a run of blanks names no file.
        const std::string_view s = m.subject;
        // "A.ZIP  B.ZIP" gives two subfields: the second blank at 6 is found with `w` already at
        // 6, so nothing is added for it. A subject that is empty or all blanks writes none.
        std::size_t w = 0;
        while (w < s.size()) {
            std::size_t blank = s.find(' ', w);
            if (blank == std::string_view::npos) blank = s.size();
            if (blank > w) add_subfield(out.subfields, sf::kEnclosedFileWildcard, s.substr(w, blank - w));
            w = blank + 1;
        }
    } else {
        add_subfield(out.subfields, sf::kSubject, m.subject);
    }

    // Exactly one of the two kind bits is set: whatever is not flagged netmail is stored as
    // echomail.
    out.attribute = (h.kind_flags & kind_flag::kNetmail) ? jam::attr::kNetmail : jam::attr::kEchomail;
    if (!unsent) out.attribute |= jam::attr::kSent;
    out.attribute |= jam_attribute_of(h.attributes);
    return out;
}

// A single-valued field that occurs twice keeps its last value, while kludge lines pile up. A name
// with no subfield keeps its default, but an empty subfield replaces that default with an empty
// string.
JamRead jam_read_subfields(std::string_view b) {
    JamRead r;
    std::size_t at = 0;
    while (at < b.size()) {
        if (b.size() - at < jam::kSubfieldHeadSize) {
            r.damaged = true;
            break;
        }
        const ftn::Bytes head(reinterpret_cast<const std::uint8_t*>(b.data() + at), jam::kSubfieldHeadSize);
        const std::uint16_t id = ftn::get_u16(head, jam::kSubfieldId);
        const std::uint32_t length = ftn::get_u32(head, jam::kSubfieldDataLength);
        at += jam::kSubfieldHeadSize;
        // The length is compared with what is left instead of added to `at`, so a huge stored
        // value cannot wrap round; the check above ensures `at` is not past the end.
        if (length > b.size() - at) {
            r.damaged = true;
            break;
        }
        const std::string_view v = b.substr(at, length);
        at += length;
        auto kludge = [&r, v](std::string_view name) {
            r.kludges += '\x01';
            r.kludges += name;
            r.kludges += v;
            r.kludges += '\r';
        };
        switch (id) {
            case sf::kOrigAddress: r.orig = jam_address_of(v); break;
            case sf::kDestAddress: r.dest = jam_address_of(v); break;
            case sf::kSenderName: r.from = as_field(v); break;
            case sf::kReceiverName: r.to = as_field(v); break;
            case sf::kMsgId: kludge("MSGID: "); break;
            case sf::kReplyId: kludge("REPLY: "); break;
            case sf::kSubject: r.subject = as_field(v); break;
            case sf::kPid: kludge("PID: "); break;
            case sf::kEnclosedFileRequest:
            case sf::kEnclosedFileWildcard: r.subject = as_field(r.subject + std::string(v)); break;
            // No name is put in front, because an FTS kludge's data already begins with its own.
            case sf::kFtsKludge: kludge(""); break;
            case sf::kFlags: kludge("FLAGS: "); break;
            case sf::kTzUtc: kludge("TZUTC: "); break;
            default: break;  // PATH and what this suite does not know
        }
    }
    return r;
}

// Sent, Deleted and the kind bits yield nothing here; netmail or echomail comes from
// jam_kind_flags.
std::uint16_t jam_fts_attributes(std::uint32_t a) {
    std::uint16_t f = 0;
    if (a & jam::attr::kPrivate) f |= ftn::stored_msg::kAttrPrivate;
    if (a & jam::attr::kCrash) f |= ftn::stored_msg::kAttrCrash;
    if (a & jam::attr::kFileAttach) f |= ftn::stored_msg::kAttrFileAttached;
    if (a & jam::attr::kKillSent) f |= ftn::stored_msg::kAttrKillSent;
    if (a & jam::attr::kLocal) f |= ftn::stored_msg::kAttrLocal;
    if (a & jam::attr::kFileRequest) f |= ftn::stored_msg::kAttrFileRequest;
    if (a & jam::attr::kReceiptRequest) f |= ftn::stored_msg::kAttrReturnReceiptRequest;
    return f;
}

// Netmail wins when both kind bits are set, and a header with neither counts as echomail.
std::uint16_t jam_kind_flags(std::uint32_t a) {
    return (a & jam::attr::kNetmail) ? kind_flag::kNetmail : kind_flag::kEchomail;
}

}  // namespace qir
