// Runs of the router after one that was killed part way: what that run left (its busy
// flag, packing records, renamed packets, temporary and whole archives) is finished by
// the next run, once; what yarp did not make is left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "router/attach_message.h"
#include "router/packing_record.h"
#include "tests/router/yarp_run_fixture.h"

namespace yarp {
namespace {

using Names = std::vector<std::string>;

// The fixture's clock is fixed, so a packet renamed in the test run would first be offered this
// same name; the next one is 6553f101.pkt.
const std::string kRenamed = std::string(kNowHex) + ".pkt";
// What kRecordIn makes of the renamed packet "mail".
const std::string kPackedMail = kRenamed + "\nmail";

// No process is killed here. The tests lay out by hand the files that a run would leave at a given
// moment, its record first, and then start the router on them.
class YarpResumes : public YarpRun {
protected:
    // What a run writes down before it renames out/00010002.out (for 2:1/2) to kRenamed,
    // to be packed into 00000000.tu1.
    void record(const std::string& directory = "out", const ftn::FtnAddress& destination = {2, 1, 2, 0}) {
        // The record lies beside the archive under the archive's name with ".yarp" added. It ties
        // together the directory, the archive, the destination and both names of the packet, which
        // is what a later run needs to go on.
        ASSERT_TRUE(write_packing_record({path(directory), "00000000.tu1", destination, "00010002.out", kRenamed}));
    }
    std::string flow(const std::string& name = "00010002.hlo") {
        return dir_.exists("out/" + name) ? dir_.read("out/" + name) : "<none>";
    }
    std::string line(const std::string& archive) { return "#" + path("out/" + archive) + "\r\n"; }
    bool said(const std::string& text) const { return progress().find(text) != std::string::npos; }
};

// One state a killed run can leave, and what the next run makes of it. A null pointer means no
// such file, while "" means an empty one: an empty archive is one the mailer has emptied after
// sending. An empty archive_after means that the archive is gone at the end.
struct Left {
    const char* what;
    bool packet;          // the renamed packet is still there
    const char* temp;     // under the temporary archive name, when anything
    const char* archive;  // under the archive's own name, when anything
    std::string flow;     // the flow file; "@" stands for the archive's path
    const char* archive_after;
    bool listed_now;      // this run appends the archive's line
};

void PrintTo(const Left& l, std::ostream* os) { *os << l.what; }

// The fixture already descends from a gtest Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class YarpFinishes : public YarpResumes, public ::testing::WithParamInterface<Left> {};

TEST_P(YarpFinishes, WhatAKilledRunLeftOnce) {
    const Left& c = GetParam();
    configure("COMPRESS " + kRecordIn + "\n");
    record();
    if (c.packet) put("out/" + kRenamed, "mail");
    if (c.temp) put("out/yarp-00000000.tu1", c.temp);
    if (c.archive) put("out/00000000.tu1", c.archive);
    std::string before = c.flow;
    if (auto at = before.find('@'); at != std::string::npos) before.replace(at, 1, path("out/00000000.tu1"));
    // An empty text means no flow file at all before the run, not an empty one.
    if (!before.empty()) put("out/00010002.hlo", before);

    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_TRUE(said("\n. Found " + path("out/00000000.tu1.yarp") +
                     ": 00010002.out for 2:1/2.0, left unfinished by an earlier run"))
        << progress();
    EXPECT_NE(dir_.read("yarp.log").find("YARP Finishing mail to 2:1/2.0 attached to 2:1/2.0"), std::string::npos);
    const std::string after = before + (c.listed_now ? line("00000000.tu1") : "");
    // In the row where the mailer has sent the archive nothing was there before and nothing is
    // added, yet the flow file is expected to exist and be empty, as the list of names below also
    // says.
    EXPECT_EQ(flow(), after);
    // An archive the mailer has sent (emptied) goes once its record is done with.
    const Names left = *c.archive_after ? Names{"00000000.tu1", "00010002.hlo"} : Names{"00010002.hlo"};
    if (*c.archive_after) {
        EXPECT_EQ(dir_.read("out/00000000.tu1"), c.archive_after);
    }
    // The whole directory is compared, so a record, temporary archive, renamed packet or busy flag
    // left over would fail here.
    EXPECT_EQ(dir_.names("out"), left);

    // The second run finds no record any more. It must neither list the archive again nor touch
    // it.
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(flow(), after);
    EXPECT_EQ(dir_.names("out"), left);
}

// The packet decides what a temporary archive is worth. While the packet is there the archive may
// be half written, so it is thrown away and packed anew; once the packet is gone it holds the only
// copy and gets its final name. An archive under its own name is whole, so a packet still beside
// it is only removed. The flow line is then added unless a line for that path, with or without
// '#', is there already.
INSTANTIATE_TEST_SUITE_P(
    Table, YarpFinishes,
    ::testing::Values(
        Left{"KilledBeforeTheCompressor", true, nullptr, nullptr, "", kPackedMail.c_str(), true},
        Left{"KilledInTheCompressor", true, "half an arch", nullptr, "", kPackedMail.c_str(), true},
        // The compressor had moved the packet in when the run was killed.
        Left{"KilledAfterAMovingCompressor", false, "whole", nullptr, "", "whole", true},
        Left{"KilledBeforeTheFlowLine", true, nullptr, "whole", "", "whole", true},
        Left{"KilledBeforeTheFlowLinePacketMovedIn", false, nullptr, "whole", "", "whole", true},
        Left{"KilledAfterTheFlowLine", true, nullptr, "whole", "#@\r\n", "whole", false},
        Left{"KilledAfterTheFlowLineWithoutPrefix", true, nullptr, "whole", "@\r\n", "whole", false},
        // binkd empties an archive sent by a "#" line and drops the line.
        Left{"SentSinceByTheMailer", false, nullptr, "", "", "", false},
        // A line marked done names an archive of the same name sent earlier.
        Left{"OnlyALineMarkedDone", false, nullptr, "whole", "~@\r\n", "whole", true}),
    [](const auto& info) { return std::string(info.param.what); });

// The record is written before the rename, so a run killed between the two leaves a record whose
// packet still has its old name.
TEST_F(YarpResumes, APacketNotRenamedYetIsPackedAsFound) {
    configure("COMPRESS " + kRecordIn + "\n");
    record();
    put("out/00010002.out", "mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_TRUE(said("\n.. 00010002.out was not renamed yet")) << progress();
    EXPECT_EQ(flow(), line("00000000.tu1"));
    EXPECT_EQ(dir_.names("out"), (Names{"00000000.tu1", "00010002.hlo"}));
}

TEST_F(YarpResumes, APacketOfThisRunNeverTakesTheNameOfOneLeftUnfinished) {
    // The killed run's packet went into its archive under kRenamed in this very second.
    configure("COMPRESS " + kRecordIn + "\n");
    // No file is called kRenamed now, as the packet went into the temporary archive; only the
    // record still names it. A search of the directory alone would give that name out again.
    record();
    put("out/yarp-00000000.tu1", kPackedMail);
    put("out/00010002.out", "new mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000001.tu1"), "6553f101.pkt\nnew mail");
    // The unfinished archive is listed before the new one, so old work is done before new packets
    // are taken.
    EXPECT_EQ(flow(), line("00000000.tu1") + line("00000001.tu1"));
}

TEST_F(YarpResumes, WhileTheNodeIsBusyTheRecordKeepsItsPacketAndArchiveName) {
    configure("COMPRESS " + kRecordIn + "\n");
    // The parent is alive during the test, so its flag cannot be taken for a stale one.
    const std::string holder = std::to_string(::getppid());
    put("out/00010002.bsy", holder + "\n");
    record();
    put("out/" + kRenamed, "mail");
    put("out/00010003.out", "for 1/3");
    // A busy node is not a failure: the exit code stays 0 and the other node is still served.
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_TRUE(said("\n.. " + path("out/00010002.bsy") + ": the mailer is busy with 2:1/2.0 (process " + holder +
                     "); " + kRenamed + " left for the next run"))
        << progress();
    // No file 00000000.tu1 exists yet, but the record has claimed the name, so the packet for the
    // other node goes into 00000001.tu1.
    EXPECT_EQ(flow("00010003.hlo"), line("00000001.tu1"));
    EXPECT_EQ(dir_.names("out"), (Names{"00000000.tu1.yarp", "00000001.tu1", "00010002.bsy", "00010003.hlo", kRenamed}));

    // With the flag gone, as after the mailer's session, the next run finishes the work under the
    // name the record kept.
    ASSERT_EQ(::unlink(path("out/00010002.bsy").c_str()), 0);
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), kPackedMail);
    EXPECT_EQ(flow(), line("00000000.tu1"));
}

