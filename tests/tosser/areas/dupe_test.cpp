#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "common/crc32.h"
#include "platform/paths.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/areas/dupe.h"
#include "tosser/core/journal.h"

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

TEST_F(CheckDupe, FilesMissingInsideAJournalledMessageAreMadeBesideItAndGetItsKeysAtTheCommit) {
    // On the disk a helper makes them while the message goes on; its keys wait in memory.
    add_dupe_area("THIRD", 3, path("third.dup"));
    add_dupe_area("LOST", 3, path("no/such/dir/lost.dup"));
    ctx->journal.open(share_open(*ctx, path("qir.jnl"), "w+b"));
    ctx->journal.begin();
    EXPECT_EQ(check("TEST", msgid(1)), 0);
    EXPECT_EQ(check("OTHER", msgid(1)), 0);
    EXPECT_EQ(check("TEST", msgid(1)), 1);  // among the keys that wait
    EXPECT_EQ(check("TEST", msgid(2)), 0);
    EXPECT_EQ(read_file(dupe_file), "");
    ctx->journal.commit(*ctx);
    EXPECT_EQ(keys_in_file(), (std::vector<DupeKey>{key(1), key(2)}));
    EXPECT_EQ(read_file(path("other.dup")).size(), 9u);
    // Each was recorded, before its keys went in, as appended to from its empty start.
    const std::string journal = ctx->journal.read_all();
    EXPECT_NE(journal.find("A 0 " + dupe_file + " "), std::string::npos) << journal;
    EXPECT_NE(journal.find("A 0 " + path("other.dup") + " "), std::string::npos) << journal;

    // A file another program made after the directory was read is not taken over blindly:
    // the run ends with nothing of the message in it (the next run stores the message).
    ASSERT_TRUE(ftn_test::write_file(path("third.dup"), "someone's"));
    ctx->journal.begin();
    EXPECT_EQ(check("THIRD", msgid(3)), 0);
    EXPECT_EQ(check("TEST", msgid(3)), 0);
    EXPECT_THROW(ctx->journal.commit(*ctx), RunEnded);
    EXPECT_EQ(read_file(path("third.dup")), "someone's");
    EXPECT_NE(log().find("Ending-Can't create dupe file!"), std::string::npos) << log();

    // One that cannot be made at all ends the run the same way.
    ctx->journal.begin();
    EXPECT_EQ(check("LOST", msgid(4)), 0);
    EXPECT_THROW(ctx->journal.commit(*ctx), RunEnded);
}

// Dupe files held open between messages, against files opened again for every message (what
// every change of area used to do): the same answers, and the same bytes once the run ends.
class KeptOpen : public ftn_test::TosserTest {
protected:
    KeptOpen() : TosserTest(ftn_test::Disk::memory) {}

    static constexpr int kAreas = 12;  // the last two name one file

    struct Case {
        const char* name;
        std::size_t handles;  // the process's handle budget
        std::uint32_t max;    // keys per dupe file
        bool later;           // fix_dupes_later
        std::uint32_t serials;  // MSGID serial numbers drawn from, all areas alike
    };

    static std::string msgid(int n) { return "\x01MSGID: 2:250/1 " + std::to_string(n) + "\r"; }
    static std::string entries(std::initializer_list<std::uint32_t> serials) {
        std::string out;
        for (std::uint32_t n : serials) {
            const DupeEntryBytes b = serialize_dupe_entry({1, 0x83338E83u, n});
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        return out;
    }

    // A run in its own directory, which starts with a damaged and an overlong dupe file.
    std::unique_ptr<RunContext> start(const Case& c, const std::string& root) {
        EXPECT_TRUE(fs().make_directories(root));
        EXPECT_TRUE(fs_write(root + "/a0.dup", "abcd"));
        EXPECT_TRUE(fs_write(root + "/a1.dup", entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) + "xy"));
        auto run = std::make_unique<RunContext>(screen, clock, fs());
        run->settings = ctx->settings;
        run->settings.logfile = root + "/qir.log";
        run->settings.flags.fix_dupes_later = c.later;
        for (int a = 0; a < kAreas; ++a) {
            const int file = a == kAreas - 1 ? a - 1 : a;
            run->tables.dupe_areas.push_back(
                {"AREA" + std::to_string(a), root + "/a" + std::to_string(file) + ".dup", c.max});
        }
        RunContext* r = run.get();
        run->shutdown.add(ShutdownStep::trim_dupes, "dupe files", [r] { trim_dupe_files(*r); });
        run->journal.open(share_open(*run, root + "/qir.jnl", "w+b"));
        return run;
    }
    static int journaled_check(RunContext& run, const std::string& tag, const std::string& text) {
        run.current.area_tag = tag;
        run.current.text = text;
        run.journal.begin();
        const int answer = check_dupe(run, nullptr);
        run.journal.commit(run);
        return answer;
    }
    static void finish(RunContext& run) {
        try {
            qir::end_run(run, "Normal");
        } catch (const RunEnded&) {
        }
    }
    // The dupe files, by name within the run's directory.
    std::map<std::string, std::string> dupe_files(const std::string& root) {
        std::map<std::string, std::string> out;
        for (const auto& [p, bytes] : memory_->files_under(root))
            if (p.ends_with(".dup")) out[p.substr(root.size())] = bytes;
        return out;
    }
};

