#include <gtest/gtest.h>

#include "common/crc32.h"
#include "platform/paths.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/areas/dupe.h"

namespace qir {
namespace {

using ftn_test::read_file;

TEST(DupeKey, MsgidKeyIsTheCrcOfTheOriginAndTheSerial) {
    CurrentMessage m;
    m.text = "\x01MSGID: 2:250/1 1a2b3c4d\rHello\r";
    const DupeKey k = dupe_key(m);
    EXPECT_EQ(k, (DupeKey{1, 0x83338E83u, 0x1A2B3C4Du}));
    const DupeEntryBytes b = serialize_dupe_entry(k);
    const DupeEntryBytes want = {1, 0x83, 0x8E, 0x33, 0x83, 0x4D, 0x3C, 0x2B, 0x1A};
    EXPECT_EQ(b, want);
    EXPECT_EQ(parse_dupe_entry(b), k);
}

TEST(DupeKey, MsgidIsFoundAnywhereAndReadLeniently) {
    struct Case {
        const char* text;
        const char* origin;
        std::uint32_t serial;
    } cases[] = {
        {"Body\r\x01MSGID:   2:250/1   1A2B3C4D\r", "2:250/1", 0x1A2B3C4D},
        {"\x01MSGID: 2:250/1 12zz\r", "2:250/1", 0x12},          // stops at a non-hex digit
        {"\x01MSGID: 2:250/1@fidonet\r", "2:250/1@fidonet\r", 0},  // no blank: to the end
        {"\x01MSGID:", "", 0},
    };
    for (const Case& c : cases) {
        CurrentMessage m;
        m.text = c.text;
        EXPECT_EQ(dupe_key(m), (DupeKey{1, ftn::crc32(c.origin), c.serial})) << c.text;
    }
}

TEST(DupeKey, WithoutMsgidEveryHeaderByteCounts) {
    CurrentMessage m;
    m.text = "No msgid here\r";
    m.header.date_text = "01 Jan 94  00:00:00";
    const MessageHeaderBytes hb = serialize_message_header(m.header);
    const DupeKey k = dupe_key(m);
    EXPECT_EQ(k, (DupeKey{0, ftn::crc32(hb.data(), hb.size()), ftn::crc32(m.text)}));
    // The same message imported on another day is another message.
    m.header.arrival_date[2] = 2;
    EXPECT_NE(dupe_key(m).first, k.first);
    EXPECT_EQ(dupe_key(m).second, k.second);
}

class CheckDupe : public ftn_test::TosserTest {
protected:
    void SetUp() override {
        TosserTest::SetUp();
        dupe_file = path("test.dup");
        add_dupe_area("TEST", 3, dupe_file);
        add_dupe_area("OTHER", 3, path("other.dup"));
    }
    int check(const std::string& tag, const std::string& text) {
        ctx->current.area_tag = tag;
        ctx->current.text = text;
        return check_dupe(*ctx, copy_counter);
    }
    static void copy_counter(RunContext& ctx, std::string_view ext, std::string_view reason) {
        copies.push_back(std::string(ext) + ":" + std::string(reason));
        ++ctx.counters.bad_msgs;
    }
    std::vector<DupeKey> keys_in_file() {
        std::vector<DupeKey> keys;
        const std::string bytes = read_file(dupe_file);
        for (std::size_t i = 0; i + 9 <= bytes.size(); i += 9)
            keys.push_back(parse_dupe_entry(
                {reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, 9}));
        EXPECT_EQ(bytes.size() % 9, 0u);
        return keys;
    }
    static std::string msgid(int n) { return "\x01MSGID: 2:250/1 " + std::to_string(n) + "\r"; }
    static DupeKey key(int n) { return {1, 0x83338E83u, std::uint32_t(std::stoul(std::to_string(n), nullptr, 16))}; }

