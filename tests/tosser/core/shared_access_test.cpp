/*
 * Checks how files shared with other programs are opened: which failures are waited for, which end
 * the run and which go back to the caller. A held file is tried up to shareretries times with a
 * one-second wait between tries, while a missing one is settled at once. open_or_create ends the
 * run when it fails; open_new_numbered and retry_open report an error instead. Files opened
 * through a context are counted in its open_files, and end_run closes those still open.
 */
#include "tosser/core/shared_access.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/test_support/core_fixture.h"
#include "tosser/core/run_log.h"

namespace qir {
namespace {

using platform::OpenError;
using testing::Holder;

using SharedAccess = testing::CoreTest;

// A real clock that notes what the top screen line showed at every wait.
class WatchingClock : public platform::Clock {
public:
    // The screen is kept by reference, so it must outlive the clock.
    explicit WatchingClock(const platform::TextScreen& s) : screen_(s) {}
    void sleep_seconds(unsigned s) const override {
        // The row is copied before the sleep, while the retry line stands; it is blank again once
        // the file is open.
        shown.push_back(screen_.row_text(1, 1, 40));
        Clock::sleep_seconds(s);
    }
    mutable std::vector<std::string> shown;

private:
    const platform::TextScreen& screen_;
};

TEST_F(SharedAccess, OpenOrCreateWaitsOutAHolderOfThreeSeconds) {
    write("held.dat", "data");
    Holder holder(path("held.dat"), 3);
    ASSERT_TRUE(holder.held());
    platform::TextScreen screen;
    WatchingClock clock(screen);
    RunContext run(screen, clock);
    // The caller's window, colour and cursor survive the retry line.
    screen.window(3, 3, 38, 22);
    screen.gotoxy(5, 2);
    screen.textattr(0x1E);
    File f = open_or_create(run, path("held.dat"));
    ASSERT_TRUE(f);
    // The holder lets go after three seconds of real time, so the number of waits can vary a
    // little; two to five are accepted.
    ASSERT_GE(clock.shown.size(), 2u);
    ASSERT_LE(clock.shown.size(), 5u);
    for (std::size_t i = 0; i < clock.shown.size(); ++i) {
        // The screen numbers retries from 1. The 60 comes from the settings of a new context,
        // which this test leaves alone.
        const std::string want = "Share retry #" + std::to_string(i + 1) + " of 60 on ";
        EXPECT_EQ(clock.shown[i].substr(0, want.size()), want);
    }
    EXPECT_EQ(screen.row_text(1, 1, 40), std::string(40, ' '));
    // The line is blanked in colour 7, not in the caller's 0x1E.
    EXPECT_EQ(screen.cell(1, 1).attr, 7);
    EXPECT_EQ(screen.cell(1, 1).attr, 7);
    EXPECT_EQ(screen.current_window().left, 3);
    EXPECT_EQ(screen.wherex(), 5);
    EXPECT_EQ(screen.wherey(), 2);
    EXPECT_EQ(screen.attr(), 0x1E);
    char buf[4];
    EXPECT_EQ(f->read(buf, 4), 4u);  // opened, not truncated
}

TEST_F(SharedAccess, OpenOrCreateCreatesAMissingFileAndEndsTheRunWhenItCannot) {
    File f = open_or_create(ctx(), path("new.dat"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(platform::file_exists(path("new.dat")));
    f.reset();

    ctx().settings.logfile = path("qir.log");
    std::filesystem::create_directory(path("a.dir"));
    // Neither failure is a matter of sharing: the first name lacks its directory, the second is a
    // directory itself. So the run ends without a wait.
    for (const char* name : {"no/dir/x.dat", "a.dir"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(exit_code_of([&] { open_or_create(ctx(), path(name)); }), kExitEndedOnError);
        EXPECT_NE(read("qir.log").find("Ending-Can't create " + path(name)), std::string::npos);
        EXPECT_EQ(clock_->now(), testing::march_3_091542());  // nothing to wait for
        // The old context has ended its run; the next name needs a new one, with the log file set
        // again.
        fresh_context();
        ctx().settings.logfile = path("qir.log");
    }
}

TEST_F(SharedAccess, OpenOrCreateGivesUpOnAFileStillHeldAfterItsRetries) {
    write("held.dat", "data");
    Holder holder(path("held.dat"), 0);
    ASSERT_TRUE(holder.held());
    ctx().settings.shareretries = 3;
    ctx().settings.logfile = path("qir.log");
    EXPECT_EQ(exit_code_of([&] { open_or_create(ctx(), path("held.dat")); }), kExitEndedOnError);
    // Three tries have two waits between them.
    EXPECT_EQ(clock_->now() - testing::march_3_091542(), 2);
    EXPECT_NE(read("qir.log").find("Ending-Can't create"), std::string::npos);
    holder.release();
    EXPECT_EQ(read("held.dat"), "data");  // never truncated by the "w+b" fallback
}

TEST_F(SharedAccess, ANumberedFileIsOnlyEverANewOne) {
    write("filled.bkt", "another run's bad mail");
    write("held.bkt", "");
    write("empty.bkt", "");
    // Differs from upper.bkt below in case alone. That name must still count as taken, even on a
    // file system that tells the two apart.
    write("Upper.BKT", "x");
    Holder holder(path("held.bkt"), 0);
    ASSERT_TRUE(holder.held());
    const struct {
        const char* name;
        bool opened, taken;
        OpenError err;
    } cases[] = {
        {"new.bkt", true, false, OpenError::none},
        {"filled.bkt", false, true, OpenError::exists},
        {"held.bkt", false, true, OpenError::exists},
        // Another run may be about to fill it.
        {"empty.bkt", false, true, OpenError::exists},
        {"upper.bkt", false, true, OpenError::exists},
        {"no/dir.bkt", false, false, OpenError::not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both results start out with a wrong value, so a call that leaves one unset is caught.
        bool taken = !c.taken;
        OpenError e = OpenError::other;
        File f = open_new_numbered(ctx(), path(c.name), &taken, &e);
        EXPECT_EQ(bool(f), c.opened);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(e, c.err);
    }
    EXPECT_EQ(read("filled.bkt"), "another run's bad mail");
    EXPECT_EQ(clock_->now(), testing::march_3_091542());  // nothing waited for
    holder.release();
}

TEST_F(SharedAccess, TheQuietRetryPattern) {
    write("held.dat", "x");
    Holder holder(path("held.dat"), 0);
    ASSERT_TRUE(holder.held());
    // There is one wait fewer than there are tries, and a setting of 0 still means one try: 0 and
    // 1 give no wait, 4 gives three. With beep set the bell rings once per wait.
    const struct {
        std::uint16_t shareretries;
        bool beep;
        int waits;
    } cases[] = {{0, false, 0}, {1, false, 0}, {4, false, 3}, {4, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shareretries);
        fresh_context();
        ctx().settings.shareretries = c.shareretries;
        const std::time_t before = clock_->now();
        OpenError e;
        RetryOptions options;
        options.beep = c.beep;
        EXPECT_FALSE(retry_open(ctx(), path("held.dat"), "rb", options, &e));
        EXPECT_EQ(e, OpenError::access_denied);
        EXPECT_EQ(clock_->now() - before, c.waits);
        EXPECT_EQ(screen().bells(), c.beep ? c.waits : 0);
        EXPECT_EQ(ctx().retry_counter, std::max<int>(c.shareretries, 1));
    }
    const std::time_t before = clock_->now();
    OpenError e;
    // A missing file is never waited for: it does not come back the way a holder goes.
    ctx().settings.shareretries = 4;
    EXPECT_FALSE(retry_open(ctx(), path("absent"), "rb", {}, &e));
    EXPECT_EQ(e, OpenError::not_found);
    EXPECT_EQ(clock_->now(), before);
    holder.release();
}

TEST_F(SharedAccess, EndRunClosesEveryFileStillOpen) {
    File a = share_open(ctx(), path("a"), "w+b");
    File b = share_open(ctx(), path("b"), "w+b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ctx().open_files.count(), 2u);
    a.reset();
    EXPECT_EQ(ctx().open_files.count(), 1u);
    exit_code_of([&] { end_run(ctx(), "Normal"); });
    // The test still owns b, yet the file behind it is closed; the object itself stays valid and
    // can be asked.
    EXPECT_FALSE(b->is_open());
    EXPECT_TRUE(platform::share_open(path("b"), "rb"));
}

namespace {
std::size_t open_handles() {
    std::size_t n = 0;
    // Listing the directory takes a handle of its own, which is counted too. Both calls include
    // it, so their results can be compared.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
}  // namespace

// Enough files that helpers close them: what each still buffered reaches the disk first.
TEST_F(SharedAccess, HundredsOfFilesClosedTogetherKeepTheirBytesAndLeaveNoHandle) {
    const std::size_t before = open_handles();
    std::vector<File> files;
    for (int i = 0; i < 800; ++i) {
        files.push_back(share_open(ctx(), path(std::to_string(i)), "w+b"));
        ASSERT_TRUE(files.back());
        files.back()->write("file " + std::to_string(i));
    }
    files.push_back(nullptr);  // a slot whose file is gone already
    // The vector is moved in with its null slot, which has to be passed over.
    close_files(ctx(), std::move(files));
    EXPECT_EQ(ctx().open_files.count(), 0u);
    EXPECT_EQ(open_handles(), before);
    for (int i = 0; i < 800; i += 399) EXPECT_EQ(read(std::to_string(i)), "file " + std::to_string(i));
}

TEST_F(SharedAccess, RunningOutOfFileHandlesEndsTheRun) {
    // A lowered handle limit would stay in force for later tests in this process, so a child takes
    // it on and reports through its exit status.
    pid_t child = ::fork();
    if (child == 0) {
        platform::TextScreen screen;
        platform::FixedClock clock(testing::march_3_091542());
        RunContext run(screen, clock);
        run.settings.logfile = path("qir.log");
        run.settings.flags.fastlogs = true;
        // With fastlogs this line opens the log before the limit drops. Opened later, it would
        // find no handle left for the ending line.
        log_line(run, "start");
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = 32;
        ::setrlimit(RLIMIT_NOFILE, &lim);
        std::vector<File> files;
        int code = -1;
        try {
            // The vector keeps the files open, so with at most 32 handles one of the 64 opens must
            // fail, whatever was open before.
            for (int i = 0; i < 64; ++i) files.push_back(share_open(run, path(std::to_string(i)), "w+b"));
        } catch (const RunEnded& e) {
            code = e.exit_code;
        }
        ::_exit(code == kExitEndedOnError ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(read("qir.log").find("Ending-Too many open files!"), std::string::npos);
}

}  // namespace
}  // namespace qir
