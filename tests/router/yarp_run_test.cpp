// Whole runs of the router in-process, on outbound trees built in a scratch directory,
// with the clock fixed so the time-based names are known.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/shared_file.h"
#include "tests/router/yarp_run_fixture.h"

namespace yarp {
namespace {

// The name 00010002 is read as hex net 1 and node 2, and out without an extension counts as zone
// 2, the zone of MYADDR. With no ADDRESS line the mail goes to that node itself, through the
// COMPRESS command.
TEST_F(YarpRun, OnePacketToTheDefaultRouteExactly) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/00010002.out", "packet one");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    const std::string o = path("out");
    EXPECT_EQ(out_.str().substr(0, 25), "\nYARP Router/Packer Util\n");
    // The compressor writes to yarp-00000000.tu1 while the flow file names 00000000.tu1, so the
    // archive gets its final name only after packing, and one in the making does not stand under
    // the name that is sent.
    EXPECT_EQ(progress(),
              "\nScanning " + o + "/*.?UT"
              "\n. Found " + o + "/00010002.out"
              "\n.. Looking for already existing " + o + "/00010002.hlo"
              "\n... Creating new " + o + "/00010002.hlo"
              "\n.... Renaming " + o + "/00010002.out to " + o + "/" + kNowHex + ".pkt"
              "\n..... Running " + kCopyIn + " '" + o + "/yarp-00000000.tu1' '" + o + "/" + kNowHex + ".pkt'"
              "\n...... Successful!  Cleaning now..\n");
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + o + "/00000000.tu1\r\n");
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "packet one");
    // The copying compressor leaves its input behind, so the router itself must have removed the
    // renamed packet. The list also shows that no yarp- name is left over.
    EXPECT_EQ(dir_.names("out"), (std::vector<std::string>{"00000000.tu1", "00010002.hlo"}));
    EXPECT_EQ(dir_.read("yarp.log"),
              "  14 Nov 22:13:20 YARP Mail to 2:1/2.0 attached to 2:1/2.0 packed via " + kCopyIn + "\r\n");
}

// cp follows a link given as its source, so packing this name would put the bytes of secret into
// an archive. The link is skipped instead, which does not count as a failure: the run returns 0.
TEST_F(YarpRun, ALinkUnderAPacketsNameIsNeitherPackedNorSent) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("secret", "not for the link");
    ASSERT_EQ(::symlink(path("secret").c_str(), path("out/00010002.out").c_str()), 0);
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_NE(progress().find(". " + path("out/00010002.out") + " is no plain file; left alone"), std::string::npos)
        << progress();
    EXPECT_EQ(dir_.names("out"), std::vector<std::string>{"00010002.out"});  // no archive, no flow file
    EXPECT_EQ(dir_.read("secret"), "not for the link");
}

TEST_F(YarpRun, TheFirstTwoArchivesAreNamedByTheCounter) {
    configure("COMPRESS " + kMoveIn + "\n");
    put("out/00010002.out", "for 1/2");
    put("out/00010003.out", "for 1/3");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + path("out/00000000.tu1") + "\r\n");
    EXPECT_EQ(dir_.read("out/00010003.hlo"), "#" + path("out/00000001.tu1") + "\r\n");
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "for 1/2");
    EXPECT_EQ(dir_.read("out/00000001.tu1"), "for 1/3");
    EXPECT_EQ(dir_.names("out").size(), 4u);  // both packets are gone
}

TEST_F(YarpRun, PacketsOfOneRunNeverShareANameEvenOnceTheFirstIsGone) {
    // Both points' mail goes to the boss node in one second; each packet is taken away
    // after packing, yet the second must not arrive there under the first one's name.
    configure("COMPRESS " + kRecordIn + "\nADDRESS 2:1/2.* 2:1/2.0 C " + kRecordIn + "\n");
    put("out/00010002.pnt/00000003.out", "from point 3");
    put("out/00010002.pnt/00000004.out", "from point 4");
    ASSERT_EQ(run(), 0) << err_.str();
    // kRecordIn puts the packet's base name on the first line. The clock stands still, so the
    // second name cannot come from a later second: it is the first number plus one, 6553f100 then
    // 6553f101.
    EXPECT_EQ(dir_.read("out/00010002.pnt/00000000.tu1"), "6553f100.pkt\nfrom point 3");
    EXPECT_EQ(dir_.read("out/00010002.pnt/00000001.tu1"), "6553f101.pkt\nfrom point 4");
}

