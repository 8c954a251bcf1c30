// Which names are mail archives, the name a failed one gets, and the extract command
// built for an archive.
#include <gtest/gtest.h>

#include "tests/test_support/scratch_dir.h"
#include "platform/command.h"
#include "unpacker/extract_command.h"
#include "unpacker/mail_archive_name.h"

namespace {

// Checks the string rules for archive names and extract commands by comparing plain results, then
// tries the built command on a real interpreter. Most tests feed one input at a time to functions
// that return a string, a flag or a problem code, and touch no files. The last one chains
// build_extract_command, command_with_masks and platform::run_command, in that order, and reads
// back the arguments a script received.
struct NameCase {
    const char* name;
    bool taken;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class MailArchiveName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MailArchiveName, FollowsTheNamingRules) {
    EXPECT_EQ(unpacker::is_mail_archive_name(GetParam().name), GetParam().taken) << GetParam().name;
}

// An extension counts when one of seven letter pairs, in either case, is followed by exactly one
// digit: TH1 is taken, MO, MOX and MO10 are not. The text before the last dot must not be empty,
// so .MO1 fails and a.b.MO1 passes. MORVALIS goes by its whole stem instead. BO0 has to be refused
// because it is what failed_archive_name makes of MO0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailArchiveName,
    ::testing::Values(NameCase{"0000FFFF.MO0", true}, NameCase{"00A10005.SU9", true},
                      NameCase{"00a10005.tu3", true}, NameCase{"12345678.We5", true},
                      NameCase{"1.TH1", true}, NameCase{"1.FR1", true}, NameCase{"1.SA1", true},
                      NameCase{"MORVALIS.ZIP", true}, NameCase{"morvalis.arj", true},
                      NameCase{"MORVALIS", true}, NameCase{"MORVALIS.BIP", true},
                      NameCase{"README.TXT", false}, NameCase{"0000FFFF.PKT", false},
                      NameCase{".MO1", false}, NameCase{"0000FFFF.MOX", false},
                      NameCase{"0000FFFF.MO10", false}, NameCase{"0000FFFF.MO", false},
                      NameCase{"0000FFFF.XX1", false}, NameCase{"0000FFFF.BO0", false},
                      NameCase{"MORVALISX.ZIP", false}, NameCase{"0000FFFF", false},
                      NameCase{"", false}, NameCase{"a.b.MO1", true}));

TEST(FailedArchiveName, FirstCharacterOfTheExtensionBecomesB) {
    EXPECT_EQ(unpacker::failed_archive_name("0000FFFF.MO0"), "0000FFFF.BO0");
    EXPECT_EQ(unpacker::failed_archive_name("0000ffff.mo0"), "0000ffff.bo0");
    EXPECT_EQ(unpacker::failed_archive_name("MORVALIS.ZIP"), "MORVALIS.BIP");
    EXPECT_EQ(unpacker::failed_archive_name("a.b.SU1"), "a.b.BU1");
    // With no dot, or nothing after it, there is no character to replace; the result is the empty
    // string, not the unchanged name.
    EXPECT_EQ(unpacker::failed_archive_name("MORVALIS"), "");
    EXPECT_EQ(unpacker::failed_archive_name("MORVALIS."), "");
}

TEST(ExtractCommand, ProgramIsTheTextUpToTheFirstBlank) {
    EXPECT_EQ(unpacker::program_name("UNARC -x %A %F"), "UNARC");
    EXPECT_EQ(unpacker::program_name("unarc"), "unarc");
    EXPECT_EQ(unpacker::program_name(" x"), "");
}

// An empty program_path leaves the first word of extract_command as written. In the cases below a
// path replaces that word where its spelling differs from the file found: UNARC for unarc, or
// unarc for unarc.exe.
struct CommandCase {
    const char* what;
    const char* extract_command;
    const char* program_path;
    const char* archive;
    const char* packets;
    const char* built;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

class BuildCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BuildCommand, FillsInTheFirstPlaceholders) {
    const CommandCase& c = GetParam();
    auto b = unpacker::build_extract_command(c.extract_command, c.program_path, c.archive, c.packets);
    EXPECT_EQ(b.problem, unpacker::CommandProblem::none) << c.what;
    EXPECT_EQ(b.command, c.built) << c.what;
}

