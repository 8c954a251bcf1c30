// The built qir with Type 3 links: a .3kt packet in the inbound is tossed into its areas and
// forwarded, and mail for a link of Type 3 leaves as a .3ut packet, in import and export.
#include <gtest/gtest.h>

#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "tests/test_support/export_fixture.h"
#include "tests/test_support/qir_run_fixture.h"
#include "tests/test_support/type3_builder.h"

namespace {

using ftn_test::read_file;
using ftn_test::write_file;

class QirType3 : public ftn_test::QirRunTest {
protected:
    void SetUp() override {
        QirRunTest::SetUp();
        platform::make_directories(at("in"));
        platform::make_directories(at("bad"));
    }
    // Writes the configuration afresh and runs qir in the given mode, "I" for import or "E" for
    // export. The write is checked with EXPECT because the fatal ASSERT macros of gtest need a
    // function that returns void.
    int run_qir(const std::string& mode) {
        EXPECT_TRUE(write_file(at("qir.cfg"),
                               "address 2:250/1.0@fidonet\n"
                               "inbound " + at("in") + "\n"
                               "outbound " + at("out") + "\n"
                               "badmaildir " + at("bad") + "\n"
                               "logfile " + at("qir.log") + "\n"
                               "*echo TEST.ECHO " + at("msgs/test") +
                                   " 2:250/2.0@fidonet *2:250/3.0@fidonet!PW 2:250/4.0@fidonet\n"
                                   "*echo *NETMAIL* " + at("msgs/net") + " ]\n"));
        return run_qir_mode(mode);
    }
    // Names come in the order find_files gives them, and the tests compare whole lists, so a stray
    // file fails them as surely as a missing one.
    std::vector<std::string> names(const std::string& sub) const {
        std::vector<std::string> out;
        for (const auto& e : platform::find_files(at(sub), "*", platform::Attr::any)) out.push_back(e.name);
        return out;
    }
    // The header lines of a .3ut from us to 2:250/3, through the empty line that ends them.
    static std::string our_header() {
        // Our address comes first, then the link's, and PW is the password from the link's entry
        // in the configuration. Both tests compare this text byte for byte, so a changed program
        // string fails them both.
        return "3ASCII\rfidonet#2:250/1.0\rfidonet#2:250/3.0\rQIR 0.7\rPW\r\rFOROK  \r\r";
    }
};

TEST_F(QirType3, ATossedType3PacketIsStoredAndForwardedToEveryKindOfLink) {
    ftn_test::Type3MessageSpec echo;
    echo.origin = "Peer Sysop@fidonet#2:250/2.0";
    // An empty destination must be stored as "All".
    echo.destination = "";
    echo.subject = "From a Type 3 uplink";
    echo.date = "20261223013018";
    echo.area = "TEST.ECHO";
    echo.msgid = "2:250/2 1a2b3c4d";
    // Kludges are given here without their leading \x01. The import has to add it to each line
    // when it stores the text.
    echo.kludges = {"PID: Peer 1", "PATH: 250/2"};
    echo.body = "Hello\rSEEN-BY: 250/1 2\r";
    // No area is set for this message, so it belongs in *NETMAIL*.
    ftn_test::Type3MessageSpec mail;
    mail.origin = "Peer Sysop@fidonet#2:250/2.0";
    mail.destination = "Our Sysop@fidonet#2:250/1.0";
    mail.subject = "Netmail";
    mail.date = "20261223013019";
    mail.body = "For you\r";
    ASSERT_TRUE(write_file(at("in/00000001.3kt"),
                           ftn_test::Type3Builder("fidonet#2:250/2.0", "fidonet#2:250/1.0", "PW")
                               .add(echo)
                               .add(mail)
                               .bytes()));

    // 20 is the exit code of a normal run here, matching the "Ending-Normal" looked for in the log
    // below.
    EXPECT_EQ(run_qir("I"), 20) << read_file(at("out.txt"));
    EXPECT_TRUE(names("in").empty());
    EXPECT_TRUE(names("bad").empty());

    // The msgid field becomes the first kludge line, the other kludges follow in their order, and
    // the body comes last with its SEEN-BY line untouched.
    const std::string text = "\x01MSGID: 2:250/2 1a2b3c4d\r\x01PID: Peer 1\r\x01PATH: 250/2\rHello\rSEEN-BY: 250/1 2\r";
    // The expected dates show the conversion: 20261223013018 is stored as "23 Dec 26  01:30:18",
    // with a two-digit year and two spaces before the time. Names lose everything from the @ on.
    const struct {
        const char* file;
        const char* to;
        const char* subject;
        const char* date;
        std::string text;
    } stored[] = {{"msgs/test/3.msg", "All", "From a Type 3 uplink", "23 Dec 26  01:30:18", text},
                  {"msgs/net/3.msg", "Our Sysop", "Netmail", "23 Dec 26  01:30:19", "For you\r"}};
    for (const auto& s : stored) {
        const std::string bytes = read_file(at(s.file));
        // Must stay a fatal check, since the parse below reads kHeaderSize bytes straight from
        // this string and would run past the end of a shorter one.
        ASSERT_GT(bytes.size(), ftn::stored_msg::kHeaderSize) << s.file;
        const ftn::StoredMessageHeader h = ftn::parse_stored_header(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), ftn::stored_msg::kHeaderSize});
        EXPECT_EQ(h.from, "Peer Sysop") << s.file;
        EXPECT_EQ(h.to, s.to) << s.file;
        EXPECT_EQ(h.subject, s.subject) << s.file;
        EXPECT_EQ(h.date, s.date) << s.file;
        EXPECT_EQ(h.orig_net, 250) << s.file;
        EXPECT_EQ(h.orig_node, 2) << s.file;
        // The stored text ends in one zero byte. It is built with a count because a plain "\0"
        // literal would be taken as an empty string.
        EXPECT_EQ(bytes.substr(ftn::stored_msg::kHeaderSize), s.text + std::string(1, '\0')) << s.file;
    }

    // The Type 3 link gets it as a .3ut, from our address, its year still 2026.
    EXPECT_EQ(read_file(at("out/00fa0003.3ut")),
              our_header() +
                  "Peer Sysop@fidonet#2:250/1.0\rAll@fidonet#2:250/3.0\rFrom a Type 3 uplink\r"
                  "20261223013018\rTEST.ECHO\r2:250/2 1a2b3c4d\r\rPID: Peer 1\rPATH: 250/2\r\r"
                  "Hello\rSEEN-BY: 250/1 2\r" +
                  std::string(2, '\0'));
    // The Type 2.2 link gets the text with our SEEN-BY and PATH lines. A Type 3 message
    // brings its PATH among the kludges before the body, so ours go in before it there.
    const ftn_test::WrittenPacket down = ftn_test::parse_written_packet(read_file(at("out/00fa0004.out")));
    ASSERT_EQ(down.messages.size(), 1u);
    EXPECT_EQ(down.messages[0].subject, "From a Type 3 uplink");
    // The new SEEN-BY line joins the 1 and 2 that came with the message to the links 3 and 4. The
    // old line stays in the body, and our own 250/1 goes into a PATH line at the end.
    EXPECT_EQ(down.messages[0].text,
              "AREA:TEST.ECHO\r\x01MSGID: 2:250/2 1a2b3c4d\r\x01PID: Peer 1\rSEEN-BY: 250/1 2 3 4\r"
              "\x01PATH: 250/2\rHello\rSEEN-BY: 250/1 2\r\x01PATH: 250/1\r");
    // There is no 00fa0002 packet, because the echo came from 2:250/2 and is not sent back there.
    // The netmail was for our own address and causes no packet either.
    EXPECT_EQ(names("out"), (std::vector<std::string>{"00fa0003.3ut", "00fa0004.out"}));

    const std::string log = read_file(at("qir.log"));
    for (const char* line : {"Imported 1 msgs to TEST.ECHO", "Imported 1 msgs to *NETMAIL*", "Ending-Normal"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// The message is placed in the area by hand, as if written here, so no inbound packet is involved.
TEST_F(QirType3, ALocalMessageIsExportedToTheType3LinkAndMarkedSent) {
    ftn::StoredMessageHeader h;
    h.from = "Local Sysop";
    h.to = "All";
    h.subject = "Written here";
    h.date = "22 Dec 26  20:00:00";
    h.orig_zone = 2, h.orig_net = 250, h.orig_node = 1;
    // The sent flag is not set at the start, so finding it after the run shows that the export set
    // it.
    h.attributes = ftn::stored_msg::kAttrLocal;
    const ftn::StoredMessageBytes b = ftn::serialize_stored_header(h);
    platform::make_directories(at("msgs/test"));
    ASSERT_TRUE(write_file(at("msgs/test/2.msg"), std::string(b.begin(), b.end()) +
                                                      "\x01MSGID: 2:250/1 5\rLocal text\r" +
                                                      std::string(1, '\0')));

    EXPECT_EQ(run_qir("E"), 20) << read_file(at("out.txt"));

    // After the msgid come an empty field and then the empty line that closes a kludge list with
    // nothing in it, hence three returns in a row. The two-digit year 26 must come out as 2026.
    EXPECT_EQ(read_file(at("out/00fa0003.3ut")),
              our_header() +
                  "Local Sysop@fidonet#2:250/1.0\rAll@fidonet#2:250/3.0\rWritten here\r"
                  "20261222200000\rTEST.ECHO\r2:250/1 5\r\r\rLocal text\r" +
                  std::string(2, '\0'));
    // A local message has no sending link to leave out, so 2:250/2 gets a packet too. File names
    // are net and node in hex: 250 is 00fa and 3 is 0003.
    EXPECT_EQ(names("out"), (std::vector<std::string>{"00fa0002.out", "00fa0003.3ut", "00fa0004.out"}));
    const std::string stored = read_file(at("msgs/test/2.msg"));
    const ftn::StoredMessageHeader after = ftn::parse_stored_header(
        {reinterpret_cast<const std::uint8_t*>(stored.data()), ftn::stored_msg::kHeaderSize});
    EXPECT_TRUE(after.attributes & ftn::stored_msg::kAttrSent);
    EXPECT_EQ(read_file(at("qir.log")).find("No packet writer"), std::string::npos);
}

}  // namespace
