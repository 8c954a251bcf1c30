// The export side of the *.MSG driver: what it hands to the per-message export, and what
// it leaves in the files.
#include <gtest/gtest.h>

#include "common/stored_message_format.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/msg_base.h"
#include "tosser/bases/msg_export.h"

namespace qir {
namespace {

using namespace std::string_literals;

// with_sent ORs the Sent bit into the single byte at this offset, which is the low byte of the
// little-endian attribute word. The high byte, 0x01 in the 0x0101 case, has to survive untouched.
constexpr std::size_t kAttrOffset = ftn::stored_msg::kAttributes;

ftn::StoredMessageHeader stored(std::uint16_t attributes = 0) {
    ftn::StoredMessageHeader s;
    s.from = "Local Sysop";
    s.to = "All";
    s.subject = "Hello there";
    s.date = "22 Dec 26  20:00:00";
    s.orig_zone = 2, s.orig_net = 250, s.orig_node = 10, s.orig_point = 0;
    s.dest_zone = 2, s.dest_net = 250, s.dest_node = 1, s.dest_point = 0;
    s.attributes = attributes;
    s.times_read = 7;  // fields the export does not use must come back unchanged
    s.reply_to = 3;
    return s;
}

// Appends the text exactly as given, with no closing NUL or end-of-file mark, so each test decides
// how its text ends. Cutting the result inside the header gives a file too short to be a message.
std::string file_bytes(const ftn::StoredMessageHeader& h, const std::string& text) {
    const ftn::StoredMessageBytes b = ftn::serialize_stored_header(h);
    return std::string(b.begin(), b.end()) + text;
}

class MsgExport : public ftn_test::TosserTest {
protected:
    MsgExport() : TosserTest(ftn_test::Disk::memory) {}

    void SetUp() override {
        TosserTest::SetUp();
        add_area("LOCAL", area_type::kStoredMsg, path("local"), nullptr, area_flag::kLog);
        fs().make_directories(path("local"));
    }
    std::string msg(const std::string& name) const { return platform::join_path(path("local"), name); }
    // ASSERT_TRUE returns from this helper and not from the test that called it: a failed write is
    // reported, and the test then runs on without the file.
    void put(const std::string& name, const std::string& bytes) { ASSERT_TRUE(fs_write(msg(name), bytes)); }

    // Runs the area's export; every message handed on is kept with the file's number as
    // the status field showed it at that moment.
    void run_export() {
        AreaRecord* area = first_area(*ctx);
        ASSERT_TRUE(area);
        // The callback copies c.current, because the driver fills the same context for the next
        // message. The five screen columns hold a number right-aligned in four places and an
        // asterisk, such as "  10*".
        driver.export_area(*ctx, *area, [this](RunContext& c, AreaRecord& a) {
            EXPECT_EQ(a.tag, "LOCAL");
            handed.push_back({c.current, screen.row_text(6, 49, 53)});
        });
    }