// Placeholders are located in the configured text, not in text already inserted, so the %f of
// /in/x%f.MO1 survives. Inserted paths are single-quoted. Inside quotes of the configuration the
// insertion closes them, adds its own quoted path and opens them again: '%A' with /a b gives '''/a
// b''', which the shell joins into one word. A backslash before a placeholder is doubled, since it
// would otherwise escape the opening quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCommand,
    ::testing::Values(
        CommandCase{"upper-case placeholders", "UNARC -x %A %F", "", "/in/00A10005.MO1", "/pkt/",
                    "UNARC -x '/in/00A10005.MO1' '/pkt/'"},
        CommandCase{"lower case wins over upper", "u %A %a %F %f", "", "/a", "/p/", "u %A '/a' %F '/p/'"},
        CommandCase{"only the first is replaced", "u %a %a %f %f", "", "/a", "/p/", "u '/a' %a '/p/' %f"},
        CommandCase{"packet directory before the archive", "u -d%F %A", "", "/a", "/p/", "u -d'/p/' '/a'"},
        CommandCase{"%f inside the archive name stays there", "u %A %F", "", "/in/x%f.MO1", "/p/",
                    "u '/in/x%f.MO1' '/p/'"},
        CommandCase{"quote in the archive name", "u %A %F", "", "/in/it's.MO1", "/p/",
                    "u '/in/it'\\''s.MO1' '/p/'"},
        CommandCase{"placeholders the configuration quotes", R"(u '%A' "-d%F")", "", "/a b", "/p/",
                    R"(u '''/a b''' "-d"'/p/'"")"},
        CommandCase{"placeholder after a backslash", R"(u \%A %F)", "", "/a", "/p/", R"(u \\'/a' '/p/')"},
        CommandCase{"program found as named", "unarc -x %A %F", "/usr/bin/unarc", "/a", "/p/",
                    "unarc -x '/a' '/p/'"},
        CommandCase{"program found in another case", "UNARC -x %A %F", "/usr/bin/unarc", "/a", "/p/",
                    "'/usr/bin/unarc' -x '/a' '/p/'"},
        CommandCase{"program found with .exe appended", "unarc %A %F", "/opt/dos/unarc.exe", "/a", "/p/",
                    "'/opt/dos/unarc.exe' '/a' '/p/'"},
        CommandCase{"program given as a path", "./tools/unarc %A %F", "./tools/unarc", "/a", "/p/",
                    "./tools/unarc '/a' '/p/'"}));

TEST(BuildCommand, MissingPlaceholdersAreTold) {
    EXPECT_EQ(unpacker::build_extract_command("u %F", "", "/a", "/p/").problem,
              unpacker::CommandProblem::missing_archive);
    // With both placeholders absent, the archive is the one reported.
    EXPECT_EQ(unpacker::build_extract_command("u", "", "/a", "/p/").problem,
              unpacker::CommandProblem::missing_archive);
    EXPECT_EQ(unpacker::build_extract_command("u %A", "", "/a", "/p/").problem,
              unpacker::CommandProblem::missing_packet_directory);
    // A placeholder in the archive path does not stand in for a missing one.
    EXPECT_EQ(unpacker::build_extract_command("u %A", "", "/in/%f.MO1", "/p/").problem,
              unpacker::CommandProblem::missing_packet_directory);
}

TEST(BuildCommand, MasksFollowQuoted) {
    // The masks are quoted so that the shell hands them over as they are instead of expanding them
    // against the current directory.
    EXPECT_EQ(unpacker::command_with_masks("u 'a' 'p/'"), "u 'a' 'p/' '*.Pkt' '*.BAG' '*.3kt'");
}

// What the interpreter makes of a built command: each outside name stays one word and
// runs nothing.
TEST(BuildCommand, HostileArchiveNamesReachTheProgramAsOneWord) {
    ftn_test::ScratchDir dir;
    // A touch PWNED that did run would leave its file in the current directory, so that has to be
    // the directory checked at the end.
    ftn_test::CurrentDirectory here(dir.path());
    // The script writes its arguments, each in brackets, to args beside itself; the single >
    // empties the file first, so one round cannot pass on the result of the round before.
    dir.write_script("show", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
    // However the configuration writes the placeholders: bare, or inside quotes of its own.
    for (std::string placeholders : {R"( %A %F)", R"( "%A" '%F')", R"( '%A' "%F")"}) {
        for (std::string name : {"x;touch PWNED;.MO1", "a b $(touch PWNED).MO2", "`touch PWNED`.MO3",
                                 "it's \"q\" \\ & | > PWNED.MO4", "new\nline.MO5"}) {
            std::string archive = dir / name;
            auto b = unpacker::build_extract_command((dir / "show") + placeholders, "", archive, dir / "pkt/");
            ASSERT_EQ(b.problem, unpacker::CommandProblem::none);
            ASSERT_EQ(platform::run_command(unpacker::command_with_masks(b.command)), 0) << name;
            // The whole text is compared because a name may span lines: the one with a line end
            // must come back inside a single pair of brackets.
            EXPECT_EQ(dir.read("args"),
                      "[" + archive + "]\n[" + (dir / "pkt/") + "]\n[*.Pkt]\n[*.BAG]\n[*.3kt]\n")
                << placeholders << " " << name;
            EXPECT_FALSE(dir.exists("PWNED")) << placeholders << " " << name;
        }
    }
}

}  // namespace