TEST_F(YarpRun, APointDirectoryPacketRoutedToItsBossNode) {
    configure("ADDRESS 2:1/2.* 2:1/2.0 F " + kCopyIn + "\n");
    put("out/00010002.pnt/00000003.out", "for the point");
    ASSERT_EQ(run(), 0) << err_.str();
    // The flow file belongs to the destination node and lies in out, while its line points into
    // the point directory, where the packet was packed. F in the route gives the extension .flo.
    EXPECT_EQ(dir_.read("out/00010002.flo"), "#" + path("out/00010002.pnt/00000000.tu1") + "\r\n");
    EXPECT_EQ(dir_.read("out/00010002.pnt/00000000.tu1"), "for the point");
    EXPECT_EQ(dir_.names("out/00010002.pnt"), (std::vector<std::string>{"00000000.tu1"}));
    EXPECT_NE(dir_.read("yarp.log").find("Mail to 2:1/2.3 attached to 2:1/2.0"), std::string::npos);
}

TEST_F(YarpRun, APointWithoutARouteGetsItsOwnFlowFileInThePointDirectory) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/00010002.pnt/00000003.out", "for the point");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00010002.pnt/00000003.hlo"), "#" + path("out/00010002.pnt/00000000.tu1") + "\r\n");
}

TEST_F(YarpRun, AWildcardBeforeAFixedPartIsNeverMatched) {
    // The pattern has a wildcard node but a fixed point 0. It would fit 2:1/2.0 if each part were
    // compared alone, yet the packet takes the default route.
    configure("COMPRESS " + kCopyIn + "\nADDRESS 2:1/*.0 9:9/9.0 C " + kCopyIn + "\n");
    put("out/00010002.out", "x");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_TRUE(dir_.exists("out/00010002.hlo"));
    EXPECT_FALSE(dir_.exists("out.009"));
}

TEST_F(YarpRun, AZoneDirectoryGivesItsZoneAndHoldsItsFlowFiles) {
    configure("COMPRESS " + kCopyIn + "\nADDRESS 2:1/5.* 4:1/1.0 C " + kCopyIn + "\n");
    put("out.003/00010002.out", "for zone 3");
    put("out.003/00010002.pnt/00000005.out", "for a point in zone 3");
    put("out/00010005.out", "via zone 4");
    ASSERT_EQ(run(), 0) << err_.str();
    // The archive number is picked per directory: out.003, its point directory and out each hand
    // out 00000000.tu1 in the same run.
    EXPECT_EQ(dir_.read("out.003/00010002.hlo"), "#" + path("out.003/00000000.tu1") + "\r\n");
    EXPECT_NE(dir_.read("yarp.log").find("Mail to 3:1/2.0 attached to 3:1/2.0"), std::string::npos);
    EXPECT_EQ(dir_.read("out.003/00010002.pnt/00000005.hlo"),
              "#" + path("out.003/00010002.pnt/00000000.tu1") + "\r\n");
    EXPECT_NE(dir_.read("yarp.log").find("Mail to 3:1/2.5 attached to 3:1/2.5"), std::string::npos);
    // The flow file for another zone lies in that zone's directory, created for it; the
    // archive stays beside the packet.
    EXPECT_EQ(dir_.read("out.004/00010001.clo"), "#" + path("out/00000000.tu1") + "\r\n");
}