    struct Handed {
        CurrentMessage message;
        std::string number_field;
    };
    MsgBaseDriver driver;
    std::vector<Handed> handed;
};

TEST_F(MsgExport, HandsOnUnsentFilesOnceAndMarksOnlyTheirSentBit) {
    const std::string unsent5 = file_bytes(stored(0x0101), "Five\r");
    const std::string unsent10 = file_bytes(stored(), "Ten\r");
    const std::string sent3 = file_bytes(stored(ftn::stored_msg::kAttrSent), "Three\r");
    // One byte less than the 190-byte stored header, the longest file that must still be refused.
    const std::string short_file = file_bytes(stored(), "").substr(0, 189);
    put("5.MSG", unsent5);
    put("10.msg", unsent10);
    put("3.msg", sent3);
    put("7.msg", short_file);
    // Set beforehand to show what the export resets: kind_flags must arrive as 0 in the handed
    // message, while cost keeps its 42.
    ctx->current.header.kind_flags = kind_flag::kEchomail;
    ctx->current.header.cost = 42;  // left as it was

    run_export();
    ASSERT_EQ(handed.size(), 2u);
    // By number, as they were written: "5.MSG" before "10.msg".
    EXPECT_EQ(handed[1].message.text, "Ten\r");
    EXPECT_EQ(handed[1].number_field, "  10*");
    const CurrentMessage& five = handed[0].message;
    EXPECT_EQ(handed[0].number_field, "   5*");
    EXPECT_EQ(five.text, "Five\r");
    EXPECT_EQ(five.header.text_length, 5u);
    EXPECT_EQ(five.from_name, "Local Sysop");
    EXPECT_EQ(five.header.hdr_from, "Local Sysop");
    EXPECT_EQ(five.to_name, "All");
    EXPECT_EQ(five.header.hdr_to, "All");
    EXPECT_EQ(five.subject, "Hello there");
    EXPECT_EQ(five.header.date_text, "22 Dec 26  20:00:00");
    EXPECT_EQ(orig_address(five.header), (ftn::FtnAddress{2, 250, 10, 0}));
    EXPECT_EQ(dest_address(five.header), (ftn::FtnAddress{2, 250, 1, 0}));
    // The handed message still carries the attributes as they were read, without Sent. The bit
    // shows up in the file on disk, which is compared further down.
    EXPECT_EQ(five.header.attributes, 0x0101);
    EXPECT_EQ(five.header.kind_flags, 0u);
    EXPECT_EQ(five.header.cost, 42u);

    // Only the attribute word changed, and only by Sent.
    auto with_sent = [](std::string bytes) {
        bytes[kAttrOffset] = char(bytes[kAttrOffset] | ftn::stored_msg::kAttrSent);
        return bytes;
    };
    // Comparing whole files also covers times_read, reply_to and the text: a driver that rebuilt
    // the header from the fields it uses would fail here.
    EXPECT_EQ(fs_read(msg("5.MSG")), with_sent(unsent5));
    EXPECT_EQ(fs_read(msg("10.msg")), with_sent(unsent10));
    EXPECT_EQ(fs_read(msg("3.msg")), sent3);
    EXPECT_EQ(fs_read(msg("7.msg")), short_file);

    const std::string log = fs_read(ctx->settings.logfile);
    EXPECT_NE(log.find("Exporting *.MSG msg #5\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Exporting *.MSG msg #10\r\n"), std::string::npos);
    EXPECT_NE(log.find("7.msg: shorter than a message header"), std::string::npos);
    EXPECT_EQ(log.find("msg #3"), std::string::npos);

    // run_export appends to handed, so it has to be emptied first. The second run then finds Sent
    // set in both numbered files it exported and hands on nothing.
    handed.clear();
    run_export();
    EXPECT_TRUE(handed.empty());
}

TEST_F(MsgExport, TheScanningLineEndsWithTheHighestNumberEvenWhenNothingIsSent) {
    // At the log window's cursor, where the export scan left its "Scanning" line open.
    run_export();
    EXPECT_EQ(screen.row_text(3, 3, 6), "   0");
    // An already sent message still counts towards the highest number. The second run's figure is
    // read one row lower, because the first run's line stays on the screen above it.
    put("12.msg", file_bytes(stored(ftn::stored_msg::kAttrSent), "Old\r"));
    run_export();
    EXPECT_EQ(screen.row_text(4, 3, 6), "  12");
    EXPECT_TRUE(handed.empty());
}

TEST_F(MsgExport, TheTextEndsAtTheEndOfFileMarkAndIsBoundedByTheBuffer) {
    put("3.msg", file_bytes(stored(), "Body\r\x1A\x1A"));
    // The s suffix makes a std::string that keeps the embedded NUL. A plain literal would end at
    // "Cut" before the file was written, and the driver's own stop at the NUL would go untested.
    put("4.msg", file_bytes(stored(), "Cut\0after the NUL"s));
    put("5.msg", file_bytes(stored(), std::string(kTextBufferSize + 100, 'x')));
    run_export();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].message.text, "Body\r");
    EXPECT_EQ(handed[1].message.text, "Cut");
    EXPECT_EQ(handed[2].message.text, std::string(kTextMaxChars, 'x'));
    EXPECT_EQ(handed[2].message.header.text_length, kTextMaxChars);
    EXPECT_NE(log().find("5.msg cut to 65534 bytes"), std::string::npos) << log();
    // Ending at the 0x1A mark is the normal end of a text and must not be logged as a cut; the log
    // line belongs to texts that overrun the buffer.
    EXPECT_EQ(log().find("3.msg cut"), std::string::npos);
}

