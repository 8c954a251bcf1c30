#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/areas/dupe.h"
#include "tosser/bases/msg_base.h"
#include "tosser/bases/new_file_writer.h"
#include "tosser/core/journal.h"
#include "tosser/core/shared_access.h"

namespace qir {
namespace {

class MsgBase : public ftn_test::TosserTest {
protected:
    explicit MsgBase(ftn_test::Disk disk = ftn_test::Disk::memory) : TosserTest(disk) {}

    void SetUp() override {
        TosserTest::SetUp();
        driver = std::make_shared<MsgBaseDriver>();
        qir::install_driver(*ctx, area_type::kStoredMsg, driver);
        CurrentMessage& m = ctx->current;
        m.from_name = m.header.hdr_from = "Peer Sysop";
        m.to_name = m.header.hdr_to = "All";
        m.subject = std::string(71, 's');
        m.header.date_text = "23 Dec 26  01:30:18";
        set_orig_address(m.header, {2, 250, 2, 3});
        set_dest_address(m.header, {1, 100, 5, 4});
        m.header.attributes = 0x0101;
        m.header.cost = 9;
        m.header.times_read = 5;  // the file always says 0
        m.text = "Hello\r";
    }
    // Imports into the area with this tag, as the dispatcher does.
    void import(const std::string& tag) {
        for (AreaRecord* a = first_area(*ctx); a; a = next_area(*ctx)) {
            if (a->tag != tag) continue;
            ctx->current.current_area = a;
            driver->import_message(*ctx);
            return;
        }
        FAIL() << "no area " << tag;
    }
    std::vector<std::string> files(const std::string& sub) const {
        std::vector<std::string> out;
        for (const auto& e : fs().find_files(path(sub), "*.*")) out.push_back(e.name);
        return out;
    }
    std::shared_ptr<MsgBaseDriver> driver;
};

// Names in another letter case on the disk are the disk's to show.
class MsgBaseOnDisk : public MsgBase {
protected:
    MsgBaseOnDisk() : MsgBase(ftn_test::Disk::real) {}
};

TEST_F(MsgBase, HighestNumberReadsTheLeadingDigitsOfEveryName) {
    fs().make_directories(path("h"));
    EXPECT_EQ(highest_message_number(fs(), path("h")), 0u);
    EXPECT_EQ(highest_message_number(fs(), path("missing")), 0u);
    for (const char* n : {"2.MSG", "17.msg", "9x.MSG", "abc.MSG", "100.TXT", "4294967295.MSG"})
        fs_write(platform::join_path(path("h"), n), "");
    EXPECT_EQ(highest_message_number(fs(), path("h")), 4294967295u);
}

TEST_F(MsgBase, NumberingStartsAfterTheHighestAndNeverBelowThree) {
    struct Case {
        std::vector<const char*> existing;
        std::vector<std::string> after;  // the directory after two imports
    } cases[] = {
        {{}, {"3.msg", "4.msg"}},
        {{"1.MSG"}, {"1.MSG", "3.msg", "4.msg"}},
        {{"2.MSG", "17.MSG"}, {"17.MSG", "18.msg", "19.msg", "2.MSG"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = "area" + std::to_string(n++);
        add_area(dir, area_type::kStoredMsg, path(dir));
        fs().make_directories(path(dir));
        for (const char* e : c.existing) fs_write(platform::join_path(path(dir), e), "old");
        import(dir);
        import(dir);
        EXPECT_EQ(files(dir), c.after) << dir;
    }
}

TEST_F(MsgBase, WritesTheHeaderFieldByFieldAndTheTextWithItsNul) {
    add_area("A", area_type::kStoredMsg, path("a/b"));  // the directory is made on demand
    import("A");
    ftn::StoredMessageHeader s;
    s.from = "Peer Sysop";
    s.to = "All";
    s.subject = std::string(71, 's');
    s.date = "23 Dec 26  01:30:18";
    s.orig_zone = 2, s.orig_net = 250, s.orig_node = 2, s.orig_point = 3;
    s.dest_zone = 1, s.dest_net = 100, s.dest_node = 5, s.dest_point = 4;
    s.cost = 9;
    s.attributes = 0x0109;
    const ftn::StoredMessageBytes h = ftn::serialize_stored_header(s);
    EXPECT_EQ(fs_read(path("a/b/3.msg")), std::string(h.begin(), h.end()) + "Hello\r" + '\0');
    EXPECT_EQ(screen.row_text(6, 49, 53), "   3*");
}

TEST_F(MsgBase, SentStaysClearOnlyForNotScannedNewsAndQwkAreas) {
    struct Case {
        std::uint8_t flags;
        bool internotscanned, qwknotscanned;
        bool sent;
    } cases[] = {
        {area_flag::kNews, true, false, false},
        {area_flag::kNews, false, true, true},
        {area_flag::kQwk, false, true, false},
        {area_flag::kQwk, true, false, true},
        {0, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = "N" + std::to_string(n++);
        add_area(tag, area_type::kStoredMsg, path(tag), nullptr, c.flags, tag);
        ctx->settings.flags.internotscanned = c.internotscanned;
        ctx->settings.flags.qwknotscanned = c.qwknotscanned;
        import(tag);
        const std::string bytes = fs_read(path(tag + "/3.msg"));
        const auto h = ftn::parse_stored_header({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_EQ((h.attributes & ftn::stored_msg::kAttrSent) != 0, c.sent) << tag;
        EXPECT_EQ(h.attributes & 0x0101, 0x0101) << tag;
    }
}

TEST_F(MsgBase, EachAreaGoesOnFromWhereItStopped) {
    add_area("A", area_type::kStoredMsg, path("a"));
    add_area("B", area_type::kStoredMsg, path("b"));
    import("A");
    import("B");
    // A file written by another program meanwhile makes the scan start again for A,
    // but the counter the area keeps is what numbers the next file.
    fs_write(path("a/90.msg"), "other");
    import("A");
    import("B");
    EXPECT_EQ(files("a"), (std::vector<std::string>{"3.msg", "4.msg", "90.msg"}));
    EXPECT_EQ(files("b"), (std::vector<std::string>{"3.msg", "4.msg"}));
}

TEST_F(MsgBase, AMessageFileThatAppearedMeanwhileIsNotWrittenOver) {
    // Whatever another program made under the next number, even a file it has not filled
    // yet, is passed by: a new file is made only where there is none. A name in capitals
    // is looked for where such a program has written before (its 1.MSG here).
    for (const char* name : {"4.MSG", "4.msg", "4.msg empty"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        fs().make_directories(path("a"));
        fs_write(path("a/1.MSG"), "the board's first");
        add_area("A", area_type::kStoredMsg, path("a"));
        import("A");
        const std::string theirs = std::string(name).ends_with("empty") ? "" : "written by the BBS";
        fs_write(path("a/" + std::string(name).substr(0, 5)), theirs);
        ctx->current.text = "Second\r";
        import("A");
        EXPECT_EQ(fs_read(path("a/" + std::string(name).substr(0, 5))), theirs);
        const std::string fifth = fs_read(path("a/5.msg"));
        ASSERT_GT(fifth.size(), 190u);
        EXPECT_EQ(fifth.substr(190), std::string("Second\r") + '\0');
    }
}

TEST_F(MsgBase, AMessageWhoseWriteIsCutShortEndsTheRun) {
    // Going on would count a message as stored that is not whole on the disk, and the
    // inbound packet would be deleted with it; the next run undoes and stores it again.
    add_area("A", area_type::kStoredMsg, path("a"));
    faults().cut_write(1, 100);  // the first write is the message file's
    int code = 0;
    try {
        import("A");
    } catch (const RunEnded& e) {
        code = e.exit_code;
    }
    EXPECT_EQ(code, kExitEndedOnError);
    EXPECT_NE(log().find("Unable to write " + path("a/3.msg")), std::string::npos) << log();
    EXPECT_NE(log().find("Ending-Can't write " + path("a/3.msg")), std::string::npos) << log();
}

TEST_F(MsgBaseOnDisk, AnAreaDirectoryRemovedDuringTheRunIsMadeAgainOrEndsTheRunClearly) {
    // The directory is looked up once a run: what happens to it later must still show.
    struct Case {
        const char* name;
        bool file_in_its_place;
    } cases[] = {{"removed", false}, {"a file in its place", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        add_area("A", area_type::kStoredMsg, path("a"));
        add_area("B", area_type::kStoredMsg, path("b"));
        import("A");
        import("B");
        std::filesystem::remove_all(path("a"));
        if (c.file_in_its_place) fs_write(path("a"), "not a directory");
        int code = 0;
        try {
            import("A");
        } catch (const RunEnded& e) {
            code = e.exit_code;
        }
        if (c.file_in_its_place) {
            EXPECT_EQ(code, kExitEndedOnError);
            EXPECT_NE(log().find("Ending-Can't create " + path("a/4.msg")), std::string::npos) << log();
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(files("a"), std::vector<std::string>{"4.msg"});
        }
        EXPECT_EQ(files("b"), std::vector<std::string>{"3.msg"});
    }
}

TEST_F(MsgBaseOnDisk, AnAreaDirectoryNamedInAnotherCaseIsTheOneWrittenTo) {
    fs().make_directories(path("area/FIDO"));
    fs_write(path("area/FIDO/7.MSG"), "old");
    add_area("A", area_type::kStoredMsg, path("Area/fido"));
    import("A");
    EXPECT_EQ(files("area/FIDO"), (std::vector<std::string>{"7.MSG", "8.msg"}));
    // No second directory in the configured case was made beside it.
    EXPECT_FALSE(fs().exact_entry_exists(path("Area")));
}

// Inside a journalled group the files are made by a helper thread on the real disk, and the
// group's record waits for them (settled at the latest by the next change or group).
TEST_F(MsgBaseOnDisk, FilesOfAGroupAreMadeBeforeItsRecordAndNoneIsWrittenOver) {
    ctx->journal.open(share_open(*ctx, path("qir.jnl"), "w+b"));
    ASSERT_TRUE(ctx->journal.is_open());
    add_area("A", area_type::kStoredMsg, path("a"));
    add_area("B", area_type::kStoredMsg, path("b"));
    auto group = [this](std::initializer_list<std::pair<const char*, const char*>> messages) {
        std::uint32_t offset = 0;
        for (const auto& [tag, text] : messages) {
            ctx->journal.begin();
            ctx->current.text = text;
            import(tag);
            ctx->journal.done_in_group(*ctx, offset += 100);
        }
        ctx->journal.end_group(*ctx);
        ctx->journal.settle(*ctx);
        const std::optional<JournalState> recorded = parse_journal(fs_read(path("qir.jnl")));
        ASSERT_TRUE(recorded);
        EXPECT_TRUE(recorded->unfinished.empty());  // its record is there
    };
    group({{"A", "a1\r"}, {"B", "b1\r"}, {"A", "a2\r"}});
    EXPECT_EQ(files("a"), (std::vector<std::string>{"3.msg", "4.msg"}));
    EXPECT_EQ(files("b"), (std::vector<std::string>{"3.msg"}));
    EXPECT_EQ(fs_read(path("a/4.msg")).substr(190), std::string("a2\r") + '\0');

    // Another program writes the number the next message of A is given: the helper finds
    // it taken, and the message gets the next free number once the others are made.
    fs_write(path("a/5.msg"), "written by the BBS");
    group({{"A", "a3\r"}, {"A", "a4\r"}, {"B", "b2\r"}});
    EXPECT_EQ(fs_read(path("a/5.msg")), "written by the BBS");
    std::multiset<std::string> texts;
    for (const std::string& name : files("a"))
        if (name != "5.msg") texts.insert(fs_read(path("a/" + name)).substr(190));
    EXPECT_EQ(texts, (std::multiset<std::string>{std::string("a1\r") + '\0', std::string("a2\r") + '\0',
                                                 std::string("a3\r") + '\0', std::string("a4\r") + '\0'}));
    EXPECT_EQ(files("a").size(), 5u);
    EXPECT_EQ(files("b"), (std::vector<std::string>{"3.msg", "4.msg"}));
    // The journal does not name their file as one of the run's to undo.
    const std::optional<JournalState> st = parse_journal(fs_read(path("qir.jnl")));
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->unfinished.empty());
    EXPECT_NE(fs_read(path("qir.jnl")).find("N " + path("a/5.msg")), std::string::npos);

    // A directory removed meanwhile is made again, as for the area's first message.
    std::filesystem::remove_all(path("b"));
    group({{"B", "b3\r"}});
    ASSERT_EQ(files("b").size(), 1u);
    EXPECT_EQ(fs_read(path("b/" + files("b")[0])).substr(190), std::string("b3\r") + '\0');
}

TEST_F(MsgBaseOnDisk, DupeKeysReachTheirFilesWithTheirGroupWrittenByTheHelpersOrTheRun) {
    // Keys of files already open go along with the messages' new files to the helpers;
    // those of a file made during the group, and of areas whose base has no helper, are
    // written when the group ends. Either way every key is there when it is done.
    ctx->journal.open(share_open(*ctx, path("qir.jnl"), "w+b"));
    add_area("A", area_type::kStoredMsg, path("a"));
    add_area("B", area_type::kStoredMsg, path("b"));
    add_dupe_area("A", 100, path("a.dup"));
    add_dupe_area("B", 100, path("b.dup"));
    ASSERT_TRUE(fs_write(path("a.dup"), ""));  // b.dup is made in the first group
    std::map<std::string, std::string> expected;
    int serial = 0;
    auto group = [&](std::initializer_list<const char*> tags) {
        std::uint32_t offset = 0;
        for (const char* tag : tags) {
            ctx->journal.begin();
            ctx->current.area_tag = tag;
            ctx->current.text = "\x01MSGID: 2:250/2 " + std::to_string(++serial) + "\rHi\r";
            ASSERT_EQ(check_dupe(*ctx, nullptr), 0);
            const DupeEntryBytes key = serialize_dupe_entry(dupe_key(ctx->current));
            expected[tag].append(reinterpret_cast<const char*>(key.data()), key.size());
            import(tag);
            ctx->journal.done_in_group(*ctx, offset += 100);
        }
        ctx->journal.end_group(*ctx);
        ctx->journal.settle(*ctx);
        EXPECT_EQ(fs_read(path("a.dup")), expected["A"]);
        EXPECT_EQ(fs_read(path("b.dup")), expected["B"]);
    };
    group({"A", "B", "A", "A", "B"});
    group({"B", "A", "B", "B", "A"});
    EXPECT_EQ(files("a").size(), 5u);
    EXPECT_EQ(files("b").size(), 5u);
}

TEST_F(MsgBaseOnDisk, AreasReadAheadGoOnFromTheHighestNumberEachHeldAtItsFirstMessage) {
    // With many areas a helper reads their directories before the first packet; whether an
    // area's reading came from it or from the area's first message, the numbers are the same.
    constexpr int kAreas = 40;
    for (int i = 0; i < kAreas; ++i) {
        const std::string dir = "d" + std::to_string(i);
        add_area("A" + std::to_string(i), area_type::kStoredMsg, path(dir));
        if (i == 6) continue;  // made at its first message
        ASSERT_TRUE(fs().make_directories(path(dir)));
        ASSERT_TRUE(fs_write(path(dir + (i == 5 ? "/12.MSG" : "/" + std::to_string(10 + i) + ".msg")), "old"));
    }
    before_toss(*ctx);
    for (int i = kAreas - 1; i >= 0; --i) import("A" + std::to_string(i));
    driver->close(*ctx);
    for (int i = 0; i < kAreas; ++i) {
        const std::string dir = "d" + std::to_string(i);
        const std::string made = i == 6 ? "3.msg" : i == 5 ? "13.msg" : std::to_string(11 + i) + ".msg";
        EXPECT_EQ(fs_read(path(dir + "/" + made)).substr(190), std::string("Hello\r") + '\0') << dir;
        EXPECT_EQ(files(dir).size(), i == 6 ? 1u : 2u) << dir;
    }
}

// A handle whose writes all fail, for the writes taken along.
class FailingHandle : public platform::FileHandle {
public:
    long long read_at(void*, std::size_t, std::int64_t) override { return -1; }
    long long write_at(const void*, std::size_t, std::int64_t) override { return -1; }
    std::int64_t size() override { return 0; }
    bool truncate(std::int64_t) override { return false; }
    bool close() override { return true; }
};

TEST_F(MsgBaseOnDisk, AWriteTakenAlongThatFailsIsToldAndItsFileIsNotMade) {
    auto good = fs().share_open(path("good.dup"), "w+b");
    ASSERT_TRUE(good);
    FailingHandle bad;
    NewFileWriter writer(fs(), 2);
    writer.write({path("1.msg"), "one", "a", 1, {{good->raw_handle(), 3, "key", "dupe file", path("good.dup")}}});
    writer.write({path("2.msg"), "two", "a", 2, {{&bad, 0, "key", "dupe file", path("bad.dup")}}});
    writer.write({path("3.msg"), std::string(4000, 'x'), "b", 3, {}});
    const std::vector<NewFileWriter::Failed> failed = writer.wait();
    ASSERT_EQ(failed.size(), 1u);
    ASSERT_TRUE(failed[0].along);
    EXPECT_EQ(failed[0].along->path, path("bad.dup"));
    EXPECT_EQ(failed[0].file.path, path("2.msg"));
    EXPECT_EQ(fs_read(path("1.msg")), "one");
    EXPECT_FALSE(fs().file_exists(path("2.msg")));
    good.reset();
    EXPECT_EQ(fs_read(path("good.dup")), std::string(3, '\0') + "key");
    // The bytes of the file written come back for the next one, empty; a failed file's
    // stay with it to be written again.
    const std::string first = writer.spare_bytes(), second = writer.spare_bytes();
    EXPECT_TRUE(first.empty() && second.empty());
    EXPECT_GE(std::max(first.capacity(), second.capacity()), 4000u);
    EXPECT_EQ(failed[0].file.bytes, "two");
    EXPECT_EQ(writer.spare_bytes().capacity(), std::string().capacity());
}

TEST_F(MsgBaseOnDisk, TheFilesOfOneOwnerAreMadeInTheOrderHandedOverWhicheverHelpersAreFree) {
    // Each owner's two files have one name: made out of order, the second would take it.
    // The first helper is held up by a large file, the others are free when the second
    // files come.
    NewFileWriter writer(fs(), 4);
    const std::string large(16 << 20, '1');
    writer.write({path("a.msg"), large, "a", 1, {}});
    writer.write({path("b.msg"), "1", "b", 1, {}});
    writer.write({path("c.msg"), "1", "c", 1, {}});
    for (const char* owner : {"a", "b", "c"})
        writer.write({path(std::string(owner) + ".msg"), "2", owner, 2, {}});
    const std::vector<NewFileWriter::Failed> failed = writer.wait();
    ASSERT_EQ(failed.size(), 3u);
    for (std::size_t i = 0; i < failed.size(); ++i) {
        EXPECT_EQ(failed[i].file.owner, std::string(1, char('a' + i)));
        EXPECT_EQ(failed[i].file.bytes, "2");
        EXPECT_EQ(failed[i].error, platform::OpenError::exists);
    }
    EXPECT_TRUE(fs_read(path("a.msg")) == large);
    EXPECT_EQ(fs_read(path("b.msg")), "1");
    EXPECT_EQ(fs_read(path("c.msg")), "1");
}

}  // namespace
}  // namespace qir
