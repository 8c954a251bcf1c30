// The built qir in mode I over a QWK packet unpacked into qwkdir: messages.dat and
// control.dat tossed into a *.MSG and a Squish QWK area and the netmail area, forwarded,
// and not read a second time.
#include <gtest/gtest.h>

#include "common/le_fields.h"
#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "tests/test_support/export_fixture.h"
#include "tests/test_support/packet_builder.h"
#include "tests/test_support/qir_run_fixture.h"
#include "tests/test_support/qwk_builder.h"
#include "tosser/bases/squish_format.h"

namespace {

using ftn_test::control_dat;
using ftn_test::QwkBuilder;
using ftn_test::QwkMessageSpec;
using ftn_test::read_file;
using ftn_test::write_file;

// Drives the built qir over a QWK packet lying unpacked in qwk. A test writes messages.dat beside
// the control.dat from SetUp, runs qir with config(), then reads back the stored messages,
// outbound packet and log. A run that tossed or exported something is expected to exit with 20,
// one that found no work with 10.
class QirQwkImport : public ftn_test::QirRunTest {
protected:
    // Conferences 0 and 1 get names matching the QWK areas of config(). A failed write here is
    // fatal, so the test body does not run without its control.dat.
    void SetUp() override {
        QirRunTest::SetUp();
        platform::make_directories(at("in"));
        platform::make_directories(at("qwk"));
        ASSERT_TRUE(write_file(at("qwk/CONTROL.DAT"), control_dat({{0, "MAIN"}, {1, "GENERAL"}})));
    }
    // `extra` goes in ahead of the area lines and must end with a newline, or it would run into
    // the MAIN line. breaklen 200 is small enough that the long message gets split.
    std::string config(const std::string& extra = "") const {
        return "address 2:250/1.0@fidonet\n"
               "inbound " + at("in") + "\n"
               "qwkdir " + at("qwk") + "\n"
               "outbound " + at("out") + "\n"
               "logfile " + at("qir.log") + "\n"
               "breaklen 200\n" + extra +
               "*echoq MAIN " + at("msgs/main") + " _ 2:250/2.0@fidonet\n"
               "sechoq GENERAL " + at("sq/general") + " GENERAL 2:250/2.0@fidonet\n"
               "*echo *NETMAIL* " + at("msgs/net") + " ]\n";
    }
    // Rewrites qir.cfg before the run, so successive runs in one test may differ in settings.
    // ASSERT_* cannot be used in a function returning int, hence EXPECT_TRUE.
    int run_qir(const std::string& mode, const std::string& cfg) {
        EXPECT_TRUE(write_file(at("qir.cfg"), cfg));
        return run_qir_mode(mode);
    }
    std::vector<std::string> names(const std::string& sub) const {
        std::vector<std::string> out;
        for (const auto& e : platform::find_files(at(sub), "*.*")) out.push_back(e.name);
        return out;
    }
    static ftn::StoredMessageHeader header_of(const std::string& msg) {
        return ftn::parse_stored_header(
            ftn::Bytes(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
    }
};

TEST_F(QirQwkImport, AQwkPacketIsTossedIntoItsConferencesAreasOnce) {
    QwkMessageSpec first;
    first.from = "Qwk Writer";
    first.subject = "First";
    first.text = "Hello\nWorld\n";
    QwkMessageSpec long_one;
    long_one.conference = 1;
    long_one.subject = "Long";
    // The loop measures the whole text, so it has to start empty.
    long_one.text.clear();
    for (int n = 0; long_one.text.size() < 4 * 128 - 30; ++n)
        long_one.text += "Line " + std::to_string(n) + " of the long one\n";  // four text blocks
    QwkMessageSpec to_us = first;
    to_us.conference = 9;  // no conference of control.dat: netmail
    to_us.subject = "Private";
    ASSERT_TRUE(write_file(at("qwk/MESSAGES.DAT"),
                           QwkBuilder().add(first).add(long_one).add(to_us).messages_dat()));

    ASSERT_EQ(run_qir("I", config()), 20) << read_file(at("out.txt"));

    // messages.dat is gone, control.dat stays for the next packet's unpacking to replace.
    EXPECT_EQ(names("qwk"), std::vector<std::string>{"CONTROL.DAT"});
    const std::string main = read_file(at("msgs/main/3.msg"));
    const ftn::StoredMessageHeader h = header_of(main);
    EXPECT_EQ(h.from, "Qwk Writer");
    EXPECT_EQ(h.to, "All");
    EXPECT_EQ(h.subject, "First");
    EXPECT_EQ(h.date, "03 Mar 95  09:15:00");
    // Marked sent because the toss itself forwards the message; with qwknotscanned the next test
    // expects the local bit alone.
    EXPECT_EQ(h.attributes, ftn::stored_msg::kAttrLocal | ftn::stored_msg::kAttrSent);
    // The 12 bytes of text keep the blanks that fill their 128-byte block, and a NUL ends the
    // stored text.
    std::string text = "Hello\rWorld\r";
    text.resize(128, ' ');
    EXPECT_EQ(main.substr(ftn::stored_msg::kHeaderSize), text + '\0');
    EXPECT_EQ(header_of(read_file(at("msgs/net/3.msg"))).subject, "Private");

    // The long one in two parts of 256 bytes, both marked.
    namespace sq = qir::squish;
    const std::string sqd = read_file(at("sq/general.sqd"));
    EXPECT_EQ(ftn::get_u32(ftn::Bytes(reinterpret_cast<const std::uint8_t*>(sqd.data()), sqd.size()),
                           sq::kHighestMessage),
              2u);
    // Each stored part carries the subject with [cont] added, so counting that string counts the
    // parts. The loop's `at` hides the fixture's at().
    std::size_t marks = 0;
    for (std::size_t at = 0; (at = sqd.find("Long[cont]", at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(marks, 2u);

    // Both areas forward to 2:250/2 (the packet writer cuts the long one's parts again),
    // the QWK line ends made CRs.
    const ftn_test::WrittenPacket out = ftn_test::parse_written_packet(read_file(at("out/00fa0002.out")));
    // A lower bound, since the number of pieces the long message leaves in depends on the packet
    // writer's own cutting.
    ASSERT_GE(out.messages.size(), 3u);
    EXPECT_EQ(out.messages[0].subject, "First");
    EXPECT_EQ(out.messages[0].text.rfind("AREA:MAIN\rHello\rWorld\r", 0), 0u) << out.messages[0].text;
    for (std::size_t i = 1; i < out.messages.size(); ++i) EXPECT_EQ(out.messages[i].subject, "Long[cont]");

    const std::string log = read_file(at("qir.log"));
    EXPECT_NE(log.find("Imported 1 msgs to MAIN"), std::string::npos) << log;
    // The log counts stored parts: one long message makes two.
    EXPECT_NE(log.find("Imported 2 msgs to GENERAL"), std::string::npos) << log;
    EXPECT_NE(log.find("Imported 1 msgs to *NETMAIL*"), std::string::npos) << log;

    // The next run finds nothing to toss.
    EXPECT_EQ(run_qir("I", config()), 10) << read_file(at("out.txt"));
    EXPECT_EQ(names("msgs/main"), std::vector<std::string>{"3.msg"});
}

// The toss leaves the message unsent and writes no packet; the first export sends it, and the
// second must find nothing left.
TEST_F(QirQwkImport, WithQwknotscannedTheExportSendsWhatTheTossStoredOnce) {
    QwkMessageSpec m;
    m.subject = "Goes on";
    ASSERT_TRUE(write_file(at("qwk/messages.dat"), QwkBuilder().add(m).messages_dat()));

    ASSERT_EQ(run_qir("I", config("qwknotscanned\n")), 20) << read_file(at("out.txt"));
    EXPECT_EQ(header_of(read_file(at("msgs/main/3.msg"))).attributes, ftn::stored_msg::kAttrLocal);
    EXPECT_TRUE(names("out").empty()) << "the export sends it, not the toss as well";

    ASSERT_EQ(run_qir("E", config("qwknotscanned\n")), 20) << read_file(at("out.txt"));
    ASSERT_EQ(run_qir("E", config("qwknotscanned\n")), 10) << read_file(at("out.txt"));
    // Read after both exports, so a message sent twice would show up here.
    const ftn_test::WrittenPacket out = ftn_test::parse_written_packet(read_file(at("out/00fa0002.out")));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].subject, "Goes on");
}

// Without control.dat the run must count as idle, leave messages.dat unchanged byte for byte and
// say so in the log.
TEST_F(QirQwkImport, WithoutControlDatThePacketWaits) {
    ASSERT_TRUE(std::filesystem::remove(at("qwk/CONTROL.DAT")));
    const std::string messages = QwkBuilder().add({}).messages_dat();
    ASSERT_TRUE(write_file(at("qwk/messages.dat"), messages));
    EXPECT_EQ(run_qir("I", config()), 10) << read_file(at("out.txt"));
    EXPECT_EQ(read_file(at("qwk/messages.dat")), messages);
    EXPECT_NE(read_file(at("qir.log")).find("does not exist, " + at("qwk/messages.dat") + " left for the next run"),
              std::string::npos);
}

}  // namespace
