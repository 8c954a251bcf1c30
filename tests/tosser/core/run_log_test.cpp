/*
 * Checks how log lines are laid out, cut, appended and dropped, and how long the log stays open.
 * By default a line opens the log and closes it again; a LogBurst or the fastlogs flag keeps one
 * handle in ctx().log_file, and others cannot open the file meanwhile. The fixture's clock starts
 * at 3 March 09:15:42 and moves when a test sets it or a retry sleeps on it, so whole lines can be
 * compared.
 */
#include "tosser/core/run_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_support/core_fixture.h"

namespace qir {
namespace {

class RunLog : public testing::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ctx().settings.logfile = path("qir.log");
    }
};

TEST_F(RunLog, TheLineOfThreeMarchAtNineFifteen) {
    std::tm tm{};
    // tm_mon counts from 0, so 2 is March and 11 below is December.
    tm.tm_mon = 2;
    tm.tm_mday = 3;
    tm.tm_hour = 9;
    tm.tm_min = 15;
    tm.tm_sec = 42;
    EXPECT_EQ(format_log_line(tm, "Import(qir.cfg)"), "  03 Mar 09:15:42 QIR  Import(qir.cfg)\r\n");
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 60;  // a leap second
    // The view holds eight characters with a NUL as the fourth; the text ends there, which leaves
    // "cut".
    EXPECT_EQ(format_log_line(tm, std::string_view("cut\0here", 8)), "  31 Dec 23:59:60 QIR  cut\r\n");
    const std::string line = format_log_line(tm, std::string(300, 'x'));
    EXPECT_EQ(line, "  31 Dec 23:59:60 QIR  " + std::string(kLogTextMax, 'x') + "\r\n");
}

TEST_F(RunLog, LinesAreAppendedWithTheClocksTime) {
    write("qir.log", "earlier\r\n");
    log_line(ctx(), "Import(%s)", "qir.cfg");
    // Sixty-one seconds after 09:15:42 carry into the minute and give 09:16:43.
    clock_->set(clock_->now() + 61);
    log_line(ctx(), "Msgs:%lu", 2ul);
    EXPECT_EQ(read("qir.log"),
              "earlier\r\n"
              "  03 Mar 09:15:42 QIR  Import(qir.cfg)\r\n"
              "  03 Mar 09:16:43 QIR  Msgs:2\r\n");
}

TEST_F(RunLog, AMissingLogIsCreatedAndNoLogfileWritesNothing) {
    log_line(ctx(), "first");
    EXPECT_EQ(read("qir.log"), "  03 Mar 09:15:42 QIR  first\r\n");
    ctx().settings.logfile.clear();
    log_line(ctx(), "second");
    EXPECT_EQ(read("qir.log"), "  03 Mar 09:15:42 QIR  first\r\n");
    EXPECT_EQ(ctx().open_files.count(), 0u);
}

TEST_F(RunLog, ALongTextIsCutToTheLineBuffer) {
    log_text(ctx(), std::string(400, 'x'));
    EXPECT_EQ(read("qir.log"), "  03 Mar 09:15:42 QIR  " + std::string(kLogTextMax, 'x') + "\r\n");
}

TEST_F(RunLog, FastlogsKeepsTheLogOpenUntilTheRunEnds) {
    ctx().settings.flags.fastlogs = true;
    log_line(ctx(), "one");
    log_line(ctx(), "two");
    ASSERT_TRUE(ctx().log_file);
    EXPECT_TRUE(ctx().log_file->is_open());
    // Held for the whole run: another program cannot open it meanwhile.
    platform::OpenError e;
    EXPECT_FALSE(platform::share_open(path("qir.log"), "ab", &e));
    EXPECT_EQ(e, platform::OpenError::access_denied);
    // end_run writes its own line through the held log and then lets it go, so the open below
    // succeeds. The code is 10 because no message was counted.
    EXPECT_EQ(exit_code_of([&] { end_run(ctx(), "Normal"); }), 10);
    EXPECT_TRUE(platform::share_open(path("qir.log"), "ab"));
    EXPECT_EQ(read("qir.log"),
              "  03 Mar 09:15:42 QIR  one\r\n"
              "  03 Mar 09:15:42 QIR  two\r\n"
              "  03 Mar 09:15:42 QIR  Ending-Normal\r\n");
}

TEST_F(RunLog, ABurstHoldsTheLogOnceAndLetsItGoWithItsLinesWritten) {
    write("qir.log", "earlier\r\n");
    {
        LogBurst burst(ctx());
        log_line(ctx(), "one");
        {
            // A burst inside a burst must leave the log held when it ends; the outer one still
            // counts on the handle for "three".
            LogBurst inner(ctx());
            log_line(ctx(), "two");
        }
        ASSERT_TRUE(ctx().log_file);
        EXPECT_EQ(ctx().open_files.count(), 1u);
        log_line(ctx(), "three");
    }
    EXPECT_FALSE(ctx().log_file);
    EXPECT_EQ(ctx().open_files.count(), 0u);
    EXPECT_TRUE(platform::share_open(path("qir.log"), "ab"));
    EXPECT_EQ(read("qir.log"),
              "earlier\r\n"
              "  03 Mar 09:15:42 QIR  one\r\n"
              "  03 Mar 09:15:42 QIR  two\r\n"
              "  03 Mar 09:15:42 QIR  three\r\n");

    // With fastlogs the log stays open after a burst, its lines on the disk.
    ctx().settings.flags.fastlogs = true;
    {
        LogBurst burst(ctx());
        log_line(ctx(), "four");
    }
    ASSERT_TRUE(ctx().log_file);
    EXPECT_NE(read("qir.log").find("QIR  four\r\n"), std::string::npos);
}

TEST_F(RunLog, ALogHeldByAnotherProgramIsRetriedThenTheLineDropped) {
    write("qir.log", "");
    // Two pipes keep the processes in step: the child sends a byte on ready once it has tried the
    // open, and holds the file until a byte arrives on done.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto f = platform::share_open(path("qir.log"), "r+b");
        char c = f ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ctx().settings.shareretries = 5;
    const std::time_t before = clock_->now();
    log_line(ctx(), "lost");
    EXPECT_EQ(clock_->now() - before, 4);  // five tries, four waits, no "wb" over a held file
    (void)!::write(done[1], "x", 1);
    // The child's exit ends its hold on the file. Without this wait "kept" could meet the file
    // still held and be delayed or dropped.
    int status;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(read("qir.log"), "");
    log_line(ctx(), "kept");
    // The four waits above moved the clock from second 42 to 46.
    EXPECT_EQ(read("qir.log"), "  03 Mar 09:15:46 QIR  kept\r\n");
}

TEST_F(RunLog, ALogInAMissingDirectoryCostsNoWaiting) {
    ctx().settings.logfile = path("no/such/dir/qir.log");
    // A missing directory is no sharing conflict, so the line is given up without a retry and the
    // clock stands still.
    const std::time_t before = clock_->now();
    log_line(ctx(), "nowhere");
    EXPECT_EQ(clock_->now(), before);
}

}  // namespace
}  // namespace qir
