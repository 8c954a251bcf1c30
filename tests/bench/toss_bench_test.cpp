/*
 * Checks the helpers of the toss benchmark: counting messages in each base format, making a
 * workload of packets, running a program while measuring it, reading an strace summary and
 * removing a scratch tree. The tests that need files build a small tree in a ScratchDir, call a
 * helper on it and compare the counts it gives. The last test joins the pieces: a generated
 * workload is prepared for qir and tossed, and what was stored is compared area by area with what
 * the workload says it holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/toss/arrival.h"
#include "bench/toss/runner.h"
#include "bench/toss/scratch.h"
#include "bench/toss/tossers.h"
#include "bench/toss/workload.h"
#include "tests/test_support/scratch_dir.h"

using namespace toss_bench;

namespace {

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    // Shifting binds tighter than the mask, so byte i is bits 8*i and up: 0x1234 gives 34 12 00
    // 00, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char(v >> (8 * i) & 0xFF);
    return s;
}

std::string jam_entry(std::uint32_t user_crc, std::uint32_t header_offset) {
    return le32(user_crc) + le32(header_offset);
}

}  // namespace

TEST(TossBenchArrival, JamIndexCountsOnlyEntriesThatStandForAMessage) {
    ftn_test::ScratchDir dir;
    // A placeholder first, as some JAM writers leave one, then two messages (one of them at
    // offset 0, the first header), then a piece shorter than an entry.
    dir.write("A000.JDX", jam_entry(0, 0xFFFFFFFF) + jam_entry(0x1234, 0) + jam_entry(0x5678, 1024) + "xyz");
    // The index is 27 bytes: three entries of eight and three bytes over. The entry with offset
    // 0xFFFFFFFF and the tail are left out, which makes two. The base is asked for in lower case
    // though the file is A000.JDX.
    EXPECT_EQ(count_stored(Base::jam, dir / "a000"), 2u);
    // A base that has no index file counts as empty, not as a failure.
    EXPECT_EQ(count_stored(Base::jam, dir / "a001"), 0u);
}

TEST(TossBenchArrival, SquishIndexCountsWholeRecordsInAnyCase) {
    ftn_test::ScratchDir dir;
    // Records are 12 bytes, so these 67 bytes are five whole records and a tail of seven that must
    // not count.
    dir.write("a000.SQI", std::string(12 * 5 + 7, '\1'));
    dir.write("a000.sqd", std::string(4096, '\0'));
    EXPECT_EQ(count_stored(Base::squish, dir / "a000"), 5u);
}

TEST(TossBenchArrival, MsgBaseCountsMsgFilesOnly) {
    ftn_test::ScratchDir dir;
    dir.write("3.msg", "x");
    dir.write("4.MSG", "x");
    dir.write("lastread", "x");
    // The name matches but it is a directory, so the count below must stay at two.
    dir.make_dir("5.msg");
    EXPECT_EQ(count_stored(Base::msg, dir.path()), 2u);
}

TEST(TossBenchWorkload, PacketsHoldEveryMessageOnceAtAbout1700Bytes) {
    ftn_test::ScratchDir dir;
    WorkloadShape shape;
    // 250 messages at 100 to a packet round up to three packets.
    shape.messages = 250;
    shape.per_packet = 100;
    shape.areas = 7;
    Workload w = generate_workload(shape, dir.path());
    ASSERT_EQ(w.packets, 3u);
    EXPECT_EQ(dir.names().size(), 3u);
    EXPECT_EQ(count_packed_echomail(dir.path()), 250u);
    ASSERT_EQ(w.area_of.size(), 250u);
    // The tally is recounted from area_of to check per_area independently; at() throws if an area
    // number is not below 7.
    std::vector<std::size_t> tally(7, 0);
    for (std::uint32_t a : w.area_of) ++tally.at(a);
    EXPECT_EQ(tally, w.per_area);
    double average = double(w.packet_bytes) / 250;
    EXPECT_GT(average, 1500);
    EXPECT_LT(average, 1900);
}

TEST(TossBenchRunner, StraceSummaryWithAndWithoutErrorColumns) {
    // The rows stand in order of time, and only openat has a number in the errors column, so the
    // name is the fifth field in some rows and the sixth in that one.
    const std::string summary =
        "% time     seconds  usecs/call     calls    errors syscall\n"
        "------ ----------- ----------- --------- --------- ----------------\n"
        " 40.00    0.004000           4      1000           write\n"
        " 35.00    0.003500           1      3000        12 openat\n"
        " 25.00    0.002500           2      1200           close\n"
        "------ ----------- ----------- --------- --------- ----------------\n"
        "100.00    0.010000           1      5200        12 total\n";
    std::optional<SyscallCount> c = parse_strace_summary(summary);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->total, 5200u);
    ASSERT_EQ(c->by_name.size(), 3u);
    // The result is ordered by calls, highest first: openat 3000, close 1200, write 1000.
    EXPECT_EQ(c->by_name[0], (std::pair<std::string, std::uint64_t>{"openat", 3000}));
    EXPECT_EQ(c->by_name[2].first, "write");
    // Text without a table gives no value rather than a total of zero, so a failed run cannot pass
    // for a program that makes no calls.
    EXPECT_FALSE(parse_strace_summary("strace: exec: No such file or directory\n"));
}

TEST(TossBenchRunner, ExitCodeAndAProgramThatCannotStart) {
    ftn_test::ScratchDir dir;
    RunResult r = run_measured({"/bin/sh", "-c", "echo here; exit 3"}, dir.path(), dir / "out.txt");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_GT(r.peak_kb, 0);
    EXPECT_EQ(dir.read("out.txt"), "here\n");
    // A program that cannot be started is told by started, not by an exit code.
    EXPECT_FALSE(run_measured({dir / "no-such-program"}, dir.path(), dir / "out.txt").started);
}

TEST(TossBenchArrival, EchomailCountedAcrossTheReadingPieces) {
    ftn_test::ScratchDir dir;
    // The counter reads a megabyte at a time: one mark straddles the first boundary.
    std::string bytes(std::size_t(1) << 20, 'x');
    // The lengths are given because the literals hold a NUL, at which a plain C string would end.
    // The first mark has three bytes before the boundary and the rest after it; the second lies
    // wholly in the next piece.
    bytes.replace(bytes.size() - 3, 3, std::string("\0AR", 3));
    bytes += std::string("EA:TAG\r...", 10) + std::string("\0AREA:TWO", 9);
    dir.make_dir("out");
    dir.write("out/00fa0002.out", bytes);
    EXPECT_EQ(count_packed_echomail(dir / "out"), 2u);
}

TEST(TossBenchRunner, PeakMemoryIsTheProgramsOwnNotTheBenchs) {
    Launcher launcher;
    ASSERT_TRUE(launcher.ok());
    // The bench grows after the launcher is made; what it starts must not show that.
    std::vector<char> big(std::size_t(96) << 20, 'x');
    ftn_test::ScratchDir dir;
    RunResult r = launcher.run({"/bin/sh", "-c", "exit 0"}, dir.path(), dir / "out.txt");
    EXPECT_TRUE(r.started);
    EXPECT_GT(r.peak_kb, 0);
    // The vector is filled, so its pages are really in use: an inherited peak would show at least
    // 98304 KB against the 32768 allowed here.
    EXPECT_LT(r.peak_kb, 32 * 1024) << "the child's peak holds the " << big.size() << " bytes of its parent";
}

TEST(TossBenchScratch, RemovesTheTreeButNothingALinkInItPointsAt) {
    ftn_test::ScratchDir outside;
    outside.write("keep.txt", "mine");
    ftn_test::ScratchDir dir;
    dir.make_dir("tree/bases/a000");
    dir.make_dir("tree/bases/a001");
    dir.write("tree/bases/a000/3.msg", "x");
    dir.write("tree/bases/a001/3.msg", "x");
    dir.write("tree/qir.cfg", "x");
    // A removal that followed this link would delete keep.txt; the link itself must go, or the
    // tree could not.
    std::filesystem::create_directory_symlink(outside.path(), dir / "tree/bases/link");
    remove_tree(dir / "tree");
    EXPECT_FALSE(dir.exists("tree"));
    EXPECT_EQ(outside.read("keep.txt"), "mine");
}

TEST(TossBenchSetup, QirFindsEveryAreaByBinarySearchInTheFastSearchSetUp) {
    // Past a thousand areas the tags' text order is not their numbers' ("A1000" before
    // "A999"): the area lines must follow the text, or the search misses areas.
    ftn_test::ScratchDir packets, run;
    WorkloadShape shape;
    shape.messages = 2400;
    shape.areas = 1200;
    shape.fast_search = true;
    const Workload w = generate_workload(shape, packets.path());
    ASSERT_EQ(w.packets, 24u);
    // prepare() gets the run directory and returns the command line to start; an empty one ends
    // the test before anything is run.
    const std::vector<std::string> command = kQir.prepare(w, Base::msg, ftn_test::built_program("qir"), run.path());
    ASSERT_FALSE(command.empty());
    const RunResult r = run_measured(command, run.path(), run / "output.txt");
    ASSERT_TRUE(r.started);
    // Comparing each area, not just the total of 2400, also catches messages stored in the wrong
    // area.
    EXPECT_EQ(count_stored_per_area(Base::msg, run.path(), shape.areas), w.per_area);
    EXPECT_EQ(kQir.count_bad(run.path()), 0u);
}
