/*
 * Builds the directory a trial runs in and returns an Expectation that records what was put there.
 * write_tree picks the kind: an import tree gets packets in its inbound, an export tree gets
 * stored messages in its area directories. Both share the head of the configuration, the list of
 * areas and the numbering of messages. Each message carries its id twice, in the MSGID serial and
 * in a marker line that marker_id reads back. Nothing is drawn at random here.
 */
#include "crash/tree.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "common/stored_message_format.h"
#include "tests/test_support/packet_builder.h"

namespace crash {

namespace fs = std::filesystem;

// The letter is what qir gets on its command line. Both functions take whatever isn't import for
// export, so a further mode would need its own case.
const char* mode_letter(Mode m) { return m == Mode::import ? "I" : "E"; }
const char* mode_name(Mode m) { return m == Mode::import ? "import" : "export"; }

namespace {

const ftn::FtnAddress kUplink{2, 250, 1, 0};
const ftn::FtnAddress kDownlink{2, 250, 2, 0};
const ftn::FtnAddress kSecondLink{2, 250, 3, 0};
// Added to the id, so that serial and id lead to each other: id 1 has serial 00c0ffef.
constexpr std::uint32_t kSerialBase = 0x00c0ffee;

void write_or_throw(const std::string& path, const std::string& bytes) {
    if (!ftn_test::write_file(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string marker_line(unsigned id, unsigned total) {
    char line[64];
    // marker_id needs the digits right behind kBodyMarker. Id 7 of 200 gives "00007 of 00200"
    // there.
    std::snprintf(line, sizeof line, "%s%05u of %05u\r", kBodyMarker, id, total);
    return line;
}

std::string msgid_line(const std::string& origin, std::uint32_t serial) {
    char line[64];
    // The hex escape ends at the M, which is no hex digit; before a word starting with A to F the
    // literal would have to be split.
    std::snprintf(line, sizeof line, "\x01MSGID: %s %08x\r", origin.c_str(), unsigned(serial));
    return line;
}

// Texts of different lengths, so that messages do not all fall on the same boundaries.
std::string filler(unsigned id) {
    std::string s;
    // One to five lines: id 7 gives 7 % 5 = 2 and so three lines.
    for (unsigned i = 0; i <= id % 5; ++i)
        s += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i + 1) + ".\r";
    return s;
}

// Paths are relative because qir is started inside the node. QirRunner looks for the log under
// this very name, and "in" and "out" must agree with the Expectation's inbound and outbound, which
// are the directories created.
std::string config_head() {
    return "address 2:250/10.0@fidonet\n"
           "logfile qir.log\n"
           "inbound in\n"
           "outbound out\n"
           "badmaildir bad\n";
}

void add_areas(Expectation& e, unsigned count, bool dupes) {
    for (unsigned a = 0; a < count; ++a) {
        ExpectedArea area;
        area.tag = "CRASH.A" + std::to_string(a);
        area.dir = "msg/a" + std::to_string(a);
        if (dupes) area.dupe_file = "a" + std::to_string(a) + ".dup";
        e.areas.push_back(area);
    }
}

// The mail comes from the uplink, so only the downlink is expected to receive it, though both are
// links of every area.
Expectation write_import_tree(const std::string& dir, const TreeSpec& spec) {
    Expectation e;
    e.mode = Mode::import;
    e.msgid_origin = "2:250/1";
    e.receivers = {kDownlink};
    add_areas(e, spec.areas, true);

    // The uplink is a link of every area too, or its echomail would be bad mail.
    std::string config = config_head();
    for (const ExpectedArea& a : e.areas) {
        config += "dupe " + a.tag + " 100000 " + a.dupe_file + "\n";
        config += "*echo " + a.tag + " " + a.dir + " 2:250/1.0@fidonet 2:250/2.0@fidonet\n";
    }
    write_or_throw(dir + "/qir.cfg", config);
    fs::create_directories(dir + "/" + e.inbound);
    fs::create_directories(dir + "/" + e.outbound);  // qir refuses a missing one

    const unsigned total = spec.packets * spec.per_packet;
    unsigned id = 0;
    for (unsigned p = 0; p < spec.packets; ++p) {
        ftn_test::PacketBuilder packet(ftn_test::header_spec(ftn::pkt::kType2Plus, kUplink, e.own));
        // `id` runs on from packet to packet: with four messages in each, the second packet holds
        // ids 4 to 7.
        for (unsigned m = 0; m < spec.per_packet; ++m, ++id) {
            ExpectedMessage x;
            x.id = id;
            // Areas take turns: with three of them, ids 0, 3 and 6 go to the first. write_tree has
            // already refused zero areas, which would divide by zero here.
            x.area = id % spec.areas;
            x.serial = kSerialBase + id;
            ftn_test::PackedMessageSpec msg;
            msg.orig = kUplink;
            msg.dest = e.own;
            msg.date = "22 Dec 26  18:04:11";
            msg.from = "Crash Uplink";
            msg.subject = "Crash test " + std::to_string(id);
            // SEEN-BY and PATH name the uplink alone, so nothing in the text says that the
            // downlink has had the message.
            msg.text = ftn_test::echo_text(e.areas[x.area].tag,
                                           msgid_line(e.msgid_origin, x.serial) + marker_line(id, total) +
                                               filler(id) +
                                               "--- crashtest\r * Origin: crash test uplink (2:250/1)\r"
                                               "SEEN-BY: 250/1\r\x01PATH: 250/1\r");
            packet.add(msg);
            e.messages.push_back(x);
        }
        char name[32];
        std::snprintf(name, sizeof name, "/%08x.pkt", p + 1);
        write_or_throw(dir + "/" + e.inbound + name, packet.bytes());
    }
    return e;
}

// These messages start on this node, so both links are expected to receive each of them.
Expectation write_export_tree(const std::string& dir, const TreeSpec& spec) {
    Expectation e;
    e.mode = Mode::export_local;
    e.msgid_origin = "2:250/10";
    e.receivers = {kDownlink, kSecondLink};
    add_areas(e, spec.areas, false);

    std::string config = config_head();
    for (const ExpectedArea& a : e.areas)
        config += "*echo " + a.tag + " " + a.dir + " 2:250/2.0@fidonet +2:250/3.0@fidonet\n";
    write_or_throw(dir + "/qir.cfg", config);
    fs::create_directories(dir + "/" + e.inbound);
    fs::create_directories(dir + "/" + e.outbound);  // qir refuses a missing one
    // Needed before the message files are written into them; the import tree writes none there.
    for (const ExpectedArea& a : e.areas) fs::create_directories(dir + "/" + a.dir);

    // Files are numbered from 1 in each area by itself: with two areas, ids 0 to 3 become a0/1,
    // a1/1, a0/2 and a1/2.
    std::vector<unsigned> next_number(spec.areas, 1);
    for (unsigned id = 0; id < spec.local_messages; ++id) {
        ExpectedMessage x;
        x.id = id;
        x.area = id % spec.areas;
        x.serial = kSerialBase + id;
        ftn::StoredMessageHeader h;
        h.from = "Crash Sysop";
        h.to = "All";
        h.subject = "Local message " + std::to_string(id);
        h.date = "22 Dec 26  18:04:11";
        h.orig_zone = e.own.zone;
        h.orig_net = e.own.net;
        h.orig_node = e.own.node;
        h.dest_zone = e.own.zone;
        h.dest_net = e.own.net;
        h.attributes = ftn::stored_msg::kAttrLocal;
        const ftn::StoredMessageBytes header = ftn::serialize_stored_header(h);
        // No SEEN-BY or PATH here, unlike in the import tree: the message hasn't travelled yet.
        const std::string text = msgid_line(e.msgid_origin, x.serial) + marker_line(id, spec.local_messages) +
                                 filler(id) + "--- crashtest\r * Origin: crash test node (2:250/10)\r";
        // `original` is built up to the exact bytes of the file: header, text, NUL. The header's
        // length is passed because it is binary and may hold zero bytes.
        x.original.assign(reinterpret_cast<const char*>(header.data()), header.size());
        x.original += text;
        x.original.push_back('\0');
        x.file = e.areas[x.area].dir + "/" + std::to_string(next_number[x.area]++) + ".msg";
        write_or_throw(dir + "/" + x.file, x.original);
        e.messages.push_back(x);
    }
    return e;
}

}  // namespace

Expectation write_tree(const std::string& dir, const TreeSpec& spec) {
    // Zero packets or messages are allowed and give a tree without mail.
    if (spec.areas == 0) throw std::runtime_error("a tree needs at least one area");
    return spec.mode == Mode::import ? write_import_tree(dir, spec) : write_export_tree(dir, spec);
}

long marker_id(std::string_view text) {
    const std::size_t at = text.find(kBodyMarker);
    if (at == std::string_view::npos) return -1;
    long id = 0;
    std::size_t pos = at + std::string_view(kBodyMarker).size();
    const std::size_t start = pos;
    // Leading zeros do no harm and the space ends the number: "00042 of 00100" gives 42. A marker
    // without digits behind it gives -1, like no marker at all.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) id = id * 10 + (text[pos] - '0');
    return pos == start ? -1 : id;
}

}  // namespace crash