TEST_F(YarpRun, Type3PacketsAndNewsBatchesAreRenamedByTheirKind) {
    configure("COMPRESS " + kRecordIn + "\nADDRESS 2:1/3.0 2:1/3.0 N " + kRecordIn + "\n");
    put("out/00010002.3UT", "type 3");
    put("out/00010003.but", "news");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), std::string(kNowHex) + ".3kt\ntype 3");
    // A renamed packet keeps its kind: .3UT becomes .3kt, and .but becomes .bag with news in
    // front. Both kinds share one sequence, so the batch gets 6553f101 although the extensions
    // differ.
    EXPECT_EQ(dir_.read("out/00000001.tu1"), "news6553f101.bag\nnews");
    EXPECT_EQ(dir_.read("out/00010003.nlo"), "#" + path("out/00000001.tu1") + "\r\n");
}

TEST_F(YarpRun, ATakenPacketOrArchiveNameIsNeverHandedToTheCompressor) {
    configure("COMPRESS " + kRecordIn + "\n");
    // The names the run would pick first are both taken, 6553f100.pkt and 00000000.tu1, so each
    // moves on by one. Handing over a taken name could overwrite the earlier packet or mix new
    // mail into another archive.
    put("out/" + std::string(kNowHex) + ".pkt", "an earlier packet");
    put("out/00000000.tu1", "an archive not sent yet");
    put("out/00010002.out", "new mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000001.tu1"), "6553f101.pkt\nnew mail");
    EXPECT_EQ(dir_.read("out/" + std::string(kNowHex) + ".pkt"), "an earlier packet");
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "an archive not sent yet");
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + path("out/00000001.tu1") + "\r\n");
}

// What binkd leaves of a sent archive ("#": truncated to 0 bytes) is removed before a
// new name is picked, in every directory of the tree, so such files do not pile up and
// their names come free; a file of another name, or one with bytes, stays.
TEST_F(YarpRun, SentArchivesAreRemovedBeforeANewNameIsPicked) {
    configure("COMPRESS " + kRecordIn + "\n");
    put("out/00000000.tu1", "");
    put("out/0000001f.MO1", "");
    put("out/00000002.we1", "not sent yet");
    put("out/readme.txt", "");
    put("out/00010002.pnt/00000005.fr1", "");
    put("out/00010002.out", "new mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "6553f100.pkt\nnew mail");  // the name came free
    EXPECT_FALSE(dir_.exists("out/0000001f.MO1"));
    EXPECT_FALSE(dir_.exists("out/00010002.pnt/00000005.fr1"));
    EXPECT_EQ(dir_.read("out/00000002.we1"), "not sent yet");
    EXPECT_TRUE(dir_.exists("out/readme.txt"));
    // The count is per directory: 00000000.tu1 and 0000001f.MO1 make 2, and the archive in the
    // point directory is not among them.
    EXPECT_NE(dir_.read("yarp.log").find("YARP Removed 2 sent archive(s) in " + path("out")),
              std::string::npos) << dir_.read("yarp.log");
}

TEST_F(YarpRun, AnExistingFlowFileKeepsItsLines) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/00010002.hlo", "^/files/a.zip\r\n");
    // The router has to end this line before it adds its own. Otherwise the two would run together
    // as one line, and neither path could be read from it.
    put("out/00010003.hlo", "~/files/b.zip");  // its last line has no line end
    put("out/00010002.out", "a");
    put("out/00010003.out", "b");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_NE(progress().find("\n... Appending to " + path("out/00010002.hlo")), std::string::npos);
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "^/files/a.zip\r\n#" + path("out/00000000.tu1") + "\r\n");
    EXPECT_EQ(dir_.read("out/00010003.hlo"), "~/files/b.zip\r\n#" + path("out/00000001.tu1") + "\r\n");
}