    std::string dupe_file;
    static inline std::vector<std::string> copies;
};

TEST_F(CheckDupe, SecondArrivalIsCountedCopiedAndRefused) {
    copies.clear();
    EXPECT_EQ(check("TEST", "\x01MSGID: 2:250/1 1a2b3c4d\r"), 0);
    EXPECT_EQ(check("test", "\x01MSGID: 2:250/1 1a2b3c4d\r"), 1);  // tags compare case-blind
    EXPECT_EQ(ctx->counters.dupe_msgs, 1u);
    EXPECT_EQ(copies, std::vector<std::string>{"dkt:Message is a dupe"});
    EXPECT_EQ(keys_in_file(), std::vector<DupeKey>{(DupeKey{1, 0x83338E83u, 0x1A2B3C4Du})});

    ctx->settings.flags.no_dupemail = true;
    EXPECT_EQ(check("TEST", "\x01MSGID: 2:250/1 1a2b3c4d\r"), 1);
    EXPECT_EQ(ctx->counters.dupe_msgs, 2u);
    EXPECT_EQ(copies.size(), 1u);
}

TEST_F(CheckDupe, AreasKeepTheirOwnFilesAndAreasWithoutOneAreNeverLookedUp) {
    EXPECT_EQ(check("TEST", msgid(1)), 0);
    EXPECT_EQ(check("OTHER", msgid(1)), 0);
    EXPECT_EQ(check("TEST", msgid(1)), 1);  // the file is opened again and still holds it
    EXPECT_EQ(check("NODUPE", msgid(1)), 0);
    EXPECT_EQ(check("NODUPE", msgid(1)), 0);
    EXPECT_EQ(read_file(path("other.dup")).size(), 9u);
    EXPECT_EQ(keys_in_file().size(), 1u);
}

TEST_F(CheckDupe, TrimmingAsAddedKeepsTheNewestMaxPlusOne) {
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(check("TEST", msgid(n)), 0);
    // Keys are appended as they come (an interrupted run can undo an append); what the
    // trim drops leaves the file when it is closed.
    ctx->open_dupe.close(*ctx);
    EXPECT_EQ(keys_in_file(), (std::vector<DupeKey>{key(3), key(4), key(5), key(6)}));
    // Message 2 has been trimmed away, 3 is still known.
    EXPECT_EQ(check("TEST", msgid(2)), 0);
    EXPECT_EQ(check("TEST", msgid(4)), 1);
}

TEST_F(CheckDupe, DeferredTrimmingGrowsThenCutsToMaxAtShutdown) {
    ctx->settings.flags.fix_dupes_later = true;
    ctx->shutdown.add(ShutdownStep::trim_dupes, "dupe files", [this] { trim_dupe_files(*ctx); });
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(check("TEST", msgid(n)), 0);
    EXPECT_EQ(keys_in_file().size(), 6u);
    EXPECT_EQ(end_run(), 10);
    EXPECT_EQ(keys_in_file(), (std::vector<DupeKey>{key(4), key(5), key(6)}));
    EXPECT_FALSE(platform::file_exists(path("temp.tmp")));
    EXPECT_NE(screen.row_text(3).find("Packing TEST"), std::string::npos);
}

TEST_F(CheckDupe, ATrimWaitsForItsNewFileOnlyWhileRetriesAreLeft) {
    ctx->settings.flags.fix_dupes_later = true;
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(check("TEST", msgid(n)), 0);
    auto held = platform::share_open(path("temp.tmp"), "r+b");
    ASSERT_TRUE(held);
    ctx->settings.shareretries = 2;
    const std::time_t before = clock.now();
    trim_dupe_files(*ctx);
    // The count goes on from the dupe file's own open (no retry there), and a retry is
    // made while it is below shareretries: three tries, two waits.
    EXPECT_EQ(clock.now() - before, 2);
    std::string shown;
    for (int row = 1; row <= platform::TextScreen::kRows; ++row) shown += screen.row_text(row);
    EXPECT_NE(shown.find("newfile problemnewfile problem"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("newfile problemnewfile problemnewfile problem"), std::string::npos);
    EXPECT_EQ(keys_in_file().size(), 6u);
}

TEST_F(CheckDupe, DamagedOrOverlongFilesAreMadeWholeAgain) {
    // Five entries from an earlier run with a larger maximum, then half an entry.
    std::string old;
    for (int n = 11; n <= 15; ++n) {
        const DupeEntryBytes b = serialize_dupe_entry(key(n));
        old.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    old += "abcd";
    ASSERT_TRUE(ftn_test::write_file(dupe_file, old));
    EXPECT_EQ(check("TEST", msgid(15)), 1);
    EXPECT_EQ(check("TEST", msgid(16)), 0);
    ctx->open_dupe.close(*ctx);
    EXPECT_EQ(keys_in_file(), (std::vector<DupeKey>{key(13), key(14), key(15), key(16)}));
    EXPECT_NE(log().find("partial entry"), std::string::npos);
}

TEST_F(CheckDupe, AFileThatCannotBeCreatedEndsTheRun) {
    ctx->tables.dupe_areas[0].file_name = path("no/such/dir/test.dup");
    ctx->current.area_tag = "TEST";
    ctx->current.text = "x";
    EXPECT_THROW(check_dupe(*ctx, nullptr), RunEnded);
    EXPECT_NE(log().find("Ending-Can't create dupe file!"), std::string::npos);
}

}  // namespace
}  // namespace qir
