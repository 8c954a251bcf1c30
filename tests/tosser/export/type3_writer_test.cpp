/*
 * Checks the text packets written for Type 3 links, byte by byte and then by reading one back.
 * Each test puts a message in hand, lets the packer write it for one fixed link, closes the writer
 * and looks at the file. The packet is a block of header lines followed by messages made of lines,
 * each message body ending with a NUL and the whole packet with one more. Since the position of a
 * line gives it its meaning, many cases are about text that could add or lose a line. The date
 * conversion is also tested alone.
 */
#include "tosser/export/type3_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/test_support/export_fixture.h"
#include "tosser/import/type3_reader.h"

namespace {

using ftn::FtnAddress;
namespace lt = qir::link_type;

const FtnAddress kLink{2, 250, 3, 0};

// The header lines a new packet from our 2:250/1 to the link gets, with its closing NUL.
std::string header_with(const std::string& password) {
    // An empty password still leaves its line in place, so the lines after it keep their
    // positions. The NUL is added as a counted string, because one inside the literal would end
    // it.
    return "3ASCII\rfidonet#2:250/1.0\rfidonet#2:250/3.0\rQIR 0.7\r" + password +
           "\r\rFOROK  \r\r" + std::string(1, '\0');
}

class Type3Writer : public ftn_test::ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        add_area("TEST", qir::area_type::kXbbs, "", links({kLink}));
        // The tests call the packer directly and not through the dispatcher, so the current area
        // has to be set by hand.
        ctx->current.current_area = &area("TEST");
    }
    // Writes the message in hand for a Type 3 link, as the forwarders and the export do.
    void send(const std::string& password = "PW", const std::string& domain = "fidonet") {
        ctx->pack_for_link(*ctx, link(kLink, lt::kType3, domain, password));
    }
    // Closing comes first, so that the file is complete when it is read. A later send opens the
    // same packet again and adds to it, unless the test deletes the file.
    std::string written() {
        writer->close(*ctx);
        return fs_read(packet_path(kLink, lt::kType3));
    }
};

TEST_F(Type3Writer, ANewPacketHoldsTheHeaderLinesTheMessageAndTheClosingNul) {
    message("TEST", "\x01MSGID: 1:250/1 12345678\r\x01PID: X\rHello\r");
    send();
    // The closing NUL is cut from the expected header, since the first message takes its place.
    // MSGID has a line of its own, and the empty line after it is for the REPLY that this message
    // lacks. PID follows as a kludge line without its 0x01, and an empty line ends the kludges.
    EXPECT_EQ(written(), header_with("PW").substr(0, header_with("PW").size() - 1) +
                             "Sender@fidonet#2:250/2.0\r"
                             "All@fidonet#2:250/1.0\r"
                             "Subject\r"
                             "19940101000000\r"
                             "TEST\r"
                             "1:250/1 12345678\r"
                             "\r"
                             "PID: X\r"
                             "\r"
                             "Hello\r" +
                             std::string(2, '\0'));
    EXPECT_EQ(screen.row_text(14, 56, 62), "FTN 3  ");
}

TEST_F(Type3Writer, MessagesOfARunAndOfTheNextGoIntoOnePacketWithOneHeader) {
    message("TEST", "one\r");
    send();
    message("TEST", "two\r");
    send();
    writer->close(*ctx);
    // A newly installed writer knows nothing of the packet but what is on disk, so it has to find
    // the old file and continue before the last NUL without writing a second header.
    writer = &qir::install_packet_writer(*ctx);  // the next run
    message("TEST", "three\r");
    send();
    const std::string p = written();
    EXPECT_EQ(p.find("3ASCII"), 0u);
    EXPECT_EQ(p.find("3ASCII", 1), std::string::npos);
    for (const char* body : {"\rone\r", "\rtwo\r", "\rthree\r"}) {
        // The NUL is appended as a single character, so the search demands that it directly
        // follows the body.
        const std::size_t at = p.find(std::string(body) + '\0');
        EXPECT_NE(at, std::string::npos) << body;
    }
    // Every body ends with its NUL and the packet with one more, after the last only.
    EXPECT_EQ(p.substr(p.size() - 8), "three\r" + std::string(2, '\0'));
    EXPECT_EQ(std::count(p.begin(), p.end(), '\0'), 4);
}