TEST_F(YarpRun, NamesInAnyCaseAreFoundAndNewNamesAreLowerCase) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/0001000A.OUT", "upper");
    put("out/0001000B.PNT/00000001.OUT", "upper point");
    // On a file system that tells case apart, looking for 0001000c.hlo alone would miss this file
    // and create a second flow file for the same node.
    put("out/0001000C.HLO", "#/old/archive\r\n");
    put("out/0001000C.OUT", "to an upper-case flow file");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_TRUE(dir_.exists("out/0001000a.hlo"));
    // The mailer looks for point directories in lower case only, so the flow file goes
    // there; its line names the archive where the packet was.
    EXPECT_EQ(dir_.read("out/0001000b.pnt/00000001.hlo"), "#" + path("out/0001000B.PNT/00000000.tu1") + "\r\n");
    EXPECT_EQ(dir_.read("out/0001000C.HLO"), "#/old/archive\r\n#" + path("out/00000001.tu1") + "\r\n");
    EXPECT_FALSE(dir_.exists("out/0001000c.hlo"));
}

TEST_F(YarpRun, WhatIsNotNamedByTheLayoutIsLeftAlone) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/readme.out", "not a packet");
    put("out/0001zz02.out", "not hex");
    put("out/00010002.x.out", "two dots");
    put("out/00010009.pnt", "a file where a point directory would be");
    put("out/0001000a.pnt/00000001.out", "a real point packet");
    put("out/0001000a.pnt/notes.out", "not a point name");
    put("out/zzzzzzzz.pnt/00000001.out", "not a boss node name");
    put("out.bak/00010002.out", "in a backup directory");
    put("out.txt", "a file beside the outbound");
    ASSERT_EQ(run(), 0) << err_.str();
    for (const char* kept : {"out/readme.out", "out/0001zz02.out", "out/00010002.x.out", "out/00010009.pnt",
                             "out/0001000a.pnt/notes.out", "out/zzzzzzzz.pnt/00000001.out", "out.bak/00010002.out"})
        EXPECT_TRUE(dir_.exists(kept)) << kept;
    EXPECT_EQ(dir_.names("out.bak"), (std::vector<std::string>{"00010002.out"}));
    EXPECT_EQ(dir_.read("out/0001000a.pnt/00000001.hlo"), "#" + path("out/0001000a.pnt/00000000.tu1") + "\r\n");
    std::string p = progress();
    EXPECT_NE(p.find("\nSkipping " + path("out.bak") + ": not a zone directory"), std::string::npos);
    EXPECT_NE(p.find("\nSkipping " + path("out/00010009.pnt") + ": not a directory"), std::string::npos);
    EXPECT_NE(p.find("\nSkipping " + path("out/zzzzzzzz.pnt") + ": not named by net and node"), std::string::npos);
    EXPECT_NE(p.find("\n. Found " + path("out/readme.out") + "\n.. Not named by net and node; left alone"),
              std::string::npos);
    EXPECT_NE(p.find("\n. Found " + path("out/0001000a.pnt/notes.out") + "\n.. Not named by a point number"),
              std::string::npos);
}

TEST_F(YarpRun, AFlowFileThatCannotBeOpenedLeavesThePacketUntouched) {
    configure("COMPRESS " + kCopyIn + "\n");
    // A directory under the flow file's name makes the open fail even for root, where permission
    // bits would not.
    dir_.make_dir("out/00010002.hlo");
    put("out/00010002.out", "waits");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00010002.out"), "waits");
    // The flow file is opened before the packet is renamed, so this failure needs no undoing: no
    // archive and no .pkt name appears, and the run still returns 0.
    EXPECT_EQ(dir_.names("out"), (std::vector<std::string>{"00010002.hlo", "00010002.out"}));
    EXPECT_NE(progress().find("\n... Cannot open " + path("out/00010002.hlo")), std::string::npos);
}