// What a dupe file's keys are, told the plain way: all of the file when it is opened, and
// with every key added, the newest max_entries (when trimming as added) and the new one.
struct WindowModel {
    std::vector<DupeKey> keys;
    bool added = false;

    bool check(const DupeKey& k, std::uint32_t max, bool trim_now) {
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) return true;
        if (trim_now && keys.size() >= max) keys.erase(keys.begin(), keys.end() - max);
        keys.push_back(k);
        added = true;
        return false;
    }
    std::string bytes() const {
        std::string out;
        for (const DupeKey& k : keys) {
            const DupeEntryBytes b = serialize_dupe_entry(k);
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        return out;
    }
};

TEST_F(KeptOpen, ManyAreasAndFewHandlesGiveTheAnswersAndBytesOfFilesReopenedPerMessage) {
    const Case cases[] = {
        {"one file open, trimmed to 3", 65, 3, false, 40},
        {"three open, trimmed to 5", 68, 5, false, 60},
        {"all open, trimmed to 40, rewritten as they go", 1024, 40, false, 200},
        {"one open, trimmed at the end", 65, 6, true, 40},
        {"all open, trimmed at the end", 1024, 10, true, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faults().set_handle_budget(c.handles);
        const std::string ref_root = path(std::string("ref-") + c.name), kept_root = path(std::string("kept-") + c.name);
        auto ref = start(c, ref_root);
        auto kept = start(c, kept_root);
        std::map<std::string, WindowModel> model;
        for (std::uint32_t n = 1; n <= 10; ++n) model["/a1.dup"].keys.push_back({1, 0x83338E83u, n});
        std::mt19937 rng(13);
        int dupes = 0, added = 0;
        for (int i = 0; i < 4000; ++i) {
            const int a = int(rng() % (kAreas + 1));
            std::string tag = a == kAreas ? "NODUPE" : "AREA" + std::to_string(a);
            if (rng() % 4 == 0) tag[0] = 'a';  // tags compare case-blind
            const std::string text = rng() % 8 == 0 ? "No MSGID " + std::to_string(rng() % 30) + "\r"
                                                    : msgid(int(rng() % c.serials));
            const int got = journaled_check(*ref, tag, text);
            ref->open_dupe.close(*ref);
            ASSERT_EQ(journaled_check(*kept, tag, text), got) << "message " << i;
            EXPECT_LE(kept->open_dupe.open_count(), c.handles > 64 ? std::max<std::size_t>((c.handles - 64) / 4 * 3, 1) : 1);
            if (a == kAreas) {
                EXPECT_EQ(got, 0);
                continue;
            }
            const std::string name = "/a" + std::to_string(a == kAreas - 1 ? a - 1 : a) + ".dup";
            WindowModel& m = model[name];
            EXPECT_EQ(got, m.check(dupe_key(kept->current), c.max, !c.later)) << "message " << i;
            const DupeArea* area = kept->open_dupe.find_area(*kept, tag);
            ASSERT_TRUE(area);
            EXPECT_EQ(kept->open_dupe.file_of(*kept, *area).size(), m.keys.size()) << "message " << i;
            (got ? dupes : added) += 1;
            const std::string ref_bytes = fs_read(ref_root + name), kept_bytes = fs_read(kept_root + name);
            if (m.added) {
                ASSERT_EQ(ref_bytes, m.bytes()) << "message " << i;
            }
            // The keys that count stand at the end of the kept file, and the keys dropped
            // in front of them are written out before they outnumber them.
            ASSERT_TRUE(kept_bytes.ends_with(ref_bytes)) << "message " << i;
            if (!c.later) {
                EXPECT_LE(kept_bytes.size(), 9 * (c.max + 1 + std::max<std::size_t>(c.max + 1, 256)) + 8);
            }
        }
        EXPECT_GT(dupes, 100);
        EXPECT_GT(added, 100);
        finish(*ref);
        finish(*kept);
        EXPECT_EQ(dupe_files(kept_root), dupe_files(ref_root));
        EXPECT_EQ(dupe_files(kept_root).size(), std::size_t(kAreas - 1));
    }
}

TEST_F(KeptOpen, AMessageLeftUnfinishedIsTakenOffAFileHeldOpenSinceEarlierMessages) {
    // Killed in the message after `done` others: the last one rewrites the file before its
    // key goes on (the dropped keys have come to outnumber those kept).
    for (const int done : {8, 259}) {
        SCOPED_TRACE(done);
        const Case c{"", 1024, 3, false, 0};
        const std::string root = path("unfinished-" + std::to_string(done));
        auto run = start(c, root);
        for (int n = 1; n <= done; ++n) {
            ASSERT_EQ(journaled_check(*run, "AREA2", msgid(n)), 0);
            ASSERT_EQ(journaled_check(*run, "AREA3", msgid(n)), 0);
        }
        const std::string before = fs_read(root + "/a2.dup");
        run->current.area_tag = "AREA2";
        run->current.text = msgid(done + 1);
        run->journal.begin();
        ASSERT_EQ(check_dupe(*run, nullptr), 0);
        run.reset();  // killed: nothing closed or committed

        auto next = start(c, root + "/next");
        const std::optional<JournalState> st = parse_journal(fs_read(root + "/qir.jnl"));
        ASSERT_TRUE(st);
        ASSERT_TRUE(undo_changes(*next, st->unfinished, [](const std::string&) { return true; }));
        const std::string after = fs_read(root + "/a2.dup");
        EXPECT_TRUE(before.ends_with(after));
        EXPECT_GE(after.size(), 9u * c.max);
        next->tables.dupe_areas[2].file_name = root + "/a2.dup";
        EXPECT_EQ(journaled_check(*next, "AREA2", msgid(done + 1)), 0);
        EXPECT_EQ(journaled_check(*next, "AREA2", msgid(done)), 1);
    }
}

TEST_F(KeptOpen, ADeferredTrimLeavesTheUnfinishedMessagesKeyForItsUndo) {
    const Case c{"", 1024, 3, true, 0};
    const std::string root = path("deferred");
    auto run = start(c, root);
    for (int n = 1; n <= 5; ++n) ASSERT_EQ(journaled_check(*run, "AREA2", msgid(n)), 0);
    run->current.area_tag = "AREA2";
    run->current.text = msgid(6);
    run->journal.begin();
    ASSERT_EQ(check_dupe(*run, nullptr), 0);
    finish(*run);  // a write of the message failed after its key went on
    run.reset();

    const std::optional<JournalState> st = parse_journal(fs_read(root + "/qir.jnl"));
    ASSERT_TRUE(st);
    auto next = start(c, root + "/next");
    next->tables.dupe_areas[2].file_name = root + "/a2.dup";
    ASSERT_TRUE(undo_changes(*next, st->unfinished, [](const std::string&) { return true; }));
    // Read again from its packet, the message is stored, not taken for a dupe of itself.
    EXPECT_EQ(journaled_check(*next, "AREA2", msgid(6)), 0);
    EXPECT_EQ(journaled_check(*next, "AREA2", msgid(5)), 1);
}

TEST_F(KeptOpen, AreasNamingOneFileInOtherWordsShareIt) {
    auto run = start({"", 1024, 30, false, 0}, path("alias"));
    run->tables.dupe_areas[5].file_name = path("alias/x.dup");
    run->tables.dupe_areas[6].file_name = path("alias/./sub/../X.DUP");
    ASSERT_TRUE(fs().make_directory(path("alias/sub")));
    EXPECT_EQ(journaled_check(*run, "AREA5", msgid(1)), 0);
    EXPECT_EQ(journaled_check(*run, "AREA6", msgid(1)), 1);
    EXPECT_EQ(journaled_check(*run, "AREA6", msgid(2)), 0);
    EXPECT_EQ(journaled_check(*run, "AREA5", msgid(2)), 1);
    finish(*run);
    EXPECT_EQ(fs_read(path("alias/x.dup")), entries({1, 2}));
}

TEST_F(KeptOpen, APartialEntryIsToldEachTimeItsAreaComesBackUntilAKeyIsWrittenOverIt) {
    // a1.dup holds serials 1 to 10 and a piece of an entry.
    const struct {
        const char* tag;
        int n;
        int answer;
    } messages[] = {
        {"AREA1", 3, 1}, {"AREA1", 4, 1}, {"AREA5", 3, 0}, {"AREA1", 5, 1}, {"AREA5", 4, 0},
        {"AREA1", 20, 0}, {"AREA5", 5, 0}, {"AREA1", 6, 1}, {"AREA1", 20, 1},
    };
    auto run = start({"", 1024, 30, false, 0}, path("told"));
    for (const auto& m : messages) EXPECT_EQ(journaled_check(*run, m.tag, msgid(m.n)), m.answer) << m.n;
    finish(*run);
    const std::string log = fs_read(path("told/qir.log"));
    std::size_t told = 0;
    for (std::size_t at = 0; (at = log.find("a1.dup ends in a partial entry", at)) != std::string::npos; ++at) ++told;
    EXPECT_EQ(told, 3u) << log;
    EXPECT_EQ(fs_read(path("told/a1.dup")), entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x20}));
}

}  // namespace
}  // namespace qir
