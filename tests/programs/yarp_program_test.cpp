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
    EXPECT_EQ(r.out, "");  // no terminal: no banner
    // 38 is the length of this first line with its newline, so further help text may follow it.
    EXPECT_EQ(r.err.substr(0, 38), "Usage: yarp [-v] <configuration file>\n");
}

TEST(YarpProgram, AMissingOutboundIsAnErrorOnStandardError) {
    ScratchDir dir;
    // Address and compressor are given, which leaves OUTBOUND as the one setting the error can be
    // about.
    dir.write("yarp.cfg", "MYADDR 2:250/10\nCOMPRESS zip -j -q -m\n");
    auto r = run_in(dir.path(), built_program("yarp") + " yarp.cfg");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no OUTBOUND"), std::string::npos) << r.err;
}

TEST(YarpProgram, PacksWithZipAndWritesTheFlowFile) {
    if (platform::find_program("zip").empty() || platform::find_program("unzip").empty())
        GTEST_SKIP() << "zip and unzip are not installed (Debian packages zip, unzip)";
    ScratchDir dir;
    // 00fa0014 is net 250, node 20 in hex. The .pnt directory holds mail for the points of that
    // node, and 00000001.out is for point 1.
    dir.make_dir("outbound/00fa0014.pnt");
    // The ADDRESS line sends mail for every point of 2:250/20 to the node itself with flavour C.
    // The flow file is therefore 00fa0014.clo in the outbound, not one inside the point directory.
    dir.write("yarp.cfg",
              "MYADDR 2:250/10.0\nOUTBOUND outbound/\nLOGFILE yarp.log\nCOMPRESS zip -j -q -m\n"
              "ADDRESS 2:250/20.* 2:250/20.0 C zip -j -q -m\n");
    const std::string packet(200, 'P');
    dir.write("outbound/00fa0014.pnt/00000001.out", packet);
    auto r = run_in(dir.path(), built_program("yarp") + " yarp.cfg");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // One archive in the point directory, moved in by zip, named by the counter.
    auto names = dir.names("outbound/00fa0014.pnt");
    // A single name also shows that the packet itself is gone, since zip -m deletes what it has
    // packed.
    ASSERT_EQ(names.size(), 1u);
    const std::string archive = dir / ("outbound/00fa0014.pnt/" + names[0]);
    // Only the counter and the dot are checked; the extension is left open.
    EXPECT_EQ(names[0].substr(0, 9), "00000000.");
    EXPECT_EQ(dir.read("outbound/00fa0014.clo"), "#" + archive + "\r\n");
    auto listing = run_in(dir.path(), "unzip -Z1 " + platform::shell_quote(archive));
    ASSERT_EQ(listing.exit_code, 0);
    // Eight hex digits, ".pkt" and the newline make 13, so there is exactly one member. The packet
    // was 00000001.out on disk and must carry a .pkt name inside the archive.
    EXPECT_EQ(listing.out.size(), 13u);  // "%08lx.pkt\n"
    EXPECT_EQ(listing.out.substr(8), ".pkt\n");
    EXPECT_EQ(run_in(dir.path(), "unzip -p " + platform::shell_quote(archive)).out, packet);
    EXPECT_NE(dir.read("yarp.log").find("YARP Mail to 2:250/20.1 attached to 2:250/20.0 packed via zip -j -q -m\r\n"),
              std::string::npos);
}

// The built yarp killed (kill -9) by its compressor at a point of packing the first
// packet, then run again with zip alone: every packet reaches exactly one whole archive
// named in its node's flow file, and nothing of the killed run is left.
struct KillPoint {
    // Also becomes part of the test's name, so it may hold only letters and digits, without
    // spaces.
    const char* what;
    const char* compressor;  // "<compressor> <archive> <packet>"; kills the run
};

// Without this gtest would print the parameter as raw bytes.
void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.what; }

class YarpKilled : public ::testing::TestWithParam<KillPoint> {};

