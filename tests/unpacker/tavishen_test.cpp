// The unpacker run in-process, with stand-in archivers written as shell scripts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/shared_file.h"
#include "tests/test_support/scratch_dir.h"
#include "unpacker/archiver_format.h"
#include "unpacker/tavishen.h"

namespace {
using unpacker::ArchiverRecord;

const std::string kZipSignature = "PK\x03\x04";

// A negative offset counts back from the end of the archive. The copy is not checked against the
// size of r.signature, so the signature passed in has to fit it.
ArchiverRecord record(const std::string& extract_command, const std::string& signature = kZipSignature,
                      std::int32_t offset = 0) {
    ArchiverRecord r;
    r.name = "TEST";
    r.extract_command = extract_command;
    std::copy(signature.begin(), signature.end(), r.signature.begin());
    r.signature_length = std::uint8_t(signature.size());
    r.signature_offset = offset;
    return r;
}

class Tavishen : public ::testing::Test {
protected:
    Tavishen() {
        for (const char* d : {"cfg", "in", "pkt", "bin", "cwd"}) dir_.make_dir(d);
        // The value is copied into a string at once, because the setenv that follows may
        // invalidate the pointer getenv returned.
        if (const char* p = std::getenv("PATH")) saved_path_ = p;
        ::setenv("PATH", ((dir_ / "bin") + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("COMSPEC");
        // Logs each call's arguments, one per line, and ends with the code in ./code.
        archiver("fakearc", "");
    }
    // The environment belongs to the whole process, so a PATH left pointing into this scratch tree
    // would reach the tests run after this one.
    ~Tavishen() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    // Each call appends one line of bracketed arguments to the file calls, then runs extra and
    // exits with exit_code. Text in extra must end with a line end, or the exit command would be
    // glued to its last line. Using a name again replaces the script, which is how tests turn
    // fakearc into a failing archiver.
    void archiver(const std::string& name, const std::string& extra, int exit_code = 0) {
        dir_.write_script("bin/" + name, "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + (dir_ / "calls") +
                                             "'\necho >> '" + (dir_ / "calls") + "'\n" + extra + "exit " +
                                             std::to_string(exit_code) + "\n");
    }

    // Records are written back to back with nothing before or between them, in the order given.
    // That order matters where more than one signature fits an archive.
    void table(const std::vector<ArchiverRecord>& records, const std::string& name = "TAVISHEN.BIN") {
        std::string bytes;
        for (const auto& r : records) {
            auto b = unpacker::serialize_archiver_record(r);
            bytes.append(b.begin(), b.end());
        }
        dir_.write("cfg/" + name, bytes);
    }

    // An empty list stands for the three usual directories. The current directory is the separate
    // cwd for the length of the call, so files created there by accident can be told from wanted
    // ones.
    int run(std::vector<std::string> args = {}) {
        if (args.empty()) args = {dir_ / "cfg", dir_ / "in", dir_ / "pkt"};
        ftn_test::CurrentDirectory here(dir_ / "cwd");
        ftn_test::CapturedStream out, err;
        int code = unpacker::run_tavishen(args, {out.stream(), err.stream()});
        out_ = out.text();
        err_ = err.text();
        return code;
    }

    // A log that does not exist means no archiver ran, and gives an empty string to compare with.
    std::string calls() { return dir_.exists("calls") ? dir_.read("calls") : ""; }
    std::string in(const std::string& name) { return dir_ / ("in/" + name); }
    // The arguments one call of fakearc gets for an archive: it extracts into the
    // private directory inside the packet directory.
    std::string call_for(const std::string& archive) {
        return "[" + in(archive) + "][" + (dir_ / "pkt/.tavishen.tmp/") + "][*.Pkt][*.BAG][*.3kt]\n";
    }
    // The printed command lacks the three masks the archiver does receive, as call_for() shows.
    // The last number is the exit code of the command, and "yeilds" is the spelling the program
    // prints.
    std::string yeilds_line(const std::string& archive, int code) {
        return "fakearc '" + in(archive) + "' '" + (dir_ / "pkt/.tavishen.tmp/") + "' yeilds 0:" +
               std::to_string(code) + "\n";
    }

    ftn_test::ScratchDir dir_;
    std::string saved_path_;
    std::string out_, err_;
};

const char* const kBanner = "TAVISHEN v0.3\n";

// Without the packet directory nothing is done, and the exit code says so to cron.
TEST_F(Tavishen, UsageWithoutThePacketDirectory) {
    // An empty argument list cannot be tried through run(), which would replace it with the
    // default directories.
    for (std::vector<std::string> args : {std::vector<std::string>{"cfg"}, {"cfg", "in"}}) {
        EXPECT_EQ(run(args), unpacker::kUsageExit);
        EXPECT_EQ(out_, kBanner);
        EXPECT_EQ(err_, unpacker::kUsageText);
    }
}

TEST_F(Tavishen, ExtractedArchiveIsDeleted) {
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature + "rest");
    // Directories without their trailing separator, and a fourth argument that does nothing.
    ASSERT_EQ(run({dir_ / "cfg", dir_ / "in", dir_ / "pkt", "yes"}), 0) << err_;
    EXPECT_EQ(calls(), call_for("0000FFFF.MO0"));
    EXPECT_EQ(out_, kBanner + yeilds_line("0000FFFF.MO0", 0));
    // fakearc produced no packet at all here; its exit code 0 is enough for the archive to be
    // deleted.
    EXPECT_TRUE(dir_.names("in").empty());
}

TEST_F(Tavishen, FailedArchiveGetsBInItsExtension) {
    archiver("fakearc", "", 1);
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    dir_.write("in/0000ffff.tu1", kZipSignature);
    // Archives that fail to extract do not fail the run, so the exit code stays 0.
    ASSERT_EQ(run(), 0);
    // Once each: the new names are no mail archive names for the later scans.
    EXPECT_EQ(calls(), call_for("0000FFFF.MO0") + call_for("0000ffff.tu1"));
    EXPECT_EQ(out_, kBanner + yeilds_line("0000FFFF.MO0", 1) + yeilds_line("0000ffff.tu1", 1));
    // The B takes the case of the letter it replaces: MO0 becomes BO0 and tu1 becomes bu1.
    EXPECT_EQ(dir_.names("in"), (std::vector<std::string>{"0000FFFF.BO0", "0000ffff.bu1"}));
}

TEST_F(Tavishen, RenameOntoAnExistingFileIsARuntimeError) {
    archiver("fakearc", "", 3);
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    dir_.write("in/0000FFFF.BO0", "an earlier failure");
    // The new name 0000FFFF.BO0 is taken, so the run stops with code 5. Neither file may be lost:
    // the earlier failure keeps its bytes and the archive keeps its name.
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(out_, kBanner + yeilds_line("0000FFFF.MO0", 3) + "Runtime error 5\n");
    EXPECT_EQ(dir_.read("in/0000FFFF.BO0"), "an earlier failure");
    EXPECT_TRUE(dir_.exists("in/0000FFFF.MO0"));
}

TEST_F(Tavishen, MissingTableIsARuntimeError) {
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(out_, std::string(kBanner) + "Runtime error 2\n");
    EXPECT_NE(err_.find("TAVISHEN.BIN"), std::string::npos);
    // A cfg directory that does not exist gives 3, while an existing one without the table gives
    // 2.
    EXPECT_EQ(run({dir_ / "nowhere", dir_ / "in", dir_ / "pkt"}), 3);
}

TEST_F(Tavishen, TableIsFoundInAnyCase) {
    table({record("fakearc %A %F")}, "tavishen.Bin");
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls(), call_for("0000FFFF.MO0"));
}

TEST_F(Tavishen, DamagedTableStillUsesItsWholeRecords) {
    // Signature lengths 0 and 11 lie outside the usable 1 to 10. A length of 0 would match any
    // archive, so such records must be passed over and not compared.
    ArchiverRecord none = record("fakearc %A %F", ""), eleven = record("fakearc %A %F", "");
    eleven.signature_length = 11;
    table({none, eleven, record("fakearc %A %F")});
    std::string bytes = dir_.read("cfg/TAVISHEN.BIN");
    // The 100 extra bytes are the start of a fourth record, too short to be used. They are
    // reported, and the three whole records before them are still read.
    dir_.write("cfg/TAVISHEN.BIN", bytes + bytes.substr(0, 100));
    dir_.write("in/0000FFFF.MO0", std::string(20, '\0'));  // zeros: what a length 0 or 11 would "match"
    dir_.write("in/0000FFFF.MO1", kZipSignature);
    EXPECT_EQ(run(), 0);
    // Only the third record is usable, and it matches MO1. MO0 fits no record and stays where it
    // is.
    EXPECT_EQ(calls(), call_for("0000FFFF.MO1"));
    EXPECT_NE(err_.find("record 1 has signature length 0"), std::string::npos);
    EXPECT_NE(err_.find("record 2 has signature length 11"), std::string::npos);
    EXPECT_NE(err_.find("100 bytes"), std::string::npos);
    EXPECT_TRUE(dir_.exists("in/0000FFFF.MO0"));
}

TEST_F(Tavishen, FirstMatchingRecordIsTheCompressor) {
    archiver("second", "");
    table({record("fakearc %A %F", "PK"), record("second %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls(), call_for("0000FFFF.MO0"));
}

TEST_F(Tavishen, SignaturesAtNegativeOffsets) {
    table({record("fakearc %A %F", "PK\x05\x06", -22)});
    // The file has 30 + 4 + 18 = 52 bytes, so offset -22 points at byte 30, exactly where the
    // signature starts.
    std::string zip_end = std::string(30, 'x') + "PK\x05\x06" + std::string(18, '\0');
    dir_.write("in/0000FFFF.MO0", zip_end);
    // With 4 bytes, offset -22 lies before the start of the file. That has to count as no match;
    // moving it up to 0 would find the signature there.
    dir_.write("in/0000FFFF.MO1", "PK\x05\x06");  // shorter than 22 bytes
    dir_.write("in/0000FFFF.MO2", "PK");          // shorter than the signature
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls(), call_for("0000FFFF.MO0"));
    EXPECT_EQ(dir_.names("in"), (std::vector<std::string>{"0000FFFF.MO1", "0000FFFF.MO2"}));
}

TEST_F(Tavishen, OnlyMailArchiveNamesAreTaken) {
    table({record("fakearc %A %F")});
    for (const char* name : {"MORVALIS.ZIP", "morvalis.arj", "00a10005.su9", "README.TXT", "0000FFFF.PKT",
                             ".MO1", "0000FFFF.BO0"})
        dir_.write(std::string("in/") + name, kZipSignature);
    // The name is a valid one, but a directory is not an archive and must be left alone.
    dir_.make_dir("in/0000FFFF.MO5");
    EXPECT_EQ(run(), 0) << out_;
    // Archives are handled in byte order of their names: digits come before capitals, and capitals
    // before small letters.
    EXPECT_EQ(calls(), call_for("00a10005.su9") + call_for("MORVALIS.ZIP") + call_for("morvalis.arj"));
    EXPECT_EQ(dir_.names("in"),
              (std::vector<std::string>{".MO1", "0000FFFF.BO0", "0000FFFF.MO5", "0000FFFF.PKT", "README.TXT"}));
}

TEST_F(Tavishen, MissingPlaceholdersEndTheRunWithCode10) {
    struct Case {
        const char* command;
        const char* message;
    };
    for (Case c : {Case{"fakearc -x %F", "INCORRECTLY CONFIGED ARCHIVER - MISSING %a\n"},
                   Case{"fakearc -x %A", "INCORRECTLY CONFIGED ARCHIVER - MISSING %f\n"}}) {
        table({record(c.command)});
        dir_.write("in/0000FFFF.MO0", kZipSignature);
        EXPECT_EQ(run(), 10) << c.command;
        EXPECT_EQ(out_, std::string(kBanner) + c.message);
        // The command is checked before anything is started, so a faulty record costs no archive:
        // none is extracted, renamed or deleted.
        EXPECT_EQ(calls(), "");
        EXPECT_TRUE(dir_.exists("in/0000FFFF.MO0"));
    }
}

TEST_F(Tavishen, ArchiveOfAMissingProgramStaysUntouched) {
    table({record("nosuchprogram %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    // The current directory is not searched.
    dir_.write_script("cwd/nosuchprogram", "touch '" + (dir_ / "ran") + "'\n");
    EXPECT_EQ(run(), 0);
    // With no program found, no command is run and no result line printed; the error stream names
    // the program instead. The archive also keeps its name, unlike one whose extraction was tried
    // and failed.
    EXPECT_EQ(out_, kBanner);
    EXPECT_NE(err_.find("nosuchprogram"), std::string::npos);
    EXPECT_FALSE(dir_.exists("ran"));
    EXPECT_TRUE(dir_.exists("in/0000FFFF.MO0"));
}

TEST_F(Tavishen, ProgramNamedAsOnDosIsFoundAndRun) {
    ::unlink((dir_ / "bin/fakearc").c_str());
    // Only fakearc.exe is left in PATH, so FAKEARC can be found only by ignoring case and
    // appending .exe as well.
    archiver("fakearc.exe", "");
    table({record("FAKEARC %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls(), call_for("0000FFFF.MO0"));
    // The name from the table would not start this file, so the command carries the quoted full
    // path instead.
    EXPECT_NE(out_.find("'" + (dir_ / "bin/fakearc.exe") + "' '" + in("0000FFFF.MO0") + "'"), std::string::npos);
    EXPECT_TRUE(dir_.names("in").empty());
}

TEST_F(Tavishen, ThereAreSevenScans) {
    // Each run drops the next archive of a chain: scan n extracts archive n.
    archiver("fakearc", "n=$(cat '" + (dir_ / "n") + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" +
                            (dir_ / "n") + "'\nprintf 'PK\\003\\004' > '" + (dir_ / "in") + "'/next$n.MO1\n");
    table({record("fakearc %A %F")});
    dir_.write("in/first.MO1", kZipSignature);
    EXPECT_EQ(run(), 0);
    // Scan 1 takes first.MO1 and drops next1.MO1, scan 2 takes that and drops next2.MO1, and so
    // on. Scan 7 takes next6.MO1 and leaves next7.MO1, for which no scan remains.
    EXPECT_EQ(dir_.read("n"), "7\n");
    EXPECT_EQ(dir_.names("in"), std::vector<std::string>{"next7.MO1"});
}

TEST_F(Tavishen, ArchiveNamesCannotChangeTheCommand) {
    table({record("fakearc %A %F")});
    const std::vector<std::string> names = {"x;touch PWNED;.MO1", "a b $(touch PWNED).MO2", "q'`touch PWNED`'.MO3"};
    for (const auto& name : names) dir_.write("in/" + name, kZipSignature);
    EXPECT_EQ(run(), 0) << err_;
    // The calls follow the sorted names, a before q before x, not the order in which the files
    // were written.
    EXPECT_EQ(calls(), call_for(names[1]) + call_for(names[2]) + call_for(names[0]));
    EXPECT_TRUE(dir_.names("in").empty());
    // An injected touch would create PWNED in the current directory of the run, which is cwd.
    EXPECT_TRUE(dir_.names("cwd").empty());
    EXPECT_FALSE(dir_.exists("PWNED"));
}

TEST_F(Tavishen, EmptyPacketDirectoryIsTheRoot) {
    // The extraction's private directory is made in the root, which only root may write.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to write /.tavishen.tmp, as root";
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    // An empty directory name gets a separator appended like the others and so becomes /, not the
    // current directory.
    EXPECT_EQ(run({dir_ / "cfg", dir_ / "in", ""}), 0);
    EXPECT_EQ(calls(), "[" + in("0000FFFF.MO0") + "][/.tavishen.tmp/][*.Pkt][*.BAG][*.3kt]\n");
}

TEST_F(Tavishen, ArchiveHeldByAnotherProgramIsARuntimeError) {
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    // The handle has to live until run() has returned, since the archive counts as held only as
    // long as it is open.
    auto held = platform::share_open(in("0000FFFF.MO0"), "rb");
    ASSERT_TRUE(held);
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(out_, std::string(kBanner) + "Runtime error 5\n");
    // The conflict is noticed before the archiver is started, so nothing has been extracted when
    // the run ends.
    EXPECT_EQ(calls(), "");
}

TEST_F(Tavishen, InterpreterThatCannotStartCountsAsAFailure) {
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    ::setenv("COMSPEC", (dir_ / "no-such-shell").c_str(), 1);
    EXPECT_EQ(run(), 0);
    ::unsetenv("COMSPEC");
    // COMSPEC names the interpreter to use. One that cannot be started is reported as 127, the
    // code shells use for a command not found, and the archive is then renamed as after any failed
    // extraction.
    EXPECT_NE(out_.find(" yeilds 0:127\n"), std::string::npos);
    EXPECT_EQ(dir_.names("in"), std::vector<std::string>{"0000FFFF.BO0"});
}

// Extraction into the private directory .tavishen.tmp/ of the packet directory.

using Files = std::map<std::string, std::string>;

struct Extraction {
    // Also becomes the name of the test, so it may hold only letters, digits and underscores.
    const char* what;
    std::string archiver;  // shell lines run with $2 the directory extracted into
    int exit_code;
    Files waiting;         // in the packet directory before the run
    Files arrived;         // the packet directory afterwards
    bool archive_deleted;  // else kept under its B name
};

void PrintTo(const Extraction& e, std::ostream* os) { *os << e.what; }

class TavishenExtracts : public Tavishen, public ::testing::WithParamInterface<Extraction> {
protected:
    // Reads every entry as a file and compares names and bytes together. Names that start with a
    // dot are listed as well, so a .tavishen.tmp left behind would not go unnoticed.
    Files packets() {
        Files m;
        for (const auto& n : dir_.names("pkt")) m[n] = dir_.read("pkt/" + n);
        return m;
    }
};

TEST_P(TavishenExtracts, OnlyAWholeExtractionReachesThePacketDirectory) {
    const Extraction& c = GetParam();
    // What the packet directory holds while the archiver runs, as the tosser would see it.
    archiver("fakearc", c.archiver + "LC_ALL=C ls -A '" + (dir_ / "pkt") + "' > '" + (dir_ / "seen") + "'\n", c.exit_code);
    table({record("fakearc %A %F")});
    for (const auto& [name, bytes] : c.waiting) dir_.write("pkt/" + name, bytes);
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    ASSERT_EQ(run(), 0) << err_;
    std::string seen;
    // A map iterates in byte order of its keys, the order ls uses under LC_ALL=C, so the two
    // listings can be compared as text. The dot of .tavishen.tmp sorts before the letters.
    for (const auto& [name, bytes] : c.waiting) seen += name + "\n";
    // The listing is taken after the archiver has written its files, yet none of them shows beside
    // the packets already waiting. They become visible only once the extraction has ended well.
    EXPECT_EQ(dir_.read("seen"), ".tavishen.tmp\n" + seen);
    EXPECT_EQ(packets(), c.arrived);
    EXPECT_EQ(dir_.names("in"), c.archive_deleted ? std::vector<std::string>{} : std::vector<std::string>{"0000FFFF.BO0"});
}

// $2 is the packet directory because the record's command is fakearc %A %F. Both lines end with a
// line end, as archiver() requires of the text it is given.
const std::string kTwoPackets = "printf one > \"$2/a.pkt\"\nprintf two > \"$2/B.BAG\"\n";

// An extraction arrives as a whole or not at all. In NameTakenInAnyCase only a.pkt collides with
// the waiting A.PKT, yet B.BAG is held back too, because the kept archive still holds both. A link
// or a directory among the results spoils the whole extraction in the same way, even though the
// archiver ended with 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TavishenExtracts,
    ::testing::Values(
        Extraction{"Whole", kTwoPackets, 0, {}, {{"a.pkt", "one"}, {"B.BAG", "two"}}, true},
        Extraction{"BesidePacketsWaiting", kTwoPackets, 0, {{"c.pkt", "c"}}, {{"a.pkt", "one"}, {"B.BAG", "two"}, {"c.pkt", "c"}}, true},
        // What a failing archiver left may be cut short; the archive holds it all.
        Extraction{"ArchiverFails", kTwoPackets, 2, {}, {}, false},
        Extraction{"NameTakenInAnyCase", kTwoPackets, 0, {{"A.PKT", "not yet tossed"}}, {{"A.PKT", "not yet tossed"}}, false},
        Extraction{"ALink", kTwoPackets + "ln -s /etc/passwd \"$2/l.pkt\"\n", 0, {}, {}, false},
        Extraction{"ADirectory", kTwoPackets + "mkdir \"$2/x.pkt\"\n", 0, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Tavishen, LeftoversOfAKilledRunAreClearedAndTheArchiveExtractedAgain) {
    archiver("fakearc", "printf whole > \"$2/a.pkt\"\n");
    table({record("fakearc %A %F")});
    dir_.make_dir("pkt/.tavishen.tmp");
    // This leftover has the name the archiver is about to write, so old and new bytes can be told
    // apart afterwards: ha must give way to whole.
    dir_.write("pkt/.tavishen.tmp/a.pkt", "ha");
    dir_.write("pkt/.tavishen.tmp/b.pkt", "cut sh");
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    ASSERT_EQ(run(), 0) << err_;
    EXPECT_NE(err_.find("removed 2 file(s) an interrupted run left"), std::string::npos) << err_;
    // b.pkt comes from the interrupted run alone. Had the leftovers not been cleared before
    // extracting, it would have been moved up along with the new packet.
    EXPECT_EQ(dir_.names("pkt"), std::vector<std::string>{"a.pkt"});
    EXPECT_EQ(dir_.read("pkt/a.pkt"), "whole");
    EXPECT_TRUE(dir_.names("in").empty());
}

TEST_F(Tavishen, APrivateDirectoryThatIsALinkIsNeverFollowed) {
    table({record("fakearc %A %F")});
    dir_.make_dir("elsewhere");
    dir_.write("elsewhere/keep", "not ours");
    // The link takes the place of the private directory. Clearing it as if it were a real one
    // would delete keep from a directory that belongs to someone else.
    ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "pkt/.tavishen.tmp").c_str()), 0);
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    ASSERT_EQ(run(), 0) << err_;
    EXPECT_EQ(dir_.names("elsewhere"), std::vector<std::string>{"keep"});
    // The link itself is gone after the run, and so is the private directory.
    EXPECT_TRUE(dir_.names("pkt").empty());
}

TEST_F(Tavishen, ASecondTavishenOnThePacketDirectoryLeavesTheArchives) {
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    int first = ::open((dir_ / "pkt").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(first, 0);
    // flock ties the lock to this open of the directory and not to the process, so the run's own
    // open of pkt conflicts with it although both happen in one process.
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(run(), 5);
    ::close(first);
    EXPECT_EQ(out_, std::string(kBanner) + "Runtime error 5\n");
    EXPECT_NE(err_.find("another tavishen is extracting into"), std::string::npos);
    // The lock is asked for before any archiver starts, so the second run leaves no trace in the
    // packet directory and no archive is renamed or deleted.
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(dir_.names("in"), std::vector<std::string>{"0000FFFF.MO0"});
}

TEST_F(Tavishen, AMissingPacketDirectoryLeavesTheArchive) {
    table({record("fakearc %A %F")});
    dir_.write("in/0000FFFF.MO0", kZipSignature);
    EXPECT_EQ(run({dir_ / "cfg", dir_ / "in", dir_ / "nowhere"}), 3);
    EXPECT_EQ(calls(), "");
    // The packet directory is not created on demand. A mistyped path ends the run with the archive
    // still in place, instead of sending packets where nobody looks for them.
    EXPECT_FALSE(dir_.exists("nowhere"));
    EXPECT_EQ(dir_.names("in"), std::vector<std::string>{"0000FFFF.MO0"});
}

}  // namespace
