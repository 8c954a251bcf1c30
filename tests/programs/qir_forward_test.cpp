// The built qir in mode I: mail that arrives from an uplink goes on to the downlink's
// packet in the outbound tree, under the lower-case names a Linux mailer looks for.
#include <gtest/gtest.h>

#include "platform/dir_search.h"
#include "platform/paths.h"
#include "tests/test_support/qir_run_fixture.h"
#include "tests/test_support/export_fixture.h"

namespace {

using ftn_test::echo_text;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
using ftn_test::read_file;
using ftn_test::u16_at;
using ftn_test::write_file;
namespace pkt = ftn::pkt;

class QirForward : public ftn_test::QirRunTest {
protected:
    void SetUp() override {
        QirRunTest::SetUp();
        platform::make_directories(at("in"));
    }
    int run_qir(const std::string& config, const std::string& mode = "I") {
        // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this function
        // returns an int.
        EXPECT_TRUE(write_file(at("qir.cfg"), config));
        return run_qir_mode(mode);
    }
    std::vector<std::string> names(const std::string& sub) const {
        std::vector<std::string> out;
        // Attr::any brings in directories too, which the check for the point's .pnt directory
        // needs.
        for (const auto& e : platform::find_files(at(sub), "*", platform::Attr::any)) out.push_back(e.name);
        return out;
    }
    std::string config() const {
        return "address 2:250/1.0@fidonet\n"
               "address 1:100/1.0@fidonet\n"
               "inbound " + at("in") + "\n"
               "outbound " + at("out") + "\n"
               "badmaildir " + at("in") + "\n"
               "logfile " + at("qir.log") + "\n"
               "*echo TEST.ECHO " + at("msgs/test") + " 2:250/2.0@fidonet 2:250/10.0@fidonet!PW "
               "1:100/7.3@fidonet\n"
               "*echo *NETMAIL* " + at("msgs/net") + " ]\n";
    }
};

TEST_F(QirForward, EchomailAndTransitNetmailFromTheUplinkReachTheDownlinksPackets) {
    PackedMessageSpec echo;
    echo.text = echo_text("TEST.ECHO", "\x01MSGID: 2:250/2 1\rHello\rSEEN-BY: 250/2\r\x01PATH: 250/2\r");
    PackedMessageSpec transit;
    // Node 10 is the downlink and not us, so this is mail to pass on.
    transit.dest = {2, 250, 10, 0};
    transit.to = "Downlink Sysop";
    transit.text = "\x01INTL 2:250/10 2:250/2\rFor you\r";
    ASSERT_TRUE(PacketBuilder(pkt::kType22).add(echo).add(transit).write(at("in/00000001.pkt")));

    EXPECT_EQ(run_qir(config()), 20) << read_file(at("out.txt"));

    // Nothing for node 2 appears, or 00fa0002.out would stand here too.
    EXPECT_EQ(names("out"), (std::vector<std::string>{"00fa000a.out"}));
    // A zone other than that of the first address gets its own directory, with the zone as three
    // hex digits. Net 100 and node 7 give 0064 and 0007, and a point's packet goes one level down,
    // named after the point.
    EXPECT_EQ(names("out.001"), (std::vector<std::string>{"00640007.pnt"}));
    EXPECT_EQ(names("out.001/00640007.pnt"), (std::vector<std::string>{"00000003.out"}));

    const ftn_test::WrittenPacket down = ftn_test::parse_written_packet(read_file(at("out/00fa000a.out")));
    ASSERT_EQ(down.messages.size(), 2u);
    EXPECT_EQ(down.header.substr(pkt::kPassword, 3), std::string("PW\0", 3));
    EXPECT_EQ(u16_at(down.header, pkt::kOrigNode), 1);
    // The incoming SEEN-BY and PATH lines stay and new ones follow. The added SEEN-BY lists us and
    // the three links in net order, with each net written once: 250/1 2 10.
    EXPECT_EQ(down.messages[0].text,
              "AREA:TEST.ECHO\r\x01MSGID: 2:250/2 1\rHello\rSEEN-BY: 250/2\r"
              "SEEN-BY: 100/7 250/1 2 10\r\x01PATH: 250/2\r\x01PATH: 250/1\r");
    EXPECT_EQ(down.messages[1].to, "Downlink Sysop");
    // Transit netmail gets no such lines: its text goes through unchanged.
    EXPECT_EQ(down.messages[1].text, transit.text);

    // The point in zone 1 gets it from our zone 1 address.
    const ftn_test::WrittenPacket point =
        ftn_test::parse_written_packet(read_file(at("out.001/00640007.pnt/00000003.out")));
    ASSERT_EQ(point.messages.size(), 1u);
    EXPECT_EQ(u16_at(point.header, pkt::kOrigNet), 100);
    EXPECT_EQ(u16_at(point.header, pkt::kDestPoint), 3);
    EXPECT_NE(point.messages[0].text.find("\x01PATH: 100/1\r"), std::string::npos);

    // Nothing went back to the uplink; the transit netmail is not stored here.
    EXPECT_EQ(names("msgs/net"), std::vector<std::string>{});
    const std::string log = read_file(at("qir.log"));
    EXPECT_NE(log.find("Creating packet " + at("out/00fa000a.out")), std::string::npos) << log;
    // The link's password is never logged; the scratch directory in the log's paths has a
    // random name, which may hold those letters too.
    std::string logged = log;
    for (std::size_t p; (p = logged.find(dir)) != std::string::npos;) logged.erase(p, dir.size());
    EXPECT_EQ(logged.find("PW"), std::string::npos) << log;
}

TEST_F(QirForward, ALaterRunAppendsToThePacketLeftByAnEarlierOne) {
    // The serials differ so that the messages can be told apart, and the outbound is not emptied
    // between the runs.
    for (const char* n : {"1", "2"}) {
        PackedMessageSpec echo;
        echo.text = echo_text("TEST.ECHO", std::string("\x01MSGID: 2:250/2 ") + n + "\rHello\r");
        ASSERT_TRUE(PacketBuilder(pkt::kType22).add(echo).write(at("in/00000001.pkt")));
        EXPECT_EQ(run_qir(config()), 20) << read_file(at("out.txt"));
    }
    const ftn_test::WrittenPacket down = ftn_test::parse_written_packet(read_file(at("out/00fa000a.out")));
    ASSERT_EQ(down.messages.size(), 2u);
    EXPECT_NE(down.messages[1].text.find("MSGID: 2:250/2 2\r"), std::string::npos);
}

TEST_F(QirForward, ExportModeScansEveryArea) {
    platform::make_directories(at("msgs/test"));
    EXPECT_EQ(run_qir("address 2:250/1.0@fidonet\n"
                      "outbound " + at("out") + "\n"
                      "logfile " + at("qir.log") + "\n"
                      "d*echo TEST.ECHO " + at("msgs/test") + " 2:250/2.0@fidonet\n"
                      "dpecho PASS.ECHO passthrough 2:250/2.0@fidonet\n",
                      "E"),
              10)
        << read_file(at("out.txt"));
    const std::string log = read_file(at("qir.log"));
    EXPECT_NE(log.find("Scanning TEST.ECHO " + at("msgs/test") + "\r\n"), std::string::npos) << log;
    // A passthrough area has no directory; the scan still names it, with 0 in place of a path.
    EXPECT_NE(log.find("Scanning PASS.ECHO 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Ending-Normal"), std::string::npos) << log;
}

}  // namespace
