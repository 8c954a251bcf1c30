// The area-list converter: the configuration it writes for each base type, what it
// shows, and its handling of odd lists.
#include <gtest/gtest.h>

#include "arealist/area_list.h"
#include "arealist/fenwax.h"
#include "platform/command.h"
#include "tests/test_support/scratch_dir.h"

namespace {

// These tests run the converter in a scratch directory against a small morvalis.txt and compare
// the vozar.cfg it writes, its screen text and its exit code with expected text. The fixture's
// run() keeps the output of the latest run for the checks, and run_type() fills in fixed paths
// that the head constants here repeat. An expected file is the start of the head, the base type's
// own directory line if it has one, the rest of the head, then the area lines and an end marker.
// The list may end its lines with LF, but the written file uses CRLF throughout.
const std::string kHeadStart = "ADDRESS   0:0/0.0@Fidonet\r\nOUTBOUND  /bink/out\r\n";
const std::string kHeadEnd =
    "LOGFILE   /bink/qir.log\r\nINBOUND   /bink/in\r\nDISKBUFECHO QIRECHO.TMP\r\nDISKBUFTAG  QIRTAG.TMP\r\n"
    "FASTLOGS\r\nFIND_ONCE\r\nBREAKLEN 63000\r\nSHARERETRIES 60\r\nINTERNOTSCANNED\r\n";

// Takes at most 50 characters: a longer string would make the unsigned subtraction wrap to a huge
// count and the string constructor throw. "alt.test" has 8, so it gets 42 spaces.
std::string pad50(const std::string& s) { return s + std::string(50 - s.size(), ' '); }

class Fenwax : public ::testing::Test {
protected:
    Fenwax() : here_(dir_.path()) {}

    // The streams are new for each call, so out_ and err_ hold the text of the last run only, and
    // a test may run the converter several times.
    int run(const std::vector<std::string>& args) {
        ftn_test::CapturedStream out, err;
        int code = arealist::run_fenwax(args, {out.stream(), err.stream(), false});
        out_ = out.text();
        err_ = err.text();
        return code;
    }
    // The last three paths must match the OUTBOUND, INBOUND and LOGFILE lines of the head
    // constants, or the whole-file comparisons fail.
    int run_type(const std::string& type, const std::string& msgpath = "/msgs") {
        return run({type, msgpath, "/bink/out", "/bink/in", "/bink/qir.log"});
    }

