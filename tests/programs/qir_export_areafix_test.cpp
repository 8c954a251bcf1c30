// The built qir in modes E and F, as cron would run them: a message written locally into a
// *.MSG area goes out to the area's link, and an area manager's response goes out as netmail.
#include <gtest/gtest.h>

#include "common/packet_format.h"
#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "tests/test_support/qir_run_fixture.h"
#include "tests/test_support/export_fixture.h"

namespace {

using ftn_test::read_file;
using ftn_test::u16_at;
using ftn_test::write_file;

// Puts message files or area manager responses into a scratch tree, runs qir in mode E or F, and
// checks the packets it writes. SetUp gives a configuration with one echo area linked to node 20
// and a netmail area without links; a test that needs other links writes qir.cfg anew before its
// run. Results are read from the outbound packet, the attribute word of the stored message, the
// exit code and the log.
class QirExportAreafix : public ftn_test::QirRunTest {
protected:
    void SetUp() override {
        QirRunTest::SetUp();
        ASSERT_TRUE(write_file(at("qir.cfg"),
                               "address 2:250/1.0@fidonet\n"
                               "inbound " + at("in") + "\n"
                               "outbound " + at("out") + "\n"
                               "fixpath " + at("fix") + "\n"
                               "logfile " + at("qir.log") + "\n"
                               "*echo LOCAL.CHAT " + at("msg/local") + " 2:250/20.0@fidonet\n"
                               "*echo *NETMAIL* " + at("msg/net") + " ]\n"));
        // msg/net is left out, so the tests that store netmail make it themselves before writing
        // there.
        for (const char* d : {"in", "fix", "msg/local"}) platform::make_directories(at(d));
    }
    int run_qir(const std::string& mode) { return run_qir_mode(mode); }
};

TEST_F(QirExportAreafix, ALocalMessageGoesToTheLinksPacketOnceAndIsMarkedSent) {
    ftn::StoredMessageHeader h;
    h.from = "Local Sysop";
    h.to = "All";
    h.subject = "Written here";
    h.date = "22 Dec 26  20:00:00";
    h.orig_zone = 2, h.orig_net = 250, h.orig_node = 1;
    h.attributes = ftn::stored_msg::kAttrLocal;
    const ftn::StoredMessageBytes b = ftn::serialize_stored_header(h);
    // A *.MSG file is the header, the text and a closing zero byte. The zero is added as a
    // character because one inside the literal would end the text there unseen.
    ASSERT_TRUE(write_file(at("msg/local/3.msg"), std::string(b.begin(), b.end()) + "Hello\r\n" + '\0'));

    ASSERT_EQ(run_qir("E"), 20) << read_file(at("qir.log"));
    // The name is the link's net and node as four hex digits each: 250 is 00fa and 20 is 0014.
    const std::string packet = at("out/00fa0014.out");
    const ftn_test::WrittenPacket p = ftn_test::parse_written_packet(read_file(packet));
    ASSERT_TRUE(p.terminated);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].subject, "Written here");
    // Bytes 4 and 5 of a packed message hold the destination node. The stored header names none,
    // so the 20 comes from the area's link.
    EXPECT_EQ(u16_at(p.messages[0].fixed, 4), 20u);
    // The text is stored with CR LF and goes out with CR alone. Only the start is compared, so
    // lines added at the end do not matter.
    EXPECT_EQ(p.messages[0].text.rfind("AREA:LOCAL.CHAT\rHello\r", 0), 0u) << p.messages[0].text;
    const std::string stored = read_file(at("msg/local/3.msg"));
    EXPECT_EQ(u16_at(stored, ftn::stored_msg::kAttributes),
              ftn::stored_msg::kAttrLocal | ftn::stored_msg::kAttrSent);
    EXPECT_NE(read_file(at("qir.log")).find("Exported 1 msgs from LOCAL.CHAT"), std::string::npos);

    // A second export finds nothing new: the packet stays as it was.
    const std::string before = read_file(packet);
    ASSERT_EQ(run_qir("E"), 10);  // the exit code says nothing was sent
    EXPECT_EQ(read_file(packet), before);
}

