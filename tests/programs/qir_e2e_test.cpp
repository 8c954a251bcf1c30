// Runs the built qir in a scratch directory, as cron or a sysop would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/command.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace {

namespace fs = std::filesystem;
using platform::shell_quote;

// Starts the real qir binary through a shell in a fresh directory and judges it by what a caller
// can see: its exit code, its two output streams, its log and its buffer files. A test usually
// writes a configuration with write(), starts the program with qir() and reads the results back
// with file(). The paths written here are relative, so they resolve inside dir_. One test uses
// fork and exec instead, since it has to look at the directory during the run.
class Qir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qir-e2e-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs qir with these arguments (already quoted) in the scratch directory, with the
    // environment settings `env` ("NAME=value ...") when given.
    int qir(const std::string& args, const std::string& env = "") {
        const std::string cmd = "cd " + shell_quote(dir_) + " && " + env + " " +
                                shell_quote(std::string(FTN_BIN_DIR) + "/qir") + " " + args +
                                " >stdout.txt 2>stderr.txt </dev/null";
        return platform::run_command(cmd);
    }
    std::string file(const std::string& name) const {
        std::string s;
        platform::read_whole_file(platform::join_path(dir_, name), s);
        return s;
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(platform::join_path(dir_, name), std::ios::binary) << text;
    }

    std::string dir_;
};