TEST_F(YarpRun, APacketTheTosserIsWritingWaitsForTheNextRun) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/00010002.out", "half written");
    {
        // The writer lives in this block only, so its lock is gone before the second run. The same
        // process runs the router, so the test depends on a lock that also refuses a second open
        // within one process.
        auto writer = platform::share_open(path("out/00010002.out"), "r+b");
        ASSERT_TRUE(writer);
        ASSERT_EQ(run(), 0) << err_.str();
        EXPECT_NE(progress().find("\n.... " + path("out/00010002.out") + " is in use; left for the next run"),
                  std::string::npos);
        EXPECT_EQ(dir_.read("out/00010002.out"), "half written");
        EXPECT_EQ(progress().find("Renaming"), std::string::npos);
    }
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "half written");
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + path("out/00000000.tu1") + "\r\n");
}

TEST_F(YarpRun, ANodeTheMailerIsBusyWithWaitsAndTheBusyFlagIsOnlyHeldWhileWriting) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/00010002.bsy", "");
    put("out/00010002.out", "waits for the session to end");
    put("out/00010003.out", "goes now");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_NE(progress().find("\n.. " + path("out/00010002.bsy") + ": the mailer is busy with 2:1/2.0; " +
                              path("out/00010002.out") + " left for the next run"),
              std::string::npos);
    EXPECT_EQ(dir_.read("out/00010002.out"), "waits for the session to end");
    // The flag is looked at before the flow file, so none is created for the busy node. The run
    // goes on with the other packet and returns 0.
    EXPECT_FALSE(dir_.exists("out/00010002.hlo"));
    EXPECT_TRUE(dir_.exists("out/00010002.bsy"));  // the mailer's, left alone
    EXPECT_EQ(dir_.read("out/00010003.hlo"), "#" + path("out/00000000.tu1") + "\r\n");
    // Left behind, the router's own flag would make this node look busy to the next run, just as
    // 00010002.bsy does here.
    EXPECT_FALSE(dir_.exists("out/00010003.bsy"));
}

struct FailingCompressor {
    const char* what;
    std::string command;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. A failure then shows the command instead of the bytes of the struct.
void PrintTo(const FailingCompressor& c, std::ostream* os) { *os << c.command; }

class YarpFailedPacking : public YarpRun, public ::testing::WithParamInterface<FailingCompressor> {};

TEST_P(YarpFailedPacking, KeepsThePacketUnderItsOldNameForTheNextRun) {
    configure("COMPRESS " + GetParam().command + "\n");
    put("out/00010002.out", "precious");
    // The exit code and the log tell the failure, and no empty flow file is left.
    ASSERT_EQ(run(), kExitPackingFailed) << err_.str();
    // By the time the compressor fails the packet is already called 6553f100.pkt, so it must be
    // renamed back: the scan looks for *.?UT and would not find it again under the new name.
    EXPECT_EQ(dir_.read("out/00010002.out"), "precious");
    EXPECT_EQ(dir_.names("out"), (std::vector<std::string>{"00010002.out"}));
    EXPECT_NE(progress().find(path("out/00010002.out") + " keeps its name for the next run"), std::string::npos);
    EXPECT_EQ(progress().find("Successful"), std::string::npos);
    const std::string log = dir_.read("yarp.log");
    EXPECT_EQ(log.find("packed via"), std::string::npos) << log;
    EXPECT_NE(log.find("YARP Mail to 2:1/2.0 not packed: " + GetParam().command + " failed or was not found"),
              std::string::npos) << log;
    EXPECT_NE(err_.str().find("yarp: Mail to 2:1/2.0 not packed"), std::string::npos) << err_.str();
}

// Three ways to fail: an exit code without an archive, a program that does not exist, and a
// partial archive with exit code 3. After its script, sh -c takes the next word as $0, so the word
// half makes the archive $1 and the packet $2.
INSTANTIATE_TEST_SUITE_P(
    Table, YarpFailedPacking,
    ::testing::Values(FailingCompressor{"fails", "false"},
                      FailingCompressor{"missing", "/nonexistent/archiver -a"},
                      FailingCompressor{"half", "sh -c 'echo partial > \"$1\" && exit 3' half"}),
    [](const auto& info) { return std::string(info.param.what); });

// A failing exit code alone does not decide. Here the packet is gone and the archive has its
// bytes, so discarding the archive would lose the mail; in the half case above the packet still
// exists.
TEST_F(YarpRun, AnArchiveHoldingTheOnlyCopyIsSentDespiteTheExitCode) {
    configure("COMPRESS sh -c 'mv \"$2\" \"$1\" && exit 2' move\n");
    put("out/00010002.out", "moved");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "moved");
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + path("out/00000000.tu1") + "\r\n");
}

