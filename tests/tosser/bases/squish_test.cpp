// The Squish driver's bytes: what an import writes into a new and a growing base, where
// the high-water mark goes, the DOS date words and the index hash, and how the export
// passes by a damaged base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/le_fields.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/squish_base.h"
#include "tosser/bases/squish_export.h"
#include "tosser/bases/squish_format.h"

namespace qir {
namespace {

namespace sq = squish;

// Takes the data by pointer and length, so the many NUL bytes inside a base do not end it early.
ftn::Bytes bytes_of(const std::string& s) {
    return ftn::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
std::uint32_t u32(const std::string& s, std::size_t off) { return ftn::get_u32(bytes_of(s), off); }
std::uint16_t u16(const std::string& s, std::size_t off) { return ftn::get_u16(bytes_of(s), off); }
// Overwrites four bytes in place and never changes the length, so tests can damage one field while
// every other offset stays where it was. The caller has to write the string back to the file for
// the driver to see it.
void set_u32(std::string& s, std::size_t off, std::uint32_t v) {
    ftn::put_u32(ftn::MutableBytes(reinterpret_cast<std::uint8_t*>(s.data()), s.size()), off, v);
}

// Runs the Squish driver on an in-memory disk. Tests import messages, read the two files back as
// strings, patch them where needed, and export again through the same driver, which keeps its
// state between calls.
class SquishTest : public ftn_test::TosserTest {
protected:
    SquishTest() : TosserTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        TosserTest::SetUp();
        driver = std::make_shared<SquishDriver>();
        install_driver(*ctx, area_type::kSquish, driver);
    }
    // The driver holds files of the run between messages: it goes before the run does.
    void TearDown() override {
        driver.reset();
        TosserTest::TearDown();
    }

    // Flags other than 0 also give the area the group name "sq.group"; with 0 the group stays
    // empty.
    void add_base(std::uint8_t flags = 0) {
        add_area("SQ", area_type::kSquish, base_path(), nullptr, flags, flags ? "sq.group" : "");
    }
    std::string base_path() const { return path("base"); }
    std::string sqd() const { return fs_read(base_path() + ".sqd"); }
    std::string sqi() const { return fs_read(base_path() + ".sqi"); }

    // Resets the whole current message before filling it, so nothing of an earlier import or
    // export carries over. The area is set after that reset, which would otherwise wipe it. The
    // fixed date and addresses are what the byte checks expect.
    void import(const std::string& from, const std::string& text, const std::string& to = "All") {
        CurrentMessage& m = ctx->current;
        m = CurrentMessage{};
        m.from_name = m.header.hdr_from = from;
        m.to_name = m.header.hdr_to = to;
        m.subject = "Re: " + from;
        m.header.date_text = "05 Mar 94  13:45:30";
        set_orig_address(m.header, {2, 250, 10, 3});
        set_dest_address(m.header, {1, 105, 2, 0});
        m.header.attributes = 0x0101;
        m.text = text;
        m.current_area = first_area(*ctx);
        ASSERT_TRUE(m.current_area);
        driver->import_message(*ctx);
    }

    // Exports the first area and returns the sender names in the order they were handed on, with
    // the texts too if asked for. Both are copied inside the callback, as the context is reused
    // for the next message. An export moves the high-water mark, so a second call does not repeat
    // the first.
    std::vector<std::string> exported(std::vector<std::string>* texts = nullptr) {
        std::vector<std::string> from;
        driver->export_area(*ctx, *first_area(*ctx), [&](RunContext& c, AreaRecord&) {
            from.push_back(c.current.from_name);
            if (texts) texts->push_back(c.current.text);
        });
        return from;
    }

    std::shared_ptr<SquishDriver> driver;
};

TEST_F(SquishTest, TheFirstMessageMakesTheBaseAndItsIndex) {
    add_base();
    const std::string text = "\x01MSGID: 2:250/10.3 1\rHello\r";
    import("Sysop", text);
    const std::string d = sqd();
    // Base header, frame header, message header, text and a closing NUL: with the 27-byte text
    // that is 256 + 28 + 238 + 27 + 1 = 550.
    ASSERT_EQ(d.size(), 256 + 28 + 238 + text.size() + 1);
    // Base header.
    EXPECT_EQ(u16(d, sq::kBaseLength), 256);
    EXPECT_EQ(u32(d, sq::kNumMessages), 1u);
    EXPECT_EQ(u32(d, sq::kHighestMessage), 1u);
    EXPECT_EQ(u32(d, sq::kSkipCount), 0u);
    // The imported message carries the scanned bit, so the mark moves up to it at once and a later
    // export has nothing to do.
    EXPECT_EQ(u32(d, sq::kHighWater), 1u);
    EXPECT_EQ(u32(d, sq::kNextUniqueId), 2u);
    EXPECT_EQ(ftn::get_fixed(bytes_of(d), sq::kBaseName, sq::kBaseNameWidth), "/QIR_TEST/BASE");
    EXPECT_EQ(u32(d, sq::kFirstFrame), 256u);
    EXPECT_EQ(u32(d, sq::kLastFrame), 256u);
    EXPECT_EQ(u32(d, sq::kFirstFreeFrame), 0u);
    EXPECT_EQ(u32(d, sq::kEndOfFrames), d.size());
    EXPECT_EQ(u16(d, sq::kFrameHeaderSizeField), 28);
    EXPECT_EQ(d.substr(sq::kBaseReserved, sq::kBaseReservedWidth), std::string(sq::kBaseReservedWidth, '\0'));
    // Frame header.
    EXPECT_EQ(u32(d, 256 + sq::kFrameId), 0xAFAE4453u);
    EXPECT_EQ(u32(d, 256 + sq::kNextFrame), 0u);
    EXPECT_EQ(u32(d, 256 + sq::kPrevFrame), 0u);
    // The frame length leaves out the 28-byte frame header: 238 + 27 + 1 = 266. The message length
    // is the same, as a new frame has no spare room.
    EXPECT_EQ(u32(d, 256 + sq::kFrameLength), 238 + text.size() + 1);
    EXPECT_EQ(u32(d, 256 + sq::kMessageLength), 238 + text.size() + 1);
    // The MSGID line stays at the head of the text instead of moving into control information, so
    // the control length is 0 and the text begins right after the message header.
    EXPECT_EQ(u32(d, 256 + sq::kControlLength), 0u);
    EXPECT_EQ(u16(d, 256 + sq::kFrameType), 0);
    // Message header.
    const std::size_t m = 256 + 28;
    // The import adds the scanned bit to the message's own attributes, which are otherwise kept.
    EXPECT_EQ(u32(d, m + sq::kAttributes), 0x0101u | sq::kAttrScanned);
    EXPECT_EQ(ftn::get_fixed(bytes_of(d), m + sq::kFrom, sq::kFromWidth), "Sysop");
    EXPECT_EQ(ftn::get_fixed(bytes_of(d), m + sq::kTo, sq::kToWidth), "All");
    EXPECT_EQ(ftn::get_fixed(bytes_of(d), m + sq::kSubject, sq::kSubjectWidth), "Re: Sysop");
    // Each address is four 16-bit words, zone, net, node and point, with the origin at 148 and the
    // destination right behind it at 156.
    const std::uint16_t orig[] = {u16(d, m + 148), u16(d, m + 150), u16(d, m + 152), u16(d, m + 154)};
    const std::uint16_t dest[] = {u16(d, m + 156), u16(d, m + 158), u16(d, m + 160), u16(d, m + 162)};
    EXPECT_EQ(std::vector<std::uint16_t>(orig, orig + 4), (std::vector<std::uint16_t>{2, 250, 10, 3}));
    EXPECT_EQ(std::vector<std::uint16_t>(dest, dest + 4), (std::vector<std::uint16_t>{1, 105, 2, 0}));
    // Written 5 Mar 1994 13:45:30; arrived at the fixed clock, 23 Dec 2026 01:30:18.
    EXPECT_EQ(u16(d, m + sq::kDateWritten), 5 | 3 << 5 | 14 << 9);
    // DOS time keeps seconds in steps of two, so 30 is stored as 15, with the minutes from bit 5
    // and the hours from bit 11.
    EXPECT_EQ(u16(d, m + sq::kDateWritten + 2), 15 | 45 << 5 | 13 << 11);
    // The year counts from 1980, so 2026 is stored as 46 from bit 9, above the month from bit 5
    // and the day.
    EXPECT_EQ(u16(d, m + sq::kDateArrived), 23 | 12 << 5 | 46 << 9);
    EXPECT_EQ(u16(d, m + sq::kDateArrived + 2), 9 | 30 << 5 | 1 << 11);
    EXPECT_EQ(d.substr(m + sq::kUtcOffset, sq::kDateText - sq::kUtcOffset), std::string(46, '\0'));
    EXPECT_EQ(ftn::get_fixed(bytes_of(d), m + sq::kDateText, sq::kDateTextWidth), "05 Mar 94  13:45:30");
    EXPECT_EQ(d.substr(m + 238), text + '\0');
    // Index.
    const std::string i = sqi();
    // One index record takes 12 bytes: frame offset, unique id and the hash of the addressee's
    // name, not the sender's.
    ASSERT_EQ(i.size(), 12u);
    EXPECT_EQ(u32(i, sq::kIndexFrame), 256u);
    EXPECT_EQ(u32(i, sq::kIndexUniqueId), 1u);
    EXPECT_EQ(u32(i, sq::kIndexHash), squish_name_hash("All"));
}

TEST_F(SquishTest, TheSecondFrameIsLinkedAfterTheFirst) {
    add_base();
    import("One", "First\r");
    // The size before the second import is where its frame must start: 256 + 28 + 238 + 6 + 1 =
    // 529 for "First\r" and its NUL.
    const std::uint32_t second_at = std::uint32_t(sqd().size());
    import("Two", "Second\r", "Someone Else");
    const std::string d = sqd();
    // The second import has to go back and patch the first frame, whose next link was 0 while it
    // was the last one.
    EXPECT_EQ(u32(d, 256 + sq::kNextFrame), second_at);
    EXPECT_EQ(u32(d, second_at + sq::kPrevFrame), 256u);
    EXPECT_EQ(u32(d, second_at + sq::kNextFrame), 0u);
    EXPECT_EQ(u32(d, sq::kLastFrame), second_at);
    EXPECT_EQ(u32(d, sq::kEndOfFrames), d.size());
    EXPECT_EQ(u32(d, sq::kHighestMessage), 2u);
    EXPECT_EQ(u32(d, sq::kNumMessages), 2u);
    EXPECT_EQ(u32(d, sq::kNextUniqueId), 3u);
    const std::string i = sqi();
    ASSERT_EQ(i.size(), 24u);
    // The first record keeps its place and the new one follows at byte 12.
    EXPECT_EQ(u32(i, 12 + sq::kIndexFrame), second_at);
    EXPECT_EQ(u32(i, 12 + sq::kIndexUniqueId), 2u);
    EXPECT_EQ(u32(i, 12 + sq::kIndexHash), squish_name_hash("Someone Else"));
}

// The mark can pass a message only if no unscanned one lies at or below it. In the third case
// messages 2 and 3 are scanned, yet the mark stays at 0 because message 1 is not; moving it would
// hide "Board" from the export. That export then hands on "Board" alone and skips the two scanned
// messages.
TEST_F(SquishTest, TheHighWaterMarkMovesOnlyOverScannedMessages) {
    const struct {
        const char* name;
        std::uint8_t area_flags;
        bool internotscanned;
        bool board_wrote_one;  // the board's own message, not yet exported, comes first
        std::uint32_t mark_after;
        std::vector<std::string> exported;
    } cases[] = {
        {"scanned imports", 0, false, false, 2, {}},
        {"not-scanned news imports", area_flag::kNews, true, false, 0, {"Import 1", "Import 2"}},
        {"scanned imports after the board's message", 0, false, true, 0, {"Board"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty disk and a new driver, so the fixture is torn down and set up
        // again by hand. Settings and area come after this, since they belong to the new run.
        TearDown();
        SetUp();
        ctx->settings.flags.internotscanned = c.internotscanned;
        add_base(c.area_flags);
        if (c.board_wrote_one) {
            // A message the board wrote: no scanned bit, the mark below it.
            import("Board", "Local post\r");
            // The driver holds the base's files between messages. They must be closed before the
            // test rewrites the bytes behind its back.
            driver->close(*ctx);  // the run ends, the board writes
            std::string d = sqd();
            // 0x0100 replaces the attributes the import wrote and so drops the scanned bit. The
            // message header starts at 256 + 28 = 284.
            set_u32(d, 256 + 28 + sq::kAttributes, 0x0100);
            set_u32(d, sq::kHighWater, 0);
            ASSERT_TRUE(fs_write(base_path() + ".sqd", d));
        }
        import("Import 1", "One\r");
        import("Import 2", "Two\r");
        EXPECT_EQ(u32(sqd(), sq::kHighWater), c.mark_after);
        EXPECT_EQ(exported(), c.exported);
        // The highest message number + 1 ends the "Scanning" line.
        EXPECT_EQ(screen.row_text(3, 3, 6), c.board_wrote_one ? "   4" : "   3");
        // The export leaves the mark at the top, and nothing goes twice.
        EXPECT_EQ(u32(sqd(), sq::kHighWater), u32(sqd(), sq::kHighestMessage));
        EXPECT_TRUE(exported().empty());
    }
}

// Two-digit years from 80 up belong to the 1900s and lower ones to the 2000s, so 79 means 2079 and
// is stored as 99. Odd seconds round down, 59 to 29 and back to 58. An unknown month name gives
// month 0 and leaves the other fields intact.
TEST_F(SquishTest, DateTextsBecomeDosDateAndTimeWords) {
    const struct {
        const char* text;
        unsigned day, month, years_since_1980, hours, minutes, two_seconds;
    } cases[] = {
        {"05 Mar 94  13:45:30", 5, 3, 14, 13, 45, 15},
        {"01 Jan 80  00:00:00", 1, 1, 0, 0, 0, 0},
        {"31 Dec 99  23:59:59", 31, 12, 19, 23, 59, 29},
        {"29 Feb 00  12:00:02", 29, 2, 20, 12, 0, 1},
        {"15 Jul 79  06:07:08", 15, 7, 99, 6, 7, 4},
        {"15 Xyz 26  06:07:08", 15, 0, 46, 6, 7, 4},  // no month of the twelve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DosDateTime d = dos_date_time_of(c.text);
        // The day takes 5 bits, the month 4 and the year the remaining 7, so 99 still fits below
        // the limit of 127.
        EXPECT_EQ(d.date & 0x1F, c.day);
        EXPECT_EQ(d.date >> 5 & 0x0F, c.month);
        EXPECT_EQ(d.date >> 9, c.years_since_1980);
        EXPECT_EQ(d.time >> 11, c.hours);
        EXPECT_EQ(d.time >> 5 & 0x3F, c.minutes);
        EXPECT_EQ(d.time & 0x1F, c.two_seconds);
    }
    EXPECT_EQ(full_year_of(80), 1980u);
    EXPECT_EQ(full_year_of(99), 1999u);
    EXPECT_EQ(full_year_of(0), 2000u);
    EXPECT_EQ(full_year_of(79), 2079u);
}

TEST_F(SquishTest, TheNameHashIsCaseBlindAndThirtyOneBits) {
    EXPECT_EQ(squish_name_hash(""), 0u);
    // Each step shifts the hash left by four bits and adds the lower-case letter: 0x61 becomes
    // 0x610, plus 0x62 gives 0x672.
    EXPECT_EQ(squish_name_hash("ab"), 0x672u);
    EXPECT_EQ(squish_name_hash("Sysop"), squish_name_hash("SYSOP"));
    EXPECT_EQ(squish_name_hash("Sysop"), 0x7B0A60u);
    // Long enough that the top bits fold back in.
    EXPECT_EQ(squish_name_hash("Alexander Nikolaevich Ostrovsky"), 0x6FAFE0E9u);
    EXPECT_NE(squish_name_hash("Sysop"), squish_name_hash("Sysops"));
}

TEST_F(SquishTest, ControlInformationGivesOneKludgeLineEach) {
    // A \x01 starts a new line and a NUL ends the control information, so the PID after the NUL is
    // dropped. A \x01 with nothing behind it gives no line. The explicit lengths 18 and 34 keep
    // the embedded NULs in the strings, and "CHRS" is split off because C is a hex digit that the
    // \x01 escape would take in.
    const struct {
        std::string control, lines;
    } cases[] = {
        {"", ""},
        {std::string("\x01MSGID: 1:2/3 abc\0", 18), "\x01MSGID: 1:2/3 abc\r"},
        {"\x01MSGID: 1:2/3 abc\x01PID: Pkt 1\x01\x01", "\x01MSGID: 1:2/3 abc\r\x01PID: Pkt 1\r"},
        {std::string("\x01" "CHRS: IBMPC 2\0\x01PID: after the NUL", 34), "\x01" "CHRS: IBMPC 2\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(squish_control_lines(c.control), c.lines);

    // Through the export: control information ahead of the text, as another program wrote it.
    ctx->settings.flags.internotscanned = true;
    add_base(area_flag::kNews);
    import("Board", "Body\r\r\n");
    const std::string control = "\x01MSGID: 1:2/3 abc\x01PID: X";
    std::string d = sqd();
    // 266 is the frame header plus the message header, 28 + 238, so the control bytes go in
    // exactly where the text began.
    d.insert(256 + 266, control);
    // Both lengths cover the control information as well, so they grow by its 24 bytes. With a
    // single frame in the base there are no links to move.
    for (std::size_t f : {sq::kFrameLength, sq::kMessageLength})
        set_u32(d, 256 + f, u32(d, 256 + f) + std::uint32_t(control.size()));
    set_u32(d, 256 + sq::kControlLength, std::uint32_t(control.size()));
    ASSERT_TRUE(fs_write(base_path() + ".sqd", d));
    std::vector<std::string> texts;
    ASSERT_EQ(exported(&texts).size(), 1u);
    // The control lines come first, each ended by a carriage return, then the text, whose trailing
    // "\r\r\n" is reduced to one carriage return.
    EXPECT_EQ(texts[0], "\x01MSGID: 1:2/3 abc\r\x01PID: X\rBody\r");
}

// A base of three unscanned messages, damaged one way, still lets the export go on.
TEST_F(SquishTest, ADamagedBaseIsLoggedAndPassedBy) {
    // A const with a constant initializer can be used in the lambdas below without a capture. A
    // capture would stop them from converting to the plain function pointer in damage.
    const std::size_t f1 = 256;
    // A null damage means the index is deleted, and a null logged means no log line is looked for.
    // Damage to the first message or its index record costs that message alone, while a cut header
    // or a missing index costs the whole area. An index of 12 bytes still serves message 1. A mark
    // of 7 over three messages leaves nothing to export.
    const struct {
        const char* name;
        void (*damage)(std::string& sqd, std::string& sqi);
        std::vector<std::string> exported;
        const char* logged;
    } cases[] = {
        {"header cut short", [](std::string& d, std::string&) { d.resize(100); }, {}, "header cut short"},
        {"index points past the end",
         [](std::string&, std::string& i) { set_u32(i, sq::kIndexFrame, 0xFFFFFF00u); },
         {"Two", "Three"}, "message 1: no frame at offset"},
        {"index points into the base header",
         [](std::string&, std::string& i) { set_u32(i, sq::kIndexFrame, 8); }, {"Two", "Three"},
         "message 1: no frame"},
        {"message longer than the file",
         [](std::string& d, std::string&) {
             // So large that a 32-bit sum would wrap: 256 + 28 + 0xFFFFFFF0 comes to 268, which
             // looks like an offset inside the file. The length check must not be fooled by that.
             set_u32(d, f1 + sq::kFrameLength, 0xFFFFFFF0u);
             set_u32(d, f1 + sq::kMessageLength, 0xFFFFFFF0u);
         },
         {"Two", "Three"}, "message 1: its lengths do not fit"},
        {"message shorter than its header",
         [](std::string& d, std::string&) { set_u32(d, f1 + sq::kMessageLength, 10); }, {"Two", "Three"},
         "message 1: its lengths do not fit"},
        {"control longer than the message",
         [](std::string& d, std::string&) { set_u32(d, f1 + sq::kControlLength, 5000); }, {"Two", "Three"},
         "message 1: its lengths do not fit"},
        {"index cut after the first record", [](std::string&, std::string& i) { i.resize(12); }, {"One"},
         "the index ends before message 2"},
        {"mark above the highest message",
         [](std::string& d, std::string&) { set_u32(d, sq::kHighWater, 7); }, {}, nullptr},
        {"index missing", nullptr, {}, "its index cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Together with the news flag this leaves the imports unscanned, so all three are waiting
        // for the export; otherwise the mark would already be past them.
        ctx->settings.flags.internotscanned = true;
        add_base(area_flag::kNews);
        for (const char* from : {"One", "Two", "Three"}) import(from, "Text\r");
        std::string d = sqd(), i = sqi();
        if (c.damage) {
            c.damage(d, i);
            ASSERT_TRUE(fs_write(base_path() + ".sqi", i));
        } else {
            ASSERT_TRUE(memory_->delete_file(base_path() + ".sqi"));
        }
        ASSERT_TRUE(fs_write(base_path() + ".sqd", d));
        std::vector<std::string> from;
        // The assignment sits inside the macro so that an exception fails this check by name, and
        // the names are still there for the comparison after it.
        ASSERT_NO_THROW(from = exported());
        EXPECT_EQ(from, c.exported);
        if (c.logged) {
            EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        }
    }
}

TEST_F(SquishTest, ATextLongerThanTheMessageBufferIsCutToIt) {
    ctx->settings.flags.internotscanned = true;
    add_base(area_flag::kNews);
    // Another program's message, longer than the buffer, with a NUL-less text.
    import("Long", std::string(kTextMaxChars + 100, 'a'));
    std::string d = sqd();
    // Takes the closing NUL off the end of the file. Both lengths below shrink by one to match, so
    // the text ends exactly where the frame does and its end can be found from the lengths alone.
    d.pop_back();
    for (std::size_t f : {sq::kFrameLength, sq::kMessageLength}) set_u32(d, 256 + f, u32(d, 256 + f) - 1);
    ASSERT_TRUE(fs_write(base_path() + ".sqd", d));
    import("Short", "Text\r");
    std::vector<std::string> texts;
    EXPECT_EQ(exported(&texts), (std::vector<std::string>{"Long", "Short"}));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(kTextMaxChars, 'a'));
    // The message after the cut one must come out whole: the next frame is not read from where the
    // cut stopped.
    EXPECT_EQ(texts[1], "Text\r");
    EXPECT_NE(log().find("message 1: text cut to " + std::to_string(kTextMaxChars) + " bytes"), std::string::npos)
        << log();
}

TEST_F(SquishTest, AnImportIntoADamagedBase) {
    // A header cut short: the base is made anew over it.
    add_base();
    // 40 bytes is less than the 256-byte base header, so there is no usable header to append
    // after.
    ASSERT_TRUE(fs_write(base_path() + ".sqd", std::string(40, 'x')));
    import("One", "Text\r");
    EXPECT_EQ(u32(sqd(), sq::kHighestMessage), 1u);
    EXPECT_EQ(u32(sqd(), 256 + sq::kFrameId), sq::kFrameIdValue);
    // Nothing of the old 40 bytes remains: base header, then 28 + 238 = 266 bytes of headers, then
    // "Text\r" with its NUL, 528 in all.
    EXPECT_EQ(sqd().size(), 256 + 266 + 6u);
    EXPECT_NE(log().find("header cut short, made a new base"), std::string::npos);

    // A last frame that is no frame of the file: the run ends before anything is written.
    driver->close(*ctx);  // as another program finds the base after the run
    std::string d = sqd();
    // An offset far beyond the end of the file. The import needs the last frame in order to link
    // the new one to it, so it cannot go on.
    set_u32(d, sq::kLastFrame, 0x7FFFFFF0u);
    ASSERT_TRUE(fs_write(base_path() + ".sqd", d));
    const std::string index = sqi();
    EXPECT_THROW(import("Two", "Text\r"), RunEnded);
    // Both files must be byte for byte as before: the frame chain is checked ahead of the first
    // write, so a failed import leaves no half-linked frame and no stray index record.
    EXPECT_EQ(sqd(), d);
    EXPECT_EQ(sqi(), index);
    EXPECT_NE(log().find("frame chain does not come back to the end"), std::string::npos) << log();
}

TEST_F(SquishTest, AnExistingBaseInCapitalsIsFoundAndAMissingOneStaysMissing) {
    add_base();
    // Exporting from a base that does not exist yields nothing and must not create its files; that
    // is left to the first import.
    EXPECT_TRUE(exported().empty());
    EXPECT_FALSE(memory_->contents(base_path() + ".sqd"));
    import("One", "Text\r");
    driver->close(*ctx);
    ASSERT_TRUE(memory_->rename_file(base_path() + ".sqd", base_path() + ".SQD"));
    ASSERT_TRUE(memory_->rename_file(base_path() + ".sqi", base_path() + ".SQI"));
    // A new driver, as in the next run, looks for its files afresh.
    driver = std::make_shared<SquishDriver>();
    import("Two", "Text\r");
    // Had the driver looked for the lower-case name alone, it would have started a second base
    // beside the old one and the numbering would have begun again at 1.
    EXPECT_FALSE(memory_->contents(base_path() + ".sqd"));
    EXPECT_EQ(u32(fs_read(base_path() + ".SQD"), sq::kHighestMessage), 2u);
    // Two records of 12 bytes show that the index in capitals was extended together with its data
    // file.
    EXPECT_EQ(fs_read(base_path() + ".SQI").size(), 24u);
}

}  // namespace
}  // namespace qir