TEST_F(Type3Writer, ThePasswordLineHoldsOnlyAPasswordThatCounts) {
    const struct {
        const char* password;
        const char* line;
    } cases[] = {{"", ""}, {" x", ""}, {"PW", "PW"}};  // before any record with a password
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        writer->close(*ctx);
        // The password is written with the header of a new packet, so the old file has to go or
        // the case would see the line of the one before.
        fs().delete_file(packet_path(kLink, lt::kType3));
        message("TEST", "x\r");
        send(c.password);
        const std::string p = written();
        EXPECT_EQ(p.substr(0, header_with(c.line).size() - 1),
                  header_with(c.line).substr(0, header_with(c.line).size() - 1));
    }
}

TEST_F(Type3Writer, TheItemsOfAMessage) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as none of the lambdas captures anything. Each
        // changes the default message in one respect, and the lines expected for it show what that
        // does.
        void (*change)(qir::CurrentMessage&);
        std::string lines;  // from the destination line to the body's NUL
    };
    const std::string dest = "All@fidonet#2:250/1.0\r";
    const std::string date = "19940101000000\r";
    // After the date come the tag, MSGID and REPLY lines, then the kludges, then an empty line and
    // the body. "TEST\r\r\r\rx\r" therefore means no MSGID, no REPLY and no kludge. Netmail leaves
    // the tag line empty, which makes one CR more in a row.
    const Case cases[] = {
        {"to the sysop", [](qir::CurrentMessage& m) { m.to_name = "SYSOP"; },
         "fidonet#2:250/1.0\rSubject\r" + date + "TEST\r\r\r\rx\r"},
        {"netmail by its kind", [](qir::CurrentMessage& m) { m.header.kind_flags = qir::kind_flag::kNetmail; },
         dest + "Subject\r" + date + "\r\r\r\rx\r"},
        {"netmail by its tag", [](qir::CurrentMessage& m) { m.area_tag = "*netmail*"; },
         dest + "Subject\r" + date + "\r\r\r\rx\r"},
        {"private by the kind flag", [](qir::CurrentMessage& m) { m.header.kind_flags |= 0x0001; },
         dest + "Subject\r" + date + "TEST\r\r\rPRIV\r\rx\r"},
        {"private by the attribute", [](qir::CurrentMessage& m) { m.header.attributes = 0x0001; },
         dest + "Subject\r" + date + "TEST\r\r\rPRIV\r\rx\r"},
        {"a PRIV kludge of a private message once",
         [](qir::CurrentMessage& m) {
             // The attribute and the kludge both ask for a PRIV line; written twice, it would come
             // back as two kludges.
             m.header.attributes = 0x0001;
             m.text = "\x01PRIV\rx\r";
         },
         dest + "Subject\r" + date + "TEST\r\r\rPRIV\r\rx\r"},
        {"a PRIV kludge of another message as it is",
         [](qir::CurrentMessage& m) { m.text = "\x01PRIV\rx\r"; },
         dest + "Subject\r" + date + "TEST\r\r\rPRIV\r\rx\r"},
        {"kludges anywhere, body whatever is left",
         [](qir::CurrentMessage& m) {
             // Kludges are collected from any place in the text, even the last one that has no CR.
             // REPLY goes to its own line and the others keep their order, while SEEN-BY has no
             // 0x01 and stays in the body.
             m.text = "a\r\x01REPLY: 2:250/9 abc\rb\rSEEN-BY: 250/2\r\x01PATH: 250/2\r\x01TZUTC: 0100";
         },
         dest + "Subject\r" + date + "TEST\r\r2:250/9 abc\rPATH: 250/2\rTZUTC: 0100\r\ra\rb\rSEEN-BY: 250/2\r"},
        {"MSGID without its blank", [](qir::CurrentMessage& m) { m.text = "\x01MSGID:2:250/2 1\rx\r"; },
         dest + "Subject\r" + date + "TEST\r2:250/2 1\r\r\rx\r"},
        // An empty kludge would end the header lines; it holds nothing and is left out.
        {"empty kludge", [](qir::CurrentMessage& m) { m.text = "\x01\r\x01PID: X\rx\r"; },
         dest + "Subject\r" + date + "TEST\r\r\rPID: X\r\rx\r"},
        // A CR would end the item's line, the rest forging the next items.
        {"CR in names, subject and tag",
         [](qir::CurrentMessage& m) {
             m.to_name = "Al\rl";
             m.subject = "Sub\r20991231000000\rOTHER.AREA\r";
             m.area_tag = "TE\rST";
         },
         "Al l@fidonet#2:250/1.0\rSub 20991231000000 OTHER.AREA \r" + date + "TE ST\r\r\r\rx\r"},
        {"the text ends at its NUL", [](qir::CurrentMessage& m) { m.text = std::string("x\r\0y\r", 5); },
         dest + "Subject\r" + date + "TEST\r\r\r\rx\r"},
        {"an empty body", [](qir::CurrentMessage& m) { m.text.clear(); }, dest + "Subject\r" + date + "TEST\r\r\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer->close(*ctx);
        fs().delete_file(packet_path(kLink, lt::kType3));
        message("TEST", "x\r");
        // The change has to come after the default message is set up and before it is packed.
        c.change(ctx->current);
        send();
        const std::string p = written();
        const std::string from = "Sender@fidonet#2:250/2.0\r";
        const std::size_t at = p.find(from);
        ASSERT_NE(at, std::string::npos);
        // Compares everything up to the end of the file, so extra lines or NULs after the message
        // would be noticed as well.
        EXPECT_EQ(p.substr(at + from.size()), c.lines + std::string(2, '\0'));
    }
}

