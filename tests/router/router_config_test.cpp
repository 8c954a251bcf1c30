/*
 * Checks how configuration text becomes router settings and how a route is then picked for a
 * destination. The parser fills the settings and returns its complaints as a list, so a bad line
 * does not stop the reading. The first route is the default one, which TYPE and COMPRESS change;
 * good ADDRESS lines are appended after it in file order. The route choice tests build their lists
 * through the same parser, then compare the returned pointer with elements of that list and fill
 * the wildcards of the attach address from the destination.
 */
#include <gtest/gtest.h>

#include <string>

#include "router/route_choice.h"
#include "router/router_config.h"

namespace yarp {
namespace {

using ftn::FtnAddress;

RouterSettings parse_ok(std::string_view text) {
    RouterSettings s;
    auto problems = parse_router_config(text, s);
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. The first
    // problem is printed to show why the text was refused.
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    return s;
}

// Even empty text yields one route, which fits whatever destination comes. Other tests rely on
// routes[0] being there.
TEST(RouterConfig, DefaultRouteWithoutAnyLine) {
    RouterSettings s = parse_ok("");
    ASSERT_EQ(s.routes.size(), 1u);
    EXPECT_EQ(s.routes[0].destination_pattern, kAllWildcards);
    EXPECT_EQ(s.routes[0].attach_pattern, kAllWildcards);
    EXPECT_EQ(s.routes[0].flavour, 'H');
    EXPECT_EQ(s.routes[0].compressor, "ARCA");
    EXPECT_EQ(s.own_address, (FtnAddress{0, 0, 0, 0}));
    EXPECT_FALSE(s.fd_mode);
}

TEST(RouterConfig, KeywordsAndTheirValues) {
    RouterSettings s = parse_ok(
        "myaddr 2:250/10.0\r\n"
        "OUTBOUND /var/spool/ftn/out/\r\n"
        "MsgDir /var/spool/ftn/netmail/\n"
        "LOGFILE /var/log/ftn/yarp.log\n"
        "COMPRESS zip -j -q -m\n"
        "TYPE crash\n"
        "FD\n"
        "ADDRESS 2:1/2.* 2:1/2.0 f arj a -e\n");
    // Keywords are read in any letter case, and lines may end with or without a carriage return.
    EXPECT_EQ(s.own_address, (FtnAddress{2, 250, 10, 0}));
    EXPECT_EQ(s.outbound_path, "/var/spool/ftn/out/");
    EXPECT_EQ(s.message_directory, "/var/spool/ftn/netmail/");
    EXPECT_EQ(s.log_file, "/var/log/ftn/yarp.log");
    EXPECT_TRUE(s.fd_mode);
    ASSERT_EQ(s.routes.size(), 2u);
    EXPECT_EQ(s.routes[0].compressor, "zip -j -q -m");
    // Only the first letter of the flavour counts, and it is stored as a capital: "crash" gives
    // 'C', "f" gives 'F'.
    EXPECT_EQ(s.routes[0].flavour, 'C');
    EXPECT_EQ(s.routes[1].destination_pattern, (FtnAddress{2, 1, 2, kWildcard}));
    EXPECT_EQ(s.routes[1].attach_pattern, (FtnAddress{2, 1, 2, 0}));
    EXPECT_EQ(s.routes[1].flavour, 'F');
    // The compressor is the rest of the line, blanks included, not just the next word.
    EXPECT_EQ(s.routes[1].compressor, "arj a -e");
}

// A semicolon ends the value even without a blank before it: "1:2/3.4;comment" is read as 1:2/3.4.
// Comment lines and blank lines raise no problem.
TEST(RouterConfig, CommentsBlanksAndUnknownWords) {
    RouterSettings s;
    auto problems = parse_router_config(
        "; a whole comment line\n"
        "   OUTBOUND /out/   ; where the tosser leaves packets\n"
        "RUBBISH here\n"                 // an unknown word is told, its line passed by
        "COMPRESS zip -j\t-q\t\n"        // tabs inside stay, trailing ones go
        "MYADDR 1:2/3.4;comment\r\n"
        "\t\n"                           // a line of tabs is blank
        "COMPRES arj a\n", s);           // a typo never leaves the default quietly
    EXPECT_EQ(s.outbound_path, "/out/");
    EXPECT_EQ(s.routes[0].compressor, "zip -j\t-q");
    EXPECT_EQ(s.own_address, (FtnAddress{1, 2, 3, 4}));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("line 3: unknown keyword \"RUBBISH\"", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("line 7: unknown keyword \"COMPRES\"", 0), 0u) << problems[1];
}

// Of the 2000 characters 977 are dropped up to the line end. The TYPE line after it shows that
// reading goes on at the right place.
TEST(RouterConfig, AnOverlongValueIsCutAt1023Characters) {
    RouterSettings s = parse_ok("COMPRESS " + std::string(2000, 'x') + "\nTYPE N\n");
    EXPECT_EQ(s.routes[0].compressor, std::string(1023, 'x'));
    EXPECT_EQ(s.routes[0].flavour, 'N');  // the cut-off rest did not become keywords
}

// TYPE D stands before the ADDRESS line and TYPE O after it, yet the route keeps its own 'c'. Only
// the default route follows TYPE, and its last value wins.
TEST(RouterConfig, RoutesTakeTheDefaultsInForceWhenRead) {
    RouterSettings s = parse_ok("TYPE D\nADDRESS 1:1/1.0 1:1/1.0 c cp\nTYPE O\n");
    ASSERT_EQ(s.routes.size(), 2u);
    EXPECT_EQ(s.routes[1].flavour, 'C');
    EXPECT_EQ(s.routes[0].flavour, 'O');
}

// The second field says whether '*' is allowed in the address; an expected nullopt means that the
// text is refused as a whole.
struct AddressCase {
    const char* text;
    bool wildcards;
    std::optional<FtnAddress> expected;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class AddressForms : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressForms, AreReadWithinTheToken) {
    EXPECT_EQ(parse_address(GetParam().text, GetParam().wildcards), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressForms,
    ::testing::Values(
        AddressCase{"2:250/10.3", false, FtnAddress{2, 250, 10, 3}},
        AddressCase{"2:250/10", false, FtnAddress{2, 250, 10, 0}},
        AddressCase{"65535:0/0.65535", false, FtnAddress{65535, 0, 0, 65535}},
        AddressCase{"2:1/*.*", true, FtnAddress{2, 1, kWildcard, kWildcard}},
        AddressCase{"2:1/*", true, FtnAddress{2, 1, kWildcard, kWildcard}},
        AddressCase{"*:*/*.*", true, kAllWildcards},
        AddressCase{"2:*any/3.0", true, FtnAddress{2, kWildcard, 3, 0}},
        AddressCase{"2:1/*.0", true, FtnAddress{2, 1, kWildcard, 0}},
        AddressCase{"2:1/*.*", false, std::nullopt},
        AddressCase{"2:250", false, std::nullopt},
        AddressCase{"250/10", false, std::nullopt},
        AddressCase{"2/250:10", false, std::nullopt},
        AddressCase{"2:250/10.", false, std::nullopt},
        AddressCase{"2:250/1x.0", false, std::nullopt},
        AddressCase{"2:65536/1.0", false, std::nullopt},
        AddressCase{"2:-1/1.0", false, std::nullopt},
        AddressCase{"2:250/10@fidonet", false, std::nullopt},
        AddressCase{"", false, std::nullopt}));

// Four bad lines give four problems in line order, so the index below follows the line. A flavour
// must be a letter: '/' and '.' are refused both in ADDRESS and in TYPE.
TEST(RouterConfig, ProblemsAreReportedEachWithItsLine) {
    RouterSettings s;
    auto problems = parse_router_config(
        "MYADDR 2:250\n"
        "ADDRESS 2:1/2.x 2:1/2.0 F cp\n"
        "ADDRESS 2:1/2.0 2:1/2.0 / cp\n"
        "TYPE .\n"
        "ADDRESS 2:1/3.0 2:1/3.0 C cp\n",
        s);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("MYADDR 2:250"), std::string::npos);
    EXPECT_NE(problems[1].find("2:1/2.x"), std::string::npos);
    EXPECT_NE(problems[2].find("flavour"), std::string::npos);
    EXPECT_NE(problems[3].find("TYPE ."), std::string::npos);
    // The good route after the bad ones is still read.
    ASSERT_EQ(s.routes.size(), 2u);
    // Index 1 comes straight after the default route, so the refused ADDRESS lines left no
    // half-filled route behind.
    EXPECT_EQ(s.routes[1].destination_pattern, (FtnAddress{2, 1, 3, 0}));
}

// The flavour and the compressor are missing. The line is dropped whole, and only the default
// route remains.
TEST(RouterConfig, AnIncompleteAddressLineAtTheEndIsAProblem) {
    RouterSettings s;
    auto problems = parse_router_config("ADDRESS 2:1/2.* 2:1/2.0\n", s);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(s.routes.size(), 1u);
    // A value-less keyword at the end of the file likewise.
    EXPECT_EQ(parse_router_config("OUTBOUND   \n", s).size(), 1u);
}

// A value is never taken from the next line: that would be a setting nobody wrote.
TEST(RouterConfig, AValueMissingOnItsLineIsAProblemAndTheNextLineIsNotTaken) {
    // In the first case "zip -j" must not become the compressor of the line above; it is read as a
    // line of its own and told as an unknown keyword. In the last, TYPE C still works as a line,
    // so COMPRESS did not search past the blank line for its value.
    const struct {
        const char* text;
        std::size_t routes;
        std::vector<std::string> problems;  // their beginnings
    } cases[] = {
        {"ADDRESS 2:1/2.* 2:1/2.0 F\nzip -j\n", 1,
         {"line 1: ADDRESS needs a destination", "line 2: unknown keyword \"zip\""}},
        {"MYADDR ;comment first\n1:2/3.4\n", 1,
         {"line 1: MYADDR has no value on its line", "line 2: unknown keyword \"1:2/3.4\""}},
        {"COMPRESS \t\t\n\t\nTYPE C\n", 1, {"line 1: COMPRESS has no value on its line"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RouterSettings s;
        auto problems = parse_router_config(c.text, s);
        EXPECT_EQ(s.routes.size(), c.routes);
        EXPECT_EQ(s.routes[0].compressor, "ARCA");
        // ASSERT, because the loop below indexes the expected list by the number of problems
        // found.
        ASSERT_EQ(problems.size(), c.problems.size());
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << problems[i];
    }
}

// A million blank lines would exhaust the stack of a parser that calls itself for each line it
// skips.
TEST(RouterConfig, LinesOfBlanksAndTabsAreSkippedWithoutLimit) {
    std::string text;
    for (int i = 0; i < 1000000; ++i) text += " \t\n";
    RouterSettings s = parse_ok(text + "COMPRESS zip -j\n");
    EXPECT_EQ(s.routes[0].compressor, "zip -j");
}

// Route choice.

std::vector<Route> routes_from(std::string_view text) { return parse_ok(text).routes; }

TEST(RouteChoice, ThePointDirectoryRouteGoesToItsBossNode) {
    auto routes = routes_from("ADDRESS 2:1/2.* 2:1/2.0 F ARCA\n");
    // The result points into the list given, so the list must outlive it, and the address tells
    // which of several equal routes was picked.
    const Route* r = choose_route(routes, {2, 1, 2, 3});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, &routes[1]);
    EXPECT_EQ(attach_to_address(*r, {2, 1, 2, 3}), (FtnAddress{2, 1, 2, 0}));
}

// The node is a wildcard but the point to its right is fixed. Such a pattern is passed over even
// for 2:1/2.0, which it seems to cover, and the default route is taken. Its attach pattern is all
// wildcards, so the mail goes to the destination itself.
TEST(RouteChoice, AWildcardThatIsNotRightmostNeverMatches) {
    auto routes = routes_from("ADDRESS 2:1/*.0 9:9/9.0 C cp\n");
    for (FtnAddress d : {FtnAddress{2, 1, 2, 0}, FtnAddress{2, 1, 7, 0}}) {
        const Route* r = choose_route(routes, d);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r, &routes[0]);
        EXPECT_EQ(attach_to_address(*r, d), d);
    }
}

TEST(RouteChoice, TheMostExactRouteWinsAndFileOrderBreaksTies) {
    auto routes = routes_from(
        "ADDRESS 2:*/*.* 2:2/0.0 C cp\n"
        "ADDRESS 2:1/*.* 2:1/0.0 C cp\n"
        "ADDRESS 2:1/2.0 2:1/2.0 D cp\n"
        "ADDRESS 2:1/2.0 2:1/9.0 N cp\n"
        "ADDRESS *:*/*.* 7:7/7.7 O cp\n");
    ASSERT_EQ(routes.size(), 6u);
    EXPECT_EQ(choose_route(routes, {2, 1, 2, 0}), &routes[3]);  // D, the first of the two
    EXPECT_EQ(choose_route(routes, {2, 1, 2, 1}), &routes[2]);
    EXPECT_EQ(choose_route(routes, {2, 1, 5, 0}), &routes[2]);
    EXPECT_EQ(choose_route(routes, {2, 3, 5, 0}), &routes[1]);
    // The default route comes before an all-wildcard ADDRESS line, which is never used.
    EXPECT_EQ(choose_route(routes, {1, 3, 5, 0}), &routes[0]);
}

TEST(RouteChoice, AttachToTakesTheDestinationsPartsForWildcards) {
    Route r;
    r.attach_pattern = {3, kWildcard, 100, kWildcard};
    // Zone 3 and node 100 come from the pattern, net 1 and point 3 from the destination.
    EXPECT_EQ(attach_to_address(r, {2, 1, 2, 3}), (FtnAddress{3, 1, 100, 3}));
}

// Parsed settings hold at least the default route, so an empty list comes only from a caller that
// builds its own; such a caller must expect null.
TEST(RouteChoice, NoRouteAtAllIsNoChoice) {
    EXPECT_EQ(choose_route({}, {2, 1, 2, 3}), nullptr);
}

}  // namespace
}  // namespace yarp