TEST_F(MsgExport, ZonesPointsAndAddressKludges) {
    // INTL names the destination first, then the origin, and it clears both header points: 5 and 6
    // become 0 unless TOPT or FMPT supplies new ones. Zones 0xFFFF and 0x8000 come out as 1, and
    // such points as 0. A malformed INTL leaves the header's addresses in force, points included.
    // The literal is split before FMPT because F is a hex digit and would otherwise be taken into
    // the \x01 escape.
    struct Case {
        const char* name;
        std::uint16_t dest_zone, orig_zone, dest_point, orig_point;  // in the stored header
        std::string text;
        ftn::FtnAddress dest, orig;  // as handed on
        bool malformed;
    } cases[] = {
        {"out-of-range zones and points", 0xFFFF, 0x8000, 0x8000, 0xFFFF, "Hi\r",
         {1, 250, 1, 0}, {1, 250, 10, 0}, false},
        {"INTL overrides the header", 3, 4, 5, 6, "\x01INTL 2:250/1 1:105/2\rHi\r",
         {2, 250, 1, 0}, {1, 105, 2, 0}, false},
        {"INTL with colons and extra blanks", 3, 4, 5, 6, "\x01INTL: 2:250/1   1:105/2\r",
         {2, 250, 1, 0}, {1, 105, 2, 0}, false},
        {"TOPT and FMPT after INTL", 3, 4, 5, 6,
         "\x01INTL 2:250/1 1:105/2\r\x01TOPT 7\r\x01" "FMPT 9\r", {2, 250, 1, 7}, {1, 105, 2, 9}, false},
        {"TOPT and FMPT without INTL", 2, 2, 5, 6, "\x01TOPT: 11\r\x01" "FMPT 12\r",
         {2, 250, 1, 11}, {2, 250, 10, 12}, false},
        {"INTL without its slash", 2, 2, 5, 6, "\x01INTL 2:250 1:105/2\r",
         {2, 250, 1, 5}, {2, 250, 10, 6}, true},
        {"INTL cut short at the end of the text", 2, 2, 5, 6, "Hi\r\x01INTL 2:250/1",
         {2, 250, 1, 5}, {2, 250, 10, 6}, true},
        {"INTL whose separators are on the next line", 2, 2, 0, 0, "\x01INTL 2\r:250/1 1:105/2\r",
         {2, 250, 1, 0}, {2, 250, 10, 0}, true},
    };
    // Case i goes into file i + 3, so the eight cases fill 3.msg to 10.msg. The later lookup and
    // the expected log line both rely on this offset.
    int n = 3;
    for (const Case& c : cases) {
        ftn::StoredMessageHeader h = stored();
        h.dest_zone = c.dest_zone, h.orig_zone = c.orig_zone;
        h.dest_point = c.dest_point, h.orig_point = c.orig_point;
        put(std::to_string(n++) + ".msg", file_bytes(h, c.text));
    }
    run_export();
    ASSERT_EQ(handed.size(), std::size(cases));
    // Sorted by name: 10.msg comes before 3.msg .. 9.msg.
    std::vector<const Handed*> by_number(std::size(cases));
    // stoul skips the leading blanks and stops at the asterisk, so "  10*" gives 10 and index 7.
    // The size check above comes first, since a message that was not handed on would leave a null
    // pointer in by_number.
    for (const Handed& h : handed) by_number[std::stoul(h.number_field) - 3] = &h;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const MessageHeader& h = by_number[i]->message.header;
        EXPECT_EQ(dest_address(h), cases[i].dest);
        EXPECT_EQ(orig_address(h), cases[i].orig);
        const std::string line = "Malformed INTL in " + msg(std::to_string(i + 3) + ".msg");
        // Compares presence with the flag in both directions, so a well-formed INTL that gets
        // logged as malformed fails too. The line carries the full path, which ties it to this
        // case's file.
        EXPECT_EQ(log().find(line) != std::string::npos, cases[i].malformed) << log();
    }
}

}  // namespace
}  // namespace qir