TEST_P(YarpKilled, TheNextRunFinishesEveryPacketOnce) {
    if (platform::find_program("zip").empty() || platform::find_program("unzip").empty())
        GTEST_SKIP() << "zip and unzip are not installed (Debian packages zip, unzip)";
    ScratchDir dir;
    dir.make_dir("outbound");
    // Rewrites the whole configuration, so the second run differs from the first in its compressor
    // only. With no flavour given, the flow files are expected as .hlo.
    auto configure = [&](const std::string& compressor) {
        dir.write("yarp.cfg", "MYADDR 2:250/10.0\nOUTBOUND outbound/\nCOMPRESS " + compressor + "\n");
    };
    // Different contents, so a packet that ended up in the other node's archive would be noticed.
    const std::string first(300, '1'), second(300, '2');
    dir.write("outbound/00fa0014.out", first);
    dir.write("outbound/00fa0015.out", second);
    // exec keeps the shell's process id, so the compressor knows whom to kill.
    const std::string yarp = "echo $$ > yarp.pid && exec " + platform::shell_quote(built_program("yarp")) + " -v yarp.cfg";

    configure(GetParam().compressor);
    auto killed = run_in(dir.path(), yarp);
    ASSERT_NE(killed.exit_code, 0) << killed.out << killed.err;
    // kill -9 leaves yarp no chance to clean up, so the .bsy file of the first node must still be
    // there. It proves that the kill came during packing and not before or after.
    ASSERT_TRUE(dir.exists("outbound/00fa0014.bsy")) << "not killed while packing: " << killed.out;
    std::string killed_pid = dir.read("yarp.pid");
    // Drops the newline that echo wrote after the process id.
    killed_pid.pop_back();

    configure("zip -j -q -m");
    auto r = run_in(dir.path(), yarp);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("00fa0014.bsy: left behind (process " + killed_pid + " is gone); removed"), std::string::npos)
        << r.out;
    for (const auto& [node, packet] : {std::pair{"00fa0014", first}, std::pair{"00fa0015", second}}) {
        const std::string flow = dir.read("outbound/" + std::string(node) + ".hlo");
        ASSERT_EQ(flow.substr(0, 1), "#") << flow;
        // The first line end must also be the last two bytes. A second line would mean that the
        // packet was attached twice.
        ASSERT_EQ(flow.find("\r\n"), flow.size() - 2) << "one line only: " << flow;
        const std::string archive = flow.substr(1, flow.size() - 3);
        EXPECT_EQ(run_in(dir.path(), "unzip -p " + platform::shell_quote(archive)).out, packet) << node;
    }
    // Two archives and two flow files make four, which leaves no room for a .bsy file, an unpacked
    // .out or a piece of a broken archive.
    auto names = dir.names("outbound");
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0].substr(0, 9), "00000000.");
    EXPECT_EQ(names[1].substr(0, 9), "00000001.");
    EXPECT_EQ((std::vector<std::string>{names[2], names[3]}), (std::vector<std::string>{"00fa0014.hlo", "00fa0015.hlo"}));

    // A third run finds nothing to pack and must leave the outbound as it is.
    auto again = run_in(dir.path(), yarp);
    ASSERT_EQ(again.exit_code, 0);
    EXPECT_EQ(dir.names("outbound"), names);
}

// In sh -c the word after the script is $0, so the archive yarp appends is $1 and the packet $2.
// The kills leave, in turn, an untouched packet, a 100-byte fragment under the archive's name
// beside the whole packet, and a finished archive whose packet zip has already deleted.
INSTANTIATE_TEST_SUITE_P(
    KillMinus9, YarpKilled,
    ::testing::Values(KillPoint{"BeforeTheArchiver", "sh -c 'kill -9 $(cat yarp.pid)' kill"},
                      KillPoint{"HalfWayThroughTheArchive",
                                "sh -c 'head -c 100 \"$2\" > \"$1\" && kill -9 $(cat yarp.pid)' half"},
                      KillPoint{"AfterTheArchiverMovedThePacketIn",
                                "sh -c 'zip -j -q -m \"$1\" \"$2\" && kill -9 $(cat yarp.pid)' zip"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(YarpSample, TheDemosConfigurationReadsWithoutProblems) {
    std::vector<std::string> problems;
    auto s = yarp::read_router_config(std::string(FTN_SOURCE_DIR) + "/sample/yarp.cfg", problems);
    ASSERT_TRUE(s);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(s->outbound_path.empty());
    EXPECT_EQ(s->routes.front().compressor.substr(0, 4), "zip ");
}

}  // namespace