TEST_F(QirExportAreafix, AResponseFileBecomesNetmailInTheOutbound) {
    // The fifth line is the subject and the text follows it. Node 10 is no link of any area, so
    // the packet's name, with 000a for 10, comes from the address on the second line.
    ASSERT_TRUE(write_file(at("fix/00000000.res"),
                           "OUT\r\n2:250/10.0@fidonet\r\n\r\n\r\nRe: your request\r\nDone.\r\n"));
    ASSERT_EQ(run_qir("F"), 20) << read_file(at("qir.log"));
    const ftn_test::WrittenPacket p = ftn_test::parse_written_packet(read_file(at("out/00fa000a.out")));
    ASSERT_TRUE(p.terminated);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].from, "QIR Response");
    EXPECT_EQ(p.messages[0].subject, "Re: your request");
    // A response left in place could be sent again by the next run.
    EXPECT_FALSE(platform::file_exists(at("fix/00000000.res")));
    const std::string log = read_file(at("qir.log"));
    EXPECT_NE(log.find("AreaFix(qir.cfg)"), std::string::npos) << log;
    EXPECT_NE(log.find("RES OUT: Re: your request"), std::string::npos);
}


// A message written on the board, as *.MSG bytes.
std::string local_message(const std::string& subject, ftn::FtnAddress to) {
    ftn::StoredMessageHeader h;
    h.from = "Local Sysop";
    h.to = "Peer";
    h.subject = subject;
    h.date = "22 Dec 26  20:00:00";
    h.orig_zone = 2, h.orig_net = 250, h.orig_node = 1;
    h.dest_zone = to.zone, h.dest_net = to.net, h.dest_node = to.node;
    h.attributes = ftn::stored_msg::kAttrLocal;
    const ftn::StoredMessageBytes b = ftn::serialize_stored_header(h);
    return std::string(b.begin(), b.end()) + "Hello\r" + '\0';
}

TEST_F(QirExportAreafix, NetmailToAConfiguredLinkGoesInThatLinksPacketWithItsPasswordAndKind) {
    // The password and the leading + stand only in the echo area's entry for node 20; the netmail
    // area names the node bare. The packet must still carry both, although netmail goes into it.
    ASSERT_TRUE(write_file(at("qir.cfg"),
                           "address 2:250/1.0@fidonet\n"
                           "outbound " + at("out") + "\n"
                           "logfile " + at("qir.log") + "\n"
                           "*echo LOCAL.CHAT " + at("msg/local") + " +2:250/20.0@fidonet!PW20\n"
                           "*echo *NETMAIL* " + at("msg/net") + " 2:250/20.0@fidonet\n"));
    platform::make_directories(at("msg/net"));
    ASSERT_TRUE(write_file(at("msg/local/3.msg"), local_message("Echo", {2, 250, 0, 0})));
    ASSERT_TRUE(write_file(at("msg/net/3.msg"), local_message("Netmail", {2, 250, 20, 0})));
    ASSERT_EQ(run_qir("E"), 20) << read_file(at("qir.log"));
    EXPECT_EQ(platform::find_files(at("out"), "*", platform::Attr::any).size(), 1u);
    const std::string bytes = read_file(at("out/00fa0014.out"));
    const ftn_test::WrittenPacket p = ftn_test::parse_written_packet(bytes);
    ASSERT_EQ(p.messages.size(), 2u);
    // The fifth byte, a zero, shows that nothing follows the four letters.
    EXPECT_EQ(p.header.substr(ftn::pkt::kPassword, 5), std::string("PW20\0", 5));
    EXPECT_EQ(ftn::detect_packet_kind(ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), 58)),
              ftn::pkt::kType2Plus);
    EXPECT_EQ(p.messages[1].subject, "Netmail");
}

TEST_F(QirExportAreafix, NetmailThatNoLinkCanTakeStaysUnsentAndIsLoggedOnce) {
    platform::make_directories(at("msg/net"));
    ASSERT_TRUE(write_file(at("msg/net/3.msg"), local_message("First", {2, 250, 30, 0})));
    ASSERT_TRUE(write_file(at("msg/net/4.msg"), local_message("Second", {2, 250, 30, 0})));
    ASSERT_EQ(run_qir("E"), 10) << read_file(at("qir.log"));
    for (const char* name : {"msg/net/3.msg", "msg/net/4.msg"})
        EXPECT_EQ(u16_at(read_file(at(name)), ftn::stored_msg::kAttributes), ftn::stored_msg::kAttrLocal) << name;
    const std::string log = read_file(at("qir.log"));
    // Two messages go to node 30, so a search from just past the first hit shows whether the
    // second was logged as well.
    const std::size_t first = log.find("No link for netmail to 2:250/30.0");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("No link for netmail to", first + 1), std::string::npos) << log;
    // Holds both when qir made no outbound and when it made an empty one.
    EXPECT_FALSE(platform::file_exists(at("out")) && !platform::find_files(at("out"), "*").empty());
}

}  // namespace