    // Must stay declared before here_: members are built in this order, and here_ is built from
    // dir_.path(). They are destroyed in reverse, so here_ goes before the directory does.
    ftn_test::ScratchDir dir_;
    ftn_test::CurrentDirectory here_;
    std::string out_, err_;
};

TEST_F(Fenwax, XbbsExampleIsWrittenExactly) {
    dir_.write("morvalis.txt", "comp.lang.c  Discussion of C\nalt.test\n");
    ASSERT_EQ(run({"X", "C:\\XBBS\\MSGS", "/bink/out", "/bink/in", "/bink/qir.log"}), 0);
    // After the 50-column name comes a space and the number right-aligned in four columns, hence
    // four spaces before a single digit. The description after the name is dropped.
    EXPECT_EQ(dir_.read("vozar.cfg"), kHeadStart + "MSGDIR    C:\\XBBS\\MSGS\r\n" + kHeadEnd + "XECHOI " +
                                          pad50("comp.lang.c") + "    1 _ ]\r\nXECHOI " + pad50("alt.test") +
                                          "    2 _ ]\r\n; 'D End!\r\n");
    EXPECT_EQ(out_, "   1 comp.lang.c\n   2 alt.test\nAll Done!\n");
    EXPECT_EQ(err_, "");
}

struct TypeCase {
    const char* letter;
    const char* base_line;  // "" when the type has none
    // Without its line end, which the test appends.
    const char* first_area;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypeCase; a failure then shows the letter instead of raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.letter; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Fenwax.
class FenwaxType : public Fenwax, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(FenwaxType, HeadAndAreaLineFollowTheType) {
    dir_.write("morvalis.txt", "alt.test\n");
    ASSERT_EQ(run_type(GetParam().letter), 0);
    std::string head = kHeadStart + GetParam().base_line + kHeadEnd;
    EXPECT_EQ(dir_.read("vozar.cfg"), head + GetParam().first_area + "\r\n; 'D End!\r\n");
}

// Area lines come in four shapes: a board number for types with a base directory line, the message
// path plus a number for those without, "_" in that place for P, and for K an AREA line with no
// trailing fields.
INSTANTIATE_TEST_SUITE_P(
    Letters, FenwaxType,
    ::testing::Values(
        TypeCase{"X", "MSGDIR    /msgs\r\n", "XECHOI alt.test                                              1 _ ]"},
        TypeCase{"H", "HMSGDIR   /msgs\r\n", "HECHOI alt.test                                              1 _ ]"},
        TypeCase{"G", "HMSGDIR   /msgs\r\n", "GECHOI alt.test                                              1 _ ]"},
        TypeCase{"Z", "EMSGDIR   /msgs\r\n", "ZECHOI alt.test                                              1 _ ]"},
        TypeCase{"W", "WCMSGDIR  /msgs\r\n", "WECHOI alt.test                                              1 _ ]"},
        TypeCase{"N", "NXMSGDIR  /msgs\r\n", "NECHOI alt.test                                              1 _ ]"},
        TypeCase{"S", "", "SECHOI alt.test                                           /msgs/1 _ ]"},
        TypeCase{"J", "", "JECHOI alt.test                                           /msgs/1 _ ]"},
        TypeCase{"*", "", "*ECHOI alt.test                                           /msgs/1 _ ]"},
        TypeCase{"T", "", "TECHOI alt.test                                           /msgs/1 _ ]"},
        TypeCase{"R", "", "RECHOI alt.test                                           /msgs/1 _ ]"},
        TypeCase{"P", "", "PECHOI alt.test                                           _ _ ]"},
        TypeCase{"K", "", "AREA alt.test                                           /msgs/1"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
        // Test names may hold only letters, digits and underscores, so "*" needs a word.
        return info.param.letter[0] == '*' ? std::string("Star") : std::string(info.param.letter);
    });

TEST_F(Fenwax, PathAreasCountInHexadecimal) {
    std::string list;
    for (int i = 1; i <= 26; ++i) list += "group." + std::to_string(i) + "\n";
    dir_.write("morvalis.txt", list);
    ASSERT_EQ(run_type("S", "/sq"), 0);
    std::string cfg = dir_.read("vozar.cfg");
    // Area 26 is 16 + 10, so its directory is 1a; area 10 is the first one written with a letter.
    EXPECT_NE(cfg.find("SECHOI " + pad50("group.26") + " /sq/1a _ ]\r\n"), std::string::npos);
    EXPECT_NE(cfg.find("SECHOI " + pad50("group.10") + " /sq/a _ ]\r\n"), std::string::npos);
    // A trailing separator on the path is not doubled.
    ASSERT_EQ(run_type("S", "/sq/"), 0);
    // Equality of the whole file also shows that a second run replaces the earlier configuration
    // instead of adding to it.
    EXPECT_EQ(cfg, dir_.read("vozar.cfg"));
}

TEST_F(Fenwax, LinesThatNameNoNewsgroupAreSkipped) {
    // Skipped lines use up no number, so "second" gets 2 although it is the fifth line. A tab ends
    // a name as a space does, and the last line counts without a line end.
    dir_.write("morvalis.txt", "first\n\n  indented\n\tindented.too\nsecond\tits description\r\nthird");
    ASSERT_EQ(run_type("X"), 0);
    EXPECT_EQ(out_, "   1 first\n   2 second\n   3 third\nAll Done!\n");
    std::string cfg = dir_.read("vozar.cfg");
    EXPECT_NE(cfg.find("XECHOI " + pad50("third") + "    3 _ ]\r\n; 'D End!\r\n"), std::string::npos);
}

TEST_F(Fenwax, LongNamesAreCutToFiftyColumnsInTheFile) {
    std::string name(60, 'n');
    dir_.write("morvalis.txt", name + " and a description\n");
    ASSERT_EQ(run_type("K"), 0);
    // Only the file has the cut name; the screen line below keeps all 60 characters. At exactly 50
    // no padding is left, just the one separating space.
    EXPECT_NE(dir_.read("vozar.cfg").find("AREA " + name.substr(0, 50) + " /msgs/1\r\n"), std::string::npos);
    EXPECT_EQ(out_, "   1 " + name + "\nAll Done!\n");
}

TEST_F(Fenwax, VeryLongLinesAreOneLineEach) {
    std::string line = "alt.long " + std::string(200000, 'd');
    dir_.write("morvalis.txt", line + "\n" + std::string(100000, 'w') + "\nalt.after\n");
    ASSERT_EQ(run_type("X"), 0);
    // Were a long line read in pieces, the remainder would appear as further areas and alt.after
    // would not be number 3.
    EXPECT_EQ(out_, "   1 alt.long\n   2 " + std::string(100000, 'w') + "\n   3 alt.after\nAll Done!\n");
}

TEST_F(Fenwax, NoListMeansNothingWrittenAndExitZero) {
    EXPECT_EQ(run_type("X"), 0);
    EXPECT_EQ(out_, "");
    EXPECT_FALSE(dir_.exists("vozar.cfg"));
}

TEST_F(Fenwax, ListIsFoundInAnyCase) {
    dir_.write("MORVALIS.TXT", "alt.test\n");
    EXPECT_EQ(run_type("P"), 0);
    EXPECT_EQ(out_, "   1 alt.test\nAll Done!\n");
}

TEST_F(Fenwax, BadArgumentsGiveTheUsageText) {
    dir_.write("morvalis.txt", "alt.test\n");
    // The first element is spelled out so that the compiler can deduce the list's element type for
    // the braced ones. The cases are no arguments, one too few, a lower-case letter, two letters,
    // an empty type and an unknown letter.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"X", "/m", "/o", "/i"}, {"x", "/m", "/o", "/i", "/l"},
                                          {"XX", "/m", "/o", "/i", "/l"}, {"", "/m", "/o", "/i", "/l"},
                                          {"Q", "/m", "/o", "/i", "/l"}}) {
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(err_, arealist::usage_text());
        EXPECT_EQ(out_, "");
    }
    // The list is present, so the missing file is due to the arguments alone.
    EXPECT_FALSE(dir_.exists("vozar.cfg"));
}

TEST_F(Fenwax, ConfigurationThatCannotBeCreatedIsTold) {
    dir_.write("morvalis.txt", "alt.test\n");
    // A directory of that name blocks creation even for root, whom file permissions would not
    // stop.
    dir_.make_dir("vozar.cfg");
    EXPECT_EQ(run_type("X"), 2);
    EXPECT_NE(err_.find("vozar.cfg"), std::string::npos);
    // No area line is shown before the output file is known to be open.
    EXPECT_EQ(out_, "");
}

// The usage speaks of Linux: the program by its own lower-case name, every type,
// Linux paths, and no DOS drive letters.
TEST(FenwaxUsage, TextDescribesLinux) {
    const std::string u(arealist::usage_text());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(u.rfind("Usage: fenwax <type> <msgpath> <outbound> <inbound> <logfile>\n", 0), 0u);
    for (const char* type : {"* *.MSG", "S Squish", "J JAM", "P passthrough", "X XBBS", "H Hudson", "G GoldBase",
                             "Z EzyCom", "W WildCat", "N NX", "T Telegard", "R Renegade", "K a DOWSEL"})
        EXPECT_NE(u.find(type), std::string::npos) << type;
    EXPECT_NE(u.find("  fenwax '*' /var/spool/ftn/msgs "), std::string::npos);
    EXPECT_EQ(u.find("C:\\"), std::string::npos);
    EXPECT_EQ(u.find("FENWAX"), std::string::npos);
}

}  // namespace