TEST_F(YarpResumes, APacketWhoseOldNameIsTakenAgainWaitsWithItsRecord) {
    // The command "false" does nothing but fail, so no archive comes about and both packets must
    // survive the run.
    configure("COMPRESS false\n");
    record();
    put("out/" + kRenamed, "old mail");
    put("out/00010002.out", "new mail");  // the tosser's next packet for the node
    ASSERT_EQ(run(), kExitPackingFailed) << err_.str();
    EXPECT_TRUE(said("the packet waits as " + path("out/" + kRenamed) + " for the next run")) << progress();
    // Giving the old packet its first name back would overwrite the tosser's new one. It keeps its
    // time name, and the record stays with it, since without one the next run would not know where
    // it belongs.
    EXPECT_EQ(dir_.names("out"), (Names{"00000000.tu1.yarp", "00010002.out", kRenamed}));

    configure("COMPRESS " + kRecordIn + "\n");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), kRenamed + "\nold mail");
    // The new packet gets the next time name and the next archive, so the two mails stay apart
    // although they go to the same node.
    EXPECT_EQ(dir_.read("out/00000001.tu1"), "6553f101.pkt\nnew mail");
    EXPECT_EQ(flow(), line("00000000.tu1") + line("00000001.tu1"));
    EXPECT_EQ(dir_.names("out"), (Names{"00000000.tu1", "00000001.tu1", "00010002.hlo"}));
}

