// Runs of the built yarp program with Debian's zip, as a sysop runs it.
#include <gtest/gtest.h>

#include <string>

#include "platform/command.h"
#include "router/router_config.h"
#include "tests/test_support/scratch_dir.h"

namespace {

using ftn_test::built_program;
using ftn_test::run_in;
using ftn_test::ScratchDir;

TEST(YarpProgram, UsageWithoutAConfiguration) {
    ScratchDir dir;
    auto r = run_in(dir.path(), built_program("yarp"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.substr(0, 25), "\nYARP Router/Packer Util\n");
    EXPECT_NE(r.out.find("\nYARP.EXE <config filename>\n"), std::string::npos);
}

TEST(YarpProgram, AMissingOutboundIsAnErrorOnStandardError) {
    ScratchDir dir;
    dir.write("yarp.cfg", "MYADDR 2:250/10\nCOMPRESS zip -j -q -m\n");
    auto r = run_in(dir.path(), built_program("yarp") + " yarp.cfg");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no OUTBOUND"), std::string::npos) << r.err;
}

TEST(YarpProgram, PacksWithZipAndWritesTheFlowFile) {
    if (platform::find_program("zip").empty() || platform::find_program("unzip").empty())
        GTEST_SKIP() << "zip and unzip are not installed (Debian packages zip, unzip)";
    ScratchDir dir;
    dir.make_dir("outbound/00fa0014.pnt");
    dir.write("yarp.cfg",
              "MYADDR 2:250/10.0\nOUTBOUND outbound/\nLOGFILE yarp.log\nCOMPRESS zip -j -q -m\n"
              "ADDRESS 2:250/20.* 2:250/20.0 C zip -j -q -m\n");
    const std::string packet(200, 'P');
    dir.write("outbound/00fa0014.pnt/00000001.out", packet);
    auto r = run_in(dir.path(), built_program("yarp") + " yarp.cfg");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // One archive in the point directory, moved in by zip, named by the counter.
    auto names = dir.names("outbound/00fa0014.pnt");
    ASSERT_EQ(names.size(), 1u);
    const std::string archive = dir / ("outbound/00fa0014.pnt/" + names[0]);
    EXPECT_EQ(names[0].substr(0, 9), "00000000.");
    EXPECT_EQ(dir.read("outbound/00fa0014.clo"), "#" + archive + "\r\n");
    auto listing = run_in(dir.path(), "unzip -Z1 " + platform::shell_quote(archive));
    ASSERT_EQ(listing.exit_code, 0);
    EXPECT_EQ(listing.out.size(), 13u);  // "%08lx.pkt\n"
    EXPECT_EQ(listing.out.substr(8), ".pkt\n");
    EXPECT_EQ(run_in(dir.path(), "unzip -p " + platform::shell_quote(archive)).out, packet);
    EXPECT_NE(dir.read("yarp.log").find("YARP Mail to 2:250/20.1 attached to 2:250/20.0 packed via zip -j -q -m\r\n"),
              std::string::npos);
}

TEST(YarpSample, TheDemosConfigurationReadsWithoutProblems) {
    std::vector<std::string> problems;
    auto s = yarp::read_router_config(std::string(FTN_SOURCE_DIR) + "/sample/yarp.cfg", problems);
    ASSERT_TRUE(s);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(s->outbound_path.empty());
    EXPECT_EQ(s->routes.front().compressor.substr(0, 4), "zip ");
}

}  // namespace