// Years 80 to 99 belong to 19xx and 00 to 79 to 20xx, with 79 and 80 testing both sides of the
// border. An unknown month gives 00 and leaves the rest of the line usable.
TEST(Type3DateLine, TheCenturyFollowsTheTwoDigitYear) {
    const struct {
        const char* date_text;
        const char* line;
    } cases[] = {
        {"01 Jan 94  00:00:00", "19940101000000"},
        {"23 Dec 26  01:30:18", "20261223013018"},  // not 1926
        {"31 Dec 79  23:59:59", "20791231235959"},
        {"01 Jan 80  00:00:00", "19800101000000"},
        {"29 Feb 00  12:00:00", "20000229120000"},
        {"03 Mar 95  09:15:42", "19950303091542"},
        {"03 Xyz 95  09:15:42", "19950003091542"},  // a month name that is none
    };
    for (const auto& c : cases) EXPECT_EQ(qir::type3_date_line(c.date_text), c.line) << c.date_text;
}

TEST_F(Type3Writer, AMessageWithMsgidAndPidComesBackAsItWent) {
    message("TRIP", "\x01MSGID: 1:250/1 12345678\r\x01PID: X\rHello\rSEEN-BY: 250/1 3\r");
    qir::CurrentMessage& m = ctx->current;
    m.from_name = "Peer Sysop";
    m.to_name = "Someone";
    m.subject = "Round trip";
    m.header.date_text = "23 Dec 26  01:30:18";
    qir::set_orig_address(m.header, {2, 250, 1, 0});
    qir::set_dest_address(m.header, kLink);
    // A copy is needed, because reading the packet back puts the received message in the place of
    // this one.
    const qir::CurrentMessage sent = m;
    send();
    const std::string p = written();
    EXPECT_NE(p.find("\r20261223013018\r"), std::string::npos);

    // Read back where the link would read it: the packet is for it, and its origin, our
    // 2:250/1, is a link of TRIP.
    ctx->settings.accept_packets_for.push_back(kLink);
    add_area("TRIP", qir::area_type::kXbbs, "", links({{2, 250, 1, 0}}));
    ftn_test::RecordingDriver& stored = record();
    with_inbound_file(p, [&] { return qir::read_type3_packet(*ctx); }, "back.3kt");
    ASSERT_EQ(stored.stored.size(), 1u);
    const qir::CurrentMessage& got = stored.stored[0].message;
    EXPECT_EQ(got.text, sent.text);
    // The packet holds MSGID and PID without their 0x01, so the reader must rebuild both lines at
    // the head of the text and in the old order.
    EXPECT_EQ(got.text.find("\x01MSGID: 1:250/1 12345678\r\x01PID: X\r"), 0u);
    EXPECT_EQ(got.area_tag, "TRIP");
    EXPECT_EQ(got.from_name, sent.from_name);
    EXPECT_EQ(got.to_name, sent.to_name);
    EXPECT_EQ(got.subject, sent.subject);
    EXPECT_EQ(got.header.date_text, sent.header.date_text);
    EXPECT_EQ(qir::orig_address(got.header), qir::orig_address(sent.header));
    EXPECT_EQ(qir::dest_address(got.header), qir::dest_address(sent.header));
    EXPECT_EQ(got.header.kind_flags, qir::kind_flag::kScanned | qir::kind_flag::kEchomail);
}

}  // namespace