// The record and archive lie in the point's directory, but the route attaches to the boss node
// 2:1/2.0. The line therefore goes into the flow file in the outbound directory itself, under
// ".flo" for flavour F.
TEST_F(YarpResumes, ARecordInAPointDirectoryReachesTheBossNodesFlowFile) {
    configure("ADDRESS 2:1/2.* 2:1/2.0 F " + kRecordIn + "\n");
    put("out/00010002.pnt/" + kRenamed, "mail");
    record("out/00010002.pnt", {2, 1, 2, 3});
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(flow("00010002.flo"), "#" + path("out/00010002.pnt/00000000.tu1") + "\r\n");
    EXPECT_EQ(dir_.names("out/00010002.pnt"), Names{"00000000.tu1"});
}

// The look of a name proves nothing: without a readable record the router neither packs, renames
// nor deletes these files. They still block their names. 0 is taken by an archive, 1 by a
// temporary one and 2 by the unreadable record, so the new archive gets 3.
TEST_F(YarpResumes, WhatYarpDidNotWriteDownIsLeftAlone) {
    configure("COMPRESS " + kRecordIn + "\n");
    put("out/00000000.tu1", "the sysop's");
    put("out/yarp-00000001.tu1", "no record names it");
    put("out/6553f0ff.pkt", "renamed by an older yarp");
    put("out/00000002.tu1.yarp", "not a record");
    put("out/00010002.out", "mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_TRUE(said("\n. " + path("out/00000002.tu1.yarp") + " is no packing record yarp can read; left alone"));
    // Every name those hold is passed by.
    EXPECT_EQ(flow(), line("00000003.tu1"));
    EXPECT_EQ(dir_.read("out/00000000.tu1"), "the sysop's");
    EXPECT_EQ(dir_.read("out/yarp-00000001.tu1"), "no record names it");
    EXPECT_EQ(dir_.read("out/6553f0ff.pkt"), "renamed by an older yarp");
    EXPECT_EQ(dir_.read("out/00000002.tu1.yarp"), "not a record");
}

// The busy flag of a node.

TEST_F(YarpRun, ABusyFlagOfAnEndedProcessIsRemovedAndLogged) {
    configure("COMPRESS " + kCopyIn + "\n");
    const std::string ended = std::to_string(ended_process_id());
    put("out/00010002.bsy", ended + "\n");
    put("out/00010002.out", "mail");
    ASSERT_EQ(run(), 0) << err_.str();
    const std::string bsy = path("out/00010002.bsy");
    // The removal is told twice in different words, on the screen and in the log. The log line
    // carries the fixture's fixed time.
    EXPECT_NE(progress().find("\n.. " + bsy + ": left behind (process " + ended + " is gone); removed"),
              std::string::npos)
        << progress();
    EXPECT_NE(dir_.read("yarp.log").find("  14 Nov 22:13:20 YARP Removed the stale busy flag " + bsy +
                                         ": process " + ended + " is gone\r\n"),
              std::string::npos);
    EXPECT_EQ(dir_.read("out/00010002.hlo"), "#" + path("out/00000000.tu1") + "\r\n");
    // The node is served in the same run, and the flag the router set for itself is gone at the
    // end as well.
    EXPECT_EQ(dir_.names("out"), (Names{"00000000.tu1", "00010002.hlo"}));
}

TEST_F(YarpRun, ABusyFlagOfALiveProcessKeepsTheNodeWaiting) {
    configure("COMPRESS " + kCopyIn + "\n");
    const std::string live = std::to_string(::getppid());
    put("out/00010002.bsy", live + "\n");
    put("out/00010002.out", "mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_NE(progress().find(": the mailer is busy with 2:1/2.0 (process " + live + "); "), std::string::npos);
    EXPECT_EQ(dir_.read("out/00010002.bsy"), live + "\n");
    // The packet still has its first name and there is no record, so the flag is looked at before
    // anything is renamed or written down.
    EXPECT_EQ(dir_.names("out"), (Names{"00010002.bsy", "00010002.out"}));
}

// Stale flags are cleared even with no packet to pack, and in point directories too. The empty
// flag names no process and is not old enough, and the live one is kept whatever its age, so only
// the ended process's flag goes.
TEST_F(YarpRun, StaleBusyFlagsGoAlsoWhereNoPacketWaits) {
    configure("");
    const std::string ended = std::to_string(ended_process_id()), live = std::to_string(::getppid());
    put("out/00010007.bsy", "");
    put("out/00010008.bsy", live + "\n");
    put("out/00010009.pnt/00000001.bsy", ended + "\n");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_NE(dir_.read("yarp.log").find("YARP Removed the stale busy flag " + path("out/00010009.pnt/00000001.bsy") +
                                         ": process " + ended + " is gone\r\n"),
              std::string::npos);
    EXPECT_EQ(dir_.names("out"), (Names{"00010007.bsy", "00010008.bsy", "00010009.pnt"}));
    EXPECT_EQ(dir_.read("out/00010008.bsy"), live + "\n");
    EXPECT_EQ(dir_.names("out/00010009.pnt"), Names{});
}

// FD mode: the attach message takes the flow line's place.

class YarpResumesFd : public YarpResumes {
protected:
    // The base set-up runs first, then the configuration turns on FD mode and names the message
    // directory just made.
    void SetUp() override {
        YarpResumes::SetUp();
        dir_.make_dir("msg");
        configure("FD\nMSGDIR " + (dir_ / "msg/") + "\nCOMPRESS " + kRecordIn + "\n");
    }
    // Cuts out the subject field, 72 bytes from offset 72, with its zero bytes.
    std::string subject(const std::string& msg) { return dir_.read("msg/" + msg).substr(72, 72); }
};

// Without a packet or a flow file, only the record tells that the whole archive still waits for
// its message.
TEST_F(YarpResumesFd, AWholeArchiveWithoutItsMessageGetsOne) {
    record();
    put("out/00000000.tu1", "whole");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.names("msg"), Names{"1.msg"});
    // The closing zero is compared too, so a longer subject that merely begins with the path would
    // fail.
    EXPECT_EQ(subject("1.msg").substr(0, path("out/00000000.tu1").size() + 1), path("out/00000000.tu1") + '\0');
    EXPECT_EQ(dir_.names("out"), Names{"00000000.tu1"});
}

TEST_F(YarpResumesFd, AMessageWrittenAlreadyIsNotWrittenAgain) {
    record();
    put("out/00000000.tu1", "whole");
    put("out/" + kRenamed, "mail");
    // The time is left empty, unlike that of a message written by this run, so recognising it
    // cannot rest on the date.
    AttachMessage m{{2, 250, 10, 0}, {2, 1, 2, 0}, 'H', path("out/00000000.tu1"), {}, 1};
    put("msg/1.msg", attach_message_bytes(m));
    ASSERT_EQ(run(), 0) << err_.str();
    // A second message would appear as 2.msg and send the same archive twice. The packet still
    // lying there is already in the archive and is only removed.
    EXPECT_EQ(dir_.names("msg"), Names{"1.msg"});
    EXPECT_EQ(dir_.names("out"), Names{"00000000.tu1"});
}

TEST_F(YarpResumesFd, APacketLeftUnderItsTimeNameIsPackedAndAttached) {
    record();
    put("out/" + kRenamed, "mail");
    ASSERT_EQ(run(), 0) << err_.str();
    EXPECT_EQ(dir_.read("out/00000000.tu1"), kPackedMail);
    EXPECT_EQ(dir_.names("msg"), Names{"1.msg"});
    // No flow file appears beside the archive: in this mode the message alone announces it.
    EXPECT_EQ(dir_.names("out"), Names{"00000000.tu1"});
}

}  // namespace
}  // namespace yarp
