#pragma once
// A fresh run context per test, in a scratch directory, on a clock that stands still. The
// directory is on the disk, or with Disk::memory on a file system in memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/text_screen.h"
#include "tests/test_support/memory_file_system.h"
#include "tosser/areas/run_context.h"

namespace qir::testing {

// 3 March 2025, 09:15:42 UTC (the tests run with TZ=UTC).
inline std::time_t march_3_091542() {
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mon = 2;
    tm.tm_mday = 3;
    tm.tm_hour = 9;
    tm.tm_min = 15;
    tm.tm_sec = 42;
    return ::timegm(&tm);
}

// Holds a file exclusively in a child process until `seconds` have passed (or, with 0,
// until release() is called).
class Holder {
public:
    Holder(const std::string& file, unsigned seconds) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            auto f = platform::share_open(file, "r+b");
            char c = f ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            if (seconds) ::sleep(seconds);
            else (void)!::read(release_[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    }
    ~Holder() {
        release();
        int status;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    void release() { (void)!::write(release_[1], "x", 1); }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

class CoreTest : public ::testing::Test {
protected:
    explicit CoreTest(ftn_test::Disk disk = ftn_test::Disk::real) : disk_(disk) {}

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        if (disk_ == ftn_test::Disk::memory) {
            memory_ = std::make_unique<ftn_test::MemoryFileSystem>();
            dir_ = "/qir-core";
            ASSERT_TRUE(memory_->make_directory(dir_));
        } else {
            char tmpl[] = "/tmp/qir-core-XXXXXX";
            dir_ = ::mkdtemp(tmpl);
        }
        clock_ = std::make_unique<platform::FixedClock>(march_3_091542());
        fresh_context();
    }
    void TearDown() override {
        ctx_.reset();
        if (!memory_) std::filesystem::remove_all(dir_);
    }
    // Replaces the context (and its screen) by a new one.
    void fresh_context() {
        ctx_.reset();
        screen_ = std::make_unique<platform::TextScreen>();
        ctx_ = std::make_unique<RunContext>(*screen_, *clock_, fs());
    }

    // The file system the run works on.
    platform::FileSystem& fs() const {
        return memory_ ? static_cast<platform::FileSystem&>(*memory_) : platform::posix_file_system();
    }
    std::string path(const std::string& name) const { return platform::join_path(dir_, name); }
    // A file as a test puts it there and looks at it: without its lock, and read back
    // under its name in any case.
    void write(const std::string& name, const std::string& bytes) const {
        if (memory_)
            memory_->put(path(name), bytes);
        else
            std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::string s;
        if (memory_)
            s = memory_->contents(fs().resolve_case(path(name))).value_or("");
        else
            platform::read_whole_file(path(name), s);
        return s;
    }
    // Ends-the-run helper: the exit code end_run threw, or -1 when it returned.
    template <class F>
    int exit_code_of(F&& f) {
        try {
            f();
        } catch (const RunEnded& e) {
            return e.exit_code;
        }
        return -1;
    }

    RunContext& ctx() { return *ctx_; }
    platform::TextScreen& screen() { return *screen_; }

    ftn_test::Disk disk_;
    std::unique_ptr<ftn_test::MemoryFileSystem> memory_;  // before the context that uses it
    std::string dir_;
    std::unique_ptr<platform::FixedClock> clock_;
    std::unique_ptr<platform::TextScreen> screen_;
    std::unique_ptr<RunContext> ctx_;
};

}  // namespace qir::testing