// A wrong count, and a mode letter qir has not (another tosser's `qir S`), would do
// nothing; the usage says so and nothing is read or logged. Off a terminal no banner.
TEST_F(Qir, AWrongCommandLinePrintsTheUsageAndExitsWithOne) {
    write("qir.cfg", "logfile qir.log\naddress 2:250/10.0@fidonet\n");
    for (const char* args : {"", "I", "I qir.cfg extra", "Z qir.cfg", "S qir.cfg", "'' qir.cfg"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(qir(args), 1);
        // 43 characters are exactly the usage's first line, so this check leaves the rest of the
        // text free.
        EXPECT_EQ(file("stderr.txt").substr(0, 43), "Usage: qir [-v] <mode> <configuration file>");
        EXPECT_NE(file("stderr.txt").find("  B  both"), std::string::npos);
        EXPECT_EQ(file("stdout.txt"), "");
        EXPECT_FALSE(fs::exists(platform::join_path(dir_, "qir.log")));
    }
}

TEST_F(Qir, AMissingConfigurationExitsWithOne) {
    EXPECT_EQ(qir("I absent.cfg"), 1);
    EXPECT_EQ(file("stderr.txt"), "Can't open configfile \"absent.cfg\"\n");
}

TEST_F(Qir, ModeLettersAreCaseBlind) {
    write("qir.cfg", "logfile qir.log\n");
    const struct {
        const char* mode;
        const char* line;
    } cases[] = {{"i", "Import(qir.cfg)"}, {"e", "Export(qir.cfg)"}, {"f", "AreaFix(qir.cfg)"},
                 {"both", "Both(qir.cfg)"}, {"Import", "Import(qir.cfg)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // `i` and `Import` expect the same line, so a log left by an earlier case could satisfy a
        // later one.
        fs::remove(platform::join_path(dir_, "qir.log"));
        // With no area and no inbound there is no mail to move, which 10 stands for; the sample
        // run below ends with 20.
        EXPECT_EQ(qir(std::string(c.mode) + " qir.cfg"), 10);
        const std::string log = file("qir.log");
        EXPECT_NE(log.find(std::string(" QIR  ") + c.line + "\r\n"), std::string::npos);
        EXPECT_NE(log.find(" QIR  Ending-Normal\r\n"), std::string::npos);
    }
}

TEST_F(Qir, BufferFilesLiveOnlyWhileTheRunDoes) {
    write("qir.cfg",
          "logfile qir.log\ndiskbuftag tags.buf\ndiskbufecho areas.buf\nfind_once\n"
          "sechoi ALT.A sq/alt.a _ ]\nsechoi ALT.B sq/alt.b _ ]\n");
    write("qir.log", "");
    const std::string tags = platform::join_path(dir_, "tags.buf");
    const std::string areas = platform::join_path(dir_, "areas.buf");
    // Holding the log keeps qir waiting at its first log line, with its tables built.
    auto log = platform::share_open(platform::join_path(dir_, "qir.log"), "r+b");
    ASSERT_TRUE(log);
    // qir() returns only once the run is over, but the buffer files have to be seen while it
    // lasts. The child becomes qir itself, so waitpid later gets its status directly, and 127 from
    // a failed exec cannot pass for the expected 10.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir_.c_str()) == 0 && std::freopen("/dev/null", "w", stdout))
            ::execl((std::string(FTN_BIN_DIR) + "/qir").c_str(), "qir", "I", "qir.cfg", (char*)nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Polls for at most 200 times 50 ms, 10 seconds, and stops as soon as both files exist.
    for (int i = 0; i < 200 && !(fs::exists(tags) && fs::exists(areas)); ++i) ::usleep(50000);
    EXPECT_TRUE(fs::exists(tags));
    EXPECT_TRUE(fs::exists(areas));
    // The log must be let go before the wait below; otherwise the parent would wait for a child
    // that is waiting for the log.
    log.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
    EXPECT_FALSE(fs::exists(tags));
    EXPECT_FALSE(fs::exists(areas));
    EXPECT_NE(file("qir.log").find("Ending-Normal"), std::string::npos);
}

TEST_F(Qir, QirXmsKbSetsTheExtendedMemoryOfTheAreaTables) {
    std::string cfg = "logfile qir.log\ndiskbufecho areas.buf\nuse_xms\n";
    // 3 KB (3072 bytes) hold the 3000 bytes of the 100 records and 2 KB (2048) do not, so the last
    // two cases lie on either side of the limit.
    for (int i = 0; i < 100; ++i) cfg += "pecho AREA" + std::to_string(100 + i) + " _ ]\n";
    write("qir.cfg", cfg);
    const struct {
        const char* env;
        const char* ending;
        int exit_code;  // a run that ended on an error says so
    } cases[] = {{"QIR_XMS_KB=0", "Ending-Error in XMSLIB initialization!", 2},
                 {"QIR_XMS_KB=2", "Ending-Not Enough contiguous XMS memory", 2},
                 {"QIR_XMS_KB=3", "Ending-Normal", 10}};  // 100 records of 30 bytes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        fs::remove(platform::join_path(dir_, "qir.log"));
        EXPECT_EQ(qir("E qir.cfg", c.env), c.exit_code);
        EXPECT_NE(file("qir.log").find(c.ending), std::string::npos) << file("qir.log");
        EXPECT_FALSE(fs::exists(platform::join_path(dir_, "areas.buf")));
    }
}

TEST_F(Qir, HostileConfigurationTextEndsCleanly) {
    std::string cfg = "logfile qir.log\naddress 2:250/ 2:250/1@ :/.@ 99999:1/1.0@x " +
                      std::string(4000, '9') + "\n";
    cfg += "secho " + std::string(3000, 'T') + " " + std::string(2000, 'p') + " -\n";
    cfg += "color_text 999999999999\nbreaklen -5\n";
    static constexpr char kJunk[] = "\0\xff\xfe binary junk\n";
    cfg += std::string(kJunk, sizeof kJunk - 1);
    cfg += "jecho";  // an area line cut off by the end of the file
    write("qir.cfg", cfg);
    // Every mistake is told, with its line, and nothing is run.
    EXPECT_EQ(qir("I qir.cfg"), 1);
    const std::string err = file("stderr.txt");
    for (const char* told : {"qir.cfg:2: Bad address 2:250/ skipped", "qir.cfg:4: color_text ",
                             "qir.cfg:5: breaklen \"-5\"", "qir.cfg:7: jecho"}) {
        EXPECT_NE(err.find(told), std::string::npos) << told << " in\n" << err;
        EXPECT_NE(file("qir.log").find(told), std::string::npos) << told;
    }
    EXPECT_EQ(file("qir.log").find("Ending-"), std::string::npos);
}

TEST_F(Qir, AMissingAreafileExitsWithOneAndLeavesNoBufferFile) {
    // The areafile line comes last, so the buffer file and an area are already named when more.cfg
    // fails to open.
    write("qir.cfg", "logfile qir.log\ndiskbufecho areas.buf\nsecho A sq/a ]\nareafile more.cfg\n");
    EXPECT_EQ(qir("I qir.cfg"), 1);
    EXPECT_EQ(file("stderr.txt"), "Can't open configfile \"more.cfg\"\n");
    EXPECT_FALSE(fs::exists(platform::join_path(dir_, "areas.buf")));
    EXPECT_EQ(file("qir.log").find("Ending-"), std::string::npos);  // no end_run on this way out
}

TEST_F(Qir, TheSampleConfigurationRuns) {
    // The run uses up inbound packets, so it works on a copy and the source tree's sample stays
    // whole.
    fs::copy(std::string(FTN_SOURCE_DIR) + "/sample", dir_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_EQ(qir("I qir.cfg"), 20);  // the sample inbound packets are tossed
    const std::string log = file("qir.log");
    EXPECT_NE(log.find("Import(qir.cfg)"), std::string::npos);
    EXPECT_EQ(log.find("Bad address"), std::string::npos);
    EXPECT_NE(log.find("Ending-Normal"), std::string::npos);
}

}  // namespace
