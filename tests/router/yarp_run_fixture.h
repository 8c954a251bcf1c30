#pragma once
// The router's tests run it in-process, on outbound trees built in a scratch directory,
// with the clock fixed so the time-based names are known.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "router/yarp_run.h"
#include "tests/test_support/scratch_dir.h"

namespace yarp {

using ftn_test::ScratchDir;

// Tuesday 14 November 2023, 22:13:20 UTC.
constexpr std::time_t kNow = 1700000000;
constexpr const char* kNowHex = "6553f100";

// Compressors that stand in for an archiver: "<command> <archive> <packet>".
const std::string kCopyIn = "sh -c 'cp \"$2\" \"$1\"' copy";
const std::string kMoveIn = "sh -c 'mv \"$2\" \"$1\"' move";
// Writes the name it was given and the packet's bytes, so a test sees what was packed.
// (A ";" would start a comment in the configuration.)
const std::string kRecordIn = "sh -c 'basename \"$2\" > \"$1\" && cat \"$2\" >> \"$1\"' record";

// The id of a process that has ended and been reaped: it names no live process.
inline pid_t ended_process_id() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class YarpRun : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        dir_.make_dir("out");
    }

    // A configuration with own address 2:250/10, the outbound root out/ and a log.
    void configure(const std::string& extra, const std::string& head = "MYADDR 2:250/10.0\n") {
        dir_.write("yarp.cfg", head + "OUTBOUND " + (dir_ / "out/") + "\nLOGFILE " + (dir_ / "yarp.log") + "\n" + extra);
    }
    void put(const std::string& relative, const std::string& bytes) {
        auto slash = relative.rfind('/');
        if (slash != std::string::npos) dir_.make_dir(relative.substr(0, slash));
        dir_.write(relative, bytes);
    }
    int run() {
        out_.str("");
        err_.str("");
        return run_yarp({dir_ / "yarp.cfg"}, clock_, out_, err_);
    }
    // The progress lines after the banner.
    std::string progress() const {
        std::string s = out_.str();
        auto at = s.find("Compiled on ");
        at = s.find('\n', at);
        return s.substr(at + 1);
    }
    std::string path(const std::string& relative) const { return dir_ / relative; }

    ScratchDir dir_;
    platform::FixedClock clock_{kNow};
    std::ostringstream out_, err_;
};

}  // namespace yarp