TEST_F(YarpRun, PathsWithBlanksAndQuotesReachTheCompressorWhole) {
    std::string root = dir_ / "it's an out";
    dir_.make_dir("it's an out");
    // Written here and not by configure(), which always sets out/ as the root. The path has blanks
    // and a single quote, so putting it between single quotes is not enough: the quote inside must
    // be escaped too.
    dir_.write("yarp.cfg", "MYADDR 2:250/10\nOUTBOUND " + root + "/\nCOMPRESS " + kCopyIn + "\n");
    put("it's an out/00010002.out", "quoted");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("it's an out/00000000.tu1"), "quoted");
    EXPECT_EQ(dir_.read("it's an out/00010002.hlo"), "#" + root + "/00000000.tu1\r\n");
}

TEST_F(YarpRun, TheCompressorRunsThroughTheInterpreterNamedByComspec) {
    configure("COMPRESS " + kCopyIn + "\n");
    put("out/00010002.out", "via comspec");
    // Each argument is logged with a | after it, then the real shell runs with the same ones. The
    // expected log has two fields, -c and the whole command line, so the command is passed on as
    // one argument.
    dir_.write_script("interpreter", "printf '%s|' \"$@\" >> \"" + path("interpreter.log") + "\"\nexec /bin/sh \"$@\"\n");
    const char* before = std::getenv("COMSPEC");
    // The value is copied because setenv may make the pointer from getenv invalid.
    const std::string kept = before ? before : "";
    ::setenv("COMSPEC", path("interpreter").c_str(), 1);
    // The result is checked only after COMSPEC is restored: a failing ASSERT returns at once and
    // would leave this interpreter to the tests that follow.
    int rc = run();
    if (before) ::setenv("COMSPEC", kept.c_str(), 1);
    else ::unsetenv("COMSPEC");
    ASSERT_EQ(rc, 0) << err_.str();
    EXPECT_EQ(dir_.read("interpreter.log"), "-c|" + kCopyIn + " '" + path("out/yarp-00000000.tu1") + "' '" +
                                                path("out/" + std::string(kNowHex) + ".pkt") + "'|");
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "via comspec");
}

TEST_F(YarpRun, ARelativeOutboundStillWritesFullPathsIntoFlowFiles) {
    dir_.write("yarp.cfg", "MYADDR 2:250/10\nOUTBOUND out/\nCOMPRESS " + kCopyIn + "\n");
    put("out/00010002.out", "x");
    // out/ is relative to the current directory, so the run has to happen inside the scratch
    // directory. The flow file needs the full path because a mailer started elsewhere could not
    // find out/00000000.tu1.
    ftn_test::CurrentDirectory here(dir_.path());
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + path("out/00000000.tu1") + "\r\n");
}

TEST_F(YarpRun, AnEmptyTreeIsANormalRun) {
    configure("");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(progress(), "\nScanning " + path("out") + "/*.?UT\n");
    EXPECT_EQ(dir_.read("yarp.log"), "");
}

// FD mode.

class YarpFdMode : public YarpRun {
protected:
    void SetUp() override {
        YarpRun::SetUp();
        dir_.make_dir("msg");
    }
    // The own address replaces the default head, so the configuration has one MYADDR line. FD
    // makes the router write a message with the archive attached instead of a flow file.
    void configure_fd(const std::string& own, const std::string& route) {
        configure("FD\nMSGDIR " + (dir_ / "msg/") + "\n" + route, "MYADDR " + own + "\n");
    }
};

