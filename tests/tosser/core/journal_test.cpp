// A group whose files helpers are still making: its record waits while the run reads on,
// and the journal on the disk stays what it would be had the group ended at once.
#include "tosser/core/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support/core_fixture.h"
#include "tosser/core/shared_access.h"

namespace qir {
namespace {

class SettlingGroup : public testing::CoreTest {
protected:
    SettlingGroup() : CoreTest(ftn_test::Disk::memory) {}

    void SetUp() override {
        CoreTest::SetUp();
        ctx().journal.open(share_open(ctx(), path("qir.jnl"), "w+b"));
        ASSERT_TRUE(ctx().journal.is_open());
        // Work handed to helpers, done when the test says so.
        HeldWrites::InFlight work;
        work.busy = [this] { return busy; };
        work.finish = [this] {
            busy = false;
            finished.push_back(ctx().journal.touched(path("x.msg")));
            return !refuse;
        };
        work.release = [this] { ++released; };
        ctx().held_writes.add_in_flight("helpers", std::move(work));
    }

    // The records on the disk, each without its checksum.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        const std::string text = read("qir.jnl");
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t lf = text.find('\n', at);
            out.push_back(text.substr(at, lf - at - 9));
            at = lf + 1;
        }
        return out;
    }

    // One message of the inbound file in hand that makes `name`, done in its group; the
    // group ends with its files still being made.
    void group_making(const std::string& name, std::uint32_t next) {
        ctx().journal.begin();
        ctx().journal.will_create(ctx(), path(name));
        ASSERT_TRUE(ctx().journal.flush_pending());  // before the file is handed over
        busy = true;
        ctx().journal.done_in_group(ctx(), next);
        ctx().journal.end_group(ctx());
    }

    bool busy = false;
    bool refuse = false;
    std::vector<bool> finished;  // at each finish: did the group in hand know x.msg?
    int released = 0;
};

TEST_F(SettlingGroup, WhatComesAfterWaitsBehindTheGroupsRecordInTheOrderItCame) {
    ctx().journal.reading(ctx(), {path("1.pkt"), 100, 1});
    group_making("x.msg", 90);
    ASSERT_TRUE(ctx().journal.settling());
    const std::vector<std::string> at_the_end = records();
    EXPECT_EQ(at_the_end.back(), "C " + path("x.msg"));

    // The packet is done and the next one read, while the helpers are still at work.
    std::vector<std::string> seen_by_step;
    ctx().journal.finished_reading(ctx());
    ctx().journal.then(ctx(), [&] { seen_by_step = records(); });
    ctx().journal.clear(ctx());
    ctx().journal.reading(ctx(), {path("2.pkt"), 200, 2});
    ctx().journal.begin();
    ctx().journal.will_create(ctx(), path("y.msg"));
    EXPECT_EQ(records(), at_the_end);
    EXPECT_TRUE(seen_by_step.empty());

    ctx().journal.settle(ctx());
    EXPECT_FALSE(ctx().journal.settling());
    // The group was in hand while its files were finished, not the one that came after.
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(released, 1);
    // The step ran once the end and the finished file were on the disk, before the
    // journal was emptied for the next file.
    ASSERT_GE(seen_by_step.size(), 2u);
    EXPECT_EQ(seen_by_step[seen_by_step.size() - 2], "E 90");
    EXPECT_EQ(seen_by_step.back(), "X");
    ASSERT_TRUE(ctx().journal.flush_pending());
    EXPECT_EQ(records(), (std::vector<std::string>{"F 200 00000002 " + path("2.pkt"), "B", "C " + path("y.msg")}));
}

TEST_F(SettlingGroup, TheFirstChangeOfAFileOrTheNextGroupsEndSettlesFirst) {
    ctx().journal.reading(ctx(), {path("1.pkt"), 100, 1});
    group_making("x.msg", 50);
    // A file the next message writes: the waiting record goes first.
    ctx().journal.begin();
    File f = share_open(ctx(), path("out.pkt"), "wb");
    ASSERT_TRUE(f);
    EXPECT_FALSE(ctx().journal.settling());
    EXPECT_EQ(records().back(), "E 50");

    // A group ended while the one before still waits: that one is settled first, then
    // the records that came after it.
    ctx().journal.will_create(ctx(), path("z.msg"));
    ASSERT_TRUE(ctx().journal.flush_pending());
    busy = true;
    ctx().journal.done_in_group(ctx(), 70);
    ctx().journal.end_group(ctx());
    ASSERT_TRUE(ctx().journal.settling());
    ctx().journal.begin();
    ctx().journal.will_create(ctx(), path("w.msg"));
    ctx().journal.done_in_group(ctx(), 90);
    ctx().journal.end_group(ctx());
    const std::vector<std::string> r = records();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(r.end() - 4, r.end()),
              (std::vector<std::string>{"E 70", "B", "C " + path("w.msg"), "E 90"}));
    group_making("v.msg", 95);
    EXPECT_TRUE(ctx().journal.settling());
    ctx().journal.finish(ctx());  // the run's end settles the last
    EXPECT_FALSE(fs().file_exists(path("qir.jnl")));
}

TEST_F(SettlingGroup, ARunEndingBeforeTheFilesAreMadeWritesNothingMore) {
    ctx().journal.reading(ctx(), {path("1.pkt"), 100, 1});
    group_making("x.msg", 90);
    ctx().journal.begin();
    ctx().journal.will_create(ctx(), path("y.msg"));
    const std::vector<std::string> before = records();
    // The helpers' files could not all be made on the way out: the group has no end, and
    // what the next message would write would follow it unrecorded.
    refuse = true;
    ctx().ending = true;
    EXPECT_FALSE(ctx().journal.flush_pending());
    EXPECT_FALSE(ctx().journal.flush_pending());
    EXPECT_EQ(records(), before);
    const std::optional<JournalState> st = parse_journal(read("qir.jnl"));
    ASSERT_TRUE(st);
    ASSERT_EQ(st->unfinished.size(), 1u);  // the next run undoes the group
    EXPECT_EQ(st->unfinished[0].path, path("x.msg"));
}

}  // namespace
}  // namespace qir
