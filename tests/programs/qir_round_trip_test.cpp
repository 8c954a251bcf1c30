// The built qir carrying echomail through one message base format and on through another:
// a packet tossed into a base of one format on node 2:250/1, exported to 2:250/2, tossed
// there into a base of the other format and exported again. Both packets that leave must
// hold the messages that came in, whatever the formats did with them on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "tests/test_support/export_fixture.h"
#include "tests/test_support/qir_run_fixture.h"

namespace {

using ftn_test::echo_text;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
using ftn_test::read_file;
using ftn_test::write_file;
namespace pkt = ftn::pkt;

// A message as it must come out of any base: the export adds its own SEEN-BY and PATH
// lines, so those are left out.
struct Carried {
    std::string from, to, subject, date, text;
    friend bool operator==(const Carried&, const Carried&) = default;
};

std::ostream& operator<<(std::ostream& os, const Carried& c) {
    std::string t = c.text;
    for (char& ch : t) {
        if (ch == '\r') ch = '|';
        else if (ch == '\x01') ch = '^';
    }
    return os << c.from << " -> " << c.to << " [" << c.subject << "] " << c.date << " " << t;
}

std::vector<Carried> carried(const std::string& packet) {
    std::vector<Carried> out;
    for (const ftn_test::WrittenMessage& m : ftn_test::parse_written_packet(packet).messages) {
        std::string text;
        std::size_t at = 0;
        while (at < m.text.size()) {
            std::size_t end = m.text.find('\r', at);
            end = end == std::string::npos ? m.text.size() : end + 1;
            const std::string line = m.text.substr(at, end - at);
            if (line.rfind("SEEN-BY:", 0) != 0 && line.rfind("\x01PATH:", 0) != 0) text += line;
            at = end;
        }
        out.push_back({m.from, m.to, m.subject, m.date.substr(0, 19), text});
    }
    return out;
}

struct Formats {
    const char* name;
    const char* first;   // the area line's type word on the first node
    const char* second;  // and on the second
};

class QirRoundTrip : public ftn_test::QirRunTest, public ::testing::WithParamInterface<Formats> {
protected:
    // One node: tosses what is in its inbound into TEST.ECHO (a news area whose imports
    // stay unsent), then exports it to `downlink`; the packet that leaves.
    std::string node(const std::string& name, const std::string& address, const char* type,
                     const std::string& downlink, const std::string& packet_name) {
        const std::string base = at(name);
        const std::string common = "address " + address + "\ninternotscanned\n"
                                   "inbound " + base + "/in\noutbound " + base + "/out\n"
                                   "badmaildir " + base + "/bad\nlogfile " + base + "/qir.log\n";
        const std::string area = std::string(type) + " TEST.ECHO " + base + "/bases/test _ ";
        EXPECT_TRUE(write_file(at("qir.cfg"), common + area + "]\n"));
        EXPECT_EQ(run_qir_mode("I"), 20) << read_file(at("out.txt"));
        EXPECT_TRUE(write_file(at("qir.cfg"), common + area + downlink + "\n"));
        EXPECT_EQ(run_qir_mode("E"), 20) << read_file(at("out.txt"));
        return read_file(base + "/out/" + packet_name);
    }
};

TEST_P(QirRoundTrip, EchomailKeepsItsFieldsAndTextThroughBothFormats) {
    const char* bodies[] = {
        "\x01MSGID: 2:250/3 0000abcd\r\x01PID: Editor 1.0\r\x01" "CHRS: LATIN-1 2\rFirst body\r\r"
        "Second paragraph\r--- Editor\r * Origin: far away (2:250/3)\rSEEN-BY: 250/3\r\x01PATH: 250/3\r",
        "\x01MSGID: 2:250/3 0000abce\r\x01REPLY: 2:250/3 0000abcd\rA reply\r",
        "No kludges at all\r",
    };
    PacketBuilder in(pkt::kType2Plus);
    std::vector<Carried> sent;
    int n = 0;
    for (const char* body : bodies) {
        PackedMessageSpec m;
        m.orig = {2, 250, 3, 0};
        m.dest = {2, 250, 1, 0};
        m.from = "Writer " + std::to_string(++n);
        m.to = n == 2 ? "Writer 1" : "All";
        m.subject = "Subject " + std::to_string(n);
        m.date = "2" + std::to_string(n) + " Dec 26  18:04:1" + std::to_string(n);
        m.text = echo_text("TEST.ECHO", body);
        in.add(m);
    }
    std::filesystem::create_directories(at("a/in"));
    std::filesystem::create_directories(at("a/out"));
    ASSERT_TRUE(in.write(at("a/in/00000001.pkt")));
    const std::vector<Carried> came = carried(in.bytes());

    const std::string first = node("a", "2:250/1.0@fidonet", GetParam().first, "2:250/2.0@fidonet", "00fa0002.out");
    std::filesystem::create_directories(at("b/in"));
    std::filesystem::create_directories(at("b/out"));
    ASSERT_TRUE(write_file(at("b/in/00000001.pkt"), first));
    const std::string second = node("b", "2:250/2.0@fidonet", GetParam().second, "2:250/5.0@fidonet", "00fa0005.out");

    const std::vector<Carried> through_first = carried(first);
    const std::vector<Carried> through_second = carried(second);
    EXPECT_EQ(through_first, came);
    EXPECT_EQ(through_second, came);
}

INSTANTIATE_TEST_SUITE_P(Formats, QirRoundTrip,
                         ::testing::Values(Formats{"SquishThenJam", "sechoi", "jechoi"},
                                           Formats{"JamThenSquish", "jechoi", "sechoi"},
                                           Formats{"JamThenStoredMessages", "jechoi", "*echoi"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