TEST_F(YarpFdMode, AnotherZoneGetsAnIntlLineAndNoPointLines) {
    configure_fd("2:250/10.0", "ADDRESS 2:1/2.* 1:5/6.0 C " + kCopyIn + "\n");
    put("out/00010002.out", "attach me");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_NE(progress().find("\n...... Successful!  Making *.MSG attach and cleaning.."), std::string::npos);
    std::string archive = path("out/00000000.tu1");
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "attach me");
    EXPECT_EQ(dir_.names("out"), (std::vector<std::string>{"00000000.tu1"}));  // no flow file, no packet

    std::string msg = dir_.read("msg/1.msg");
    ASSERT_GE(msg.size(), 190u);
    // Words are stored low byte first. The cast to uint8_t matters for net 250: its low byte 0xfa
    // would be negative as a signed char and spoil the result.
    auto u16 = [&](std::size_t off) { return unsigned(std::uint8_t(msg[off])) | unsigned(std::uint8_t(msg[off + 1])) << 8; };
    EXPECT_EQ(msg.substr(0, 15), std::string("Attach Message") + '\0');
    EXPECT_EQ(msg.substr(36, 15), std::string("Mail Processor") + '\0');
    EXPECT_EQ(msg.substr(72, archive.size() + 1), archive + '\0');
    EXPECT_EQ(msg.substr(144, 20), std::string("14 Nov 23  22:13:20") + '\0');
    EXPECT_EQ(u16(166), 6u);    // destination node
    EXPECT_EQ(u16(168), 10u);   // origin node
    EXPECT_EQ(u16(172), 250u);  // origin net
    EXPECT_EQ(u16(174), 5u);    // destination net
    EXPECT_EQ(u16(186), 0x0190u);
    // Together with the checks above this covers each word from 164 to 188. None carries zone 1 or
    // 2, so the zones stand only in the text lines.
    for (std::size_t off : {164, 170, 176, 178, 180, 182, 184, 188}) EXPECT_EQ(u16(off), 0u) << off;
    // FLAGS stands in a literal of its own because \x01F would be read as one longer hex escape.
    // INTL is there because the zones differ, and it gives the addresses without points. CRA comes
    // from the C of the route.
    EXPECT_EQ(msg.substr(190),
              "\x01MSGID: 2:250/10.0 6553f100\r"
              "\x01MSGTO: 1:5/6.0\r"
              "\x01" "FLAGS TFS XMA CRA\r"
              "\x01INTL 1:5/6 2:250/10\r"
              "\x01PID: YARP 0.1\r");
}

TEST_F(YarpFdMode, PointsGetFmptAndToptAndTheNextFreeMessageNumber) {
    configure_fd("2:250/10.1", "ADDRESS 2:1/2.* 2:5/6.7 H " + kCopyIn + "\n");
    // An upper-case name takes its number too, so the new message is 2.msg.
    put("msg/1.MSG", "someone else's message");
    put("out/00010002.out", "attach me");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("msg/1.MSG"), "someone else's message");
    std::string msg = dir_.read("msg/2.msg");
    ASSERT_GE(msg.size(), 190u);
    // Both addresses are in zone 2, so there is no INTL line. The points are not 0 and each gets
    // its line: own point 1 in FMPT, destination point 7 in TOPT. H in the route gives HLD.
    EXPECT_EQ(msg.substr(190),
              "\x01MSGID: 2:250/10.1 6553f100\r"
              "\x01MSGTO: 2:5/6.7\r"
              "\x01" "FLAGS TFS XMA HLD\r"
              "\x01" "FMPT 1\r"
              "\x01TOPT 7\r"
              "\x01PID: YARP 0.1\r");
}

TEST_F(YarpFdMode, AFailedPackingWritesNoMessage) {
    configure_fd("2:250/10.0", "COMPRESS false\n");
    put("out/00010002.out", "stays");
    ASSERT_EQ(run(), kExitPackingFailed) << err_.str();
    EXPECT_EQ(dir_.names("msg"), std::vector<std::string>{});
    EXPECT_EQ(dir_.read("out/00010002.out"), "stays");
}

// The directory has to exist at the start, or the settings check would end the run with code 1.
// The run still returns 0, since the packing itself worked.
TEST_F(YarpFdMode, AnAttachMessageThatCannotBeCreatedLeavesTheArchive) {
    // The message directory goes away while the compressor runs.
    configure_fd("2:250/10.0", "COMPRESS sh -c 'cp \"$2\" \"$1\" && rmdir \"" + (dir_ / "msg") + "\"' copy\n");
    put("out/00010002.out", "archived");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "archived");
    // The packet is gone; the record stays so the next run writes the message.
    EXPECT_EQ(dir_.names("out"), (std::vector<std::string>{"00000000.tu1", "00000000.tu1.yarp"}));
    EXPECT_NE(progress().find("stays without attach until the next run"), std::string::npos);
}

// Settings that cannot work end the run before anything is touched.

struct BadSettings {
    const char* what;
    std::string config;  // "@" stands for the scratch directory
    const char* message;
};

void PrintTo(const BadSettings& b, std::ostream* os) { *os << b.config; }

class YarpRefuses : public YarpRun, public ::testing::WithParamInterface<BadSettings> {};

TEST_P(YarpRefuses, WithAClearErrorAndExitCode1) {
    auto here = [&](std::string s) {
        // Each search starts again at the front, so the loop ends only if the scratch path itself
        // holds no @.
        for (auto at = s.find('@'); at != std::string::npos; at = s.find('@')) s.replace(at, 1, dir_.path());
        return s;
    };
    dir_.write("yarp.cfg", here(GetParam().config));
    put("out/00010002.out", "untouched");
    EXPECT_EQ(run(), 1);
    EXPECT_NE(err_.str().find(here(GetParam().message)), std::string::npos) << err_.str();
    // The tree is as it was: the settings are checked before the scan, so even a good packet is
    // not packed.
    EXPECT_EQ(dir_.names("out"), (std::vector<std::string>{"00010002.out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, YarpRefuses,
    ::testing::Values(
        BadSettings{"NoOutbound", "MYADDR 2:250/10\nCOMPRESS cp\n", "no OUTBOUND"},
        BadSettings{"MissingOutbound", "OUTBOUND @/nowhere/\n", "@/nowhere/ does not exist"},
        BadSettings{"FdWithoutMsgdir", "OUTBOUND @/out/\nFD\n", "FD mode needs MSGDIR"},
        BadSettings{"FdWithMissingMsgdir", "OUTBOUND @/out/\nFD\nMSGDIR @/nomsg/\n", "@/nomsg/ does not exist"},
        BadSettings{"BadAddress", "OUTBOUND @/out/\nMYADDR 2:250\n", "MYADDR 2:250"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(YarpRun, AConfigurationThatCannotBeReadIsAnError) {
    EXPECT_EQ(run_yarp({dir_ / "no-such.cfg"}, clock_, out_, err_), 1);
    EXPECT_NE(err_.str().find("cannot read the configuration file " + (dir_ / "no-such.cfg")), std::string::npos);
    EXPECT_NE(err_.str().find("\nCould you *PLEASE* configure me?\n"), std::string::npos);
}

TEST_F(YarpRun, AnyOtherNumberOfArgumentsShowsTheUsage) {
    // The list leaves out the program's name: run() passes one element, so none and two are both
    // wrong.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        out_.str("");
        err_.str("");
        EXPECT_EQ(run_yarp(args, clock_, out_, err_), 1);
        std::string s = out_.str();
        EXPECT_EQ(s.substr(0, 25), "\nYARP Router/Packer Util\n");
        EXPECT_NE(s.find("\nCompiled on "), std::string::npos);
        EXPECT_EQ(err_.str(), kUsageText);
    }
}

}  // namespace
}  // namespace yarp
