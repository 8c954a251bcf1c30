/*
 * Checks how an FTN address becomes a path in the outbound tree, and how the names found there are
 * read back into zone, net, node and point. The zone picks the root or a sibling directory with a
 * hexadecimal extension, a point other than 0 adds a .pnt directory, and the file name is
 * hexadecimal too. Names and paths are compared as plain text, while the creation of directories
 * is tried on a real tree under /tmp.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/outbound_layout.h"
#include "platform/paths.h"

namespace ftn {
namespace {

namespace fs = std::filesystem;

TEST(OutboundNames, AreLowerCaseHexOfFixedWidth) {
    // Net and node take four digits each, net first: 250 is 00fa and 10 is 000a.
    EXPECT_EQ(node_name(250, 10), "00fa000a");
    EXPECT_EQ(node_name(0xFFFF, 0xABCD), "ffffabcd");
    EXPECT_EQ(point_directory_name(250, 10), "00fa000a.pnt");
    // A point name is eight digits wide as well, though a point has 16 bits, so its first four
    // digits are zeros.
    EXPECT_EQ(point_name(3), "00000003");
    EXPECT_EQ(point_name(0xFFFF), "0000ffff");
    EXPECT_EQ(flow_extension('H'), "hlo");
    EXPECT_EQ(flow_extension('c'), "clo");
    // The crash flow file and the attach list are one file.
    EXPECT_EQ(flow_extension('C'), outbound::kAttachList);
}

struct PathCase {
    FtnAddress address;
    std::string_view extension;
    const char* expected;
};

// GoogleTest finds this by argument lookup and shows the expected path for a failing row; without
// it the row would be printed as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.expected; }

class OutboundPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutboundPaths, FollowTheZoneAndPointRules) {
    // The main zone is 1 for the whole table, so rows of zone 1 stay in /ftn/out and the others
    // get a suffix: zone 21 is 0x15, hence out.015.
    const OutboundLayout layout{"/ftn/out", 1};
    EXPECT_EQ(outbound_path(layout, GetParam().address, GetParam().extension), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutboundPaths,
    ::testing::Values(
        PathCase{{1, 250, 10, 0}, outbound::kType2Packet, "/ftn/out/00fa000a.out"},
        PathCase{{1, 250, 10, 0}, outbound::kType3Packet, "/ftn/out/00fa000a.3ut"},
        PathCase{{1, 250, 10, 0}, outbound::kNewsBatch, "/ftn/out/00fa000a.but"},
        PathCase{{1, 250, 10, 0}, outbound::kAttachList, "/ftn/out/00fa000a.clo"},
        PathCase{{1, 250, 10, 3}, outbound::kType2Packet, "/ftn/out/00fa000a.pnt/00000003.out"},
        PathCase{{2, 250, 10, 3}, outbound::kType2Packet, "/ftn/out.002/00fa000a.pnt/00000003.out"},
        PathCase{{21, 1, 2, 0}, outbound::kRequestList, "/ftn/out.015/00010002.req"},
        // Zone 0 is zone 1, the main zone.
        PathCase{{0, 250, 10, 0}, outbound::kType2Packet, "/ftn/out/00fa000a.out"},
        // Past three digits the zone takes a fourth rather than colliding.
        PathCase{{4096, 1, 1, 0}, outbound::kType2Packet, "/ftn/out.1000/00010001.out"}));

TEST(OutboundLayoutRoot, TrailingSeparatorAndMainZoneZeroAreTolerated) {
    // The trailing separator has to go before a zone suffix is added, or zone 3 would end up in
    // /ftn/out/.003. With main zone 2 it is zone 2 that gets no suffix.
    EXPECT_EQ(outbound_path({"/ftn/out/", 2}, {2, 1, 2, 0}, "hlo"), "/ftn/out/00010002.hlo");
    EXPECT_EQ(outbound_path({"/ftn/out/", 2}, {3, 1, 2, 0}, "hlo"), "/ftn/out.003/00010002.hlo");
    // A main zone of 0 is zone 1 as well, so zone 1 mail stays in the root.
    EXPECT_EQ(zone_directory({"/ftn/out", 0}, 1), "/ftn/out");
    EXPECT_EQ(zone_directory({"/ftn/out", 0}, 2), "/ftn/out.002");
    EXPECT_EQ(address_directory({"/ftn/out", 1}, {1, 250, 10, 3}), "/ftn/out/00fa000a.pnt");
}

class OutboundDirectories : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/outbound_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // This runs after a failed ASSERT too, since that only returns from the test body, so no tree
    // is left in /tmp.
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(OutboundDirectories, ZoneThenPointDirectoryAreCreated) {
    OutboundLayout layout{dir_ + "/out", 1};
    ASSERT_TRUE(make_outbound_directories(layout, {2, 250, 10, 3}));
    EXPECT_TRUE(fs::is_directory(dir_ + "/out.002"));
    EXPECT_TRUE(fs::is_directory(dir_ + "/out.002/00fa000a.pnt"));
    // The main zone's directory is the root itself, made only when its mail needs it.
    EXPECT_FALSE(fs::exists(dir_ + "/out"));
    // Point 0 needs no point directory, so this call makes just the root.
    ASSERT_TRUE(make_outbound_directories(layout, {1, 250, 10, 0}));
    EXPECT_TRUE(fs::is_directory(dir_ + "/out"));
    // Existing directories are success.
    EXPECT_TRUE(make_outbound_directories(layout, {2, 250, 10, 3}));
}

TEST_F(OutboundDirectories, NothingAboveTheRootIsCreated) {
    OutboundLayout layout{dir_ + "/missing/out", 1};
    // The parent of the root must be there already: the call fails and leaves nothing half made.
    EXPECT_FALSE(make_outbound_directories(layout, {1, 250, 10, 3}));
    EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

TEST_F(OutboundDirectories, AFileInThePlaceOfAPointDirectoryFails) {
    OutboundLayout layout{dir_ + "/out", 1};
    // The root is made by hand first, so the plain file put at the point directory's name is what
    // the call fails on.
    fs::create_directory(dir_ + "/out");
    { std::FILE* f = std::fopen((dir_ + "/out/00fa000a.pnt").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_FALSE(make_outbound_directories(layout, {1, 250, 10, 3}));
}

TEST(OutboundNamesReadBack, AcceptWhatTheLayoutMakesInAnyCase) {
    EXPECT_EQ(zone_from_extension("002"), 2);
    // The extension is read as hexadecimal, so 015 is 21; one to four digits in either case are
    // taken.
    EXPECT_EQ(zone_from_extension("015"), 21);
    EXPECT_EQ(zone_from_extension("3"), 3);
    EXPECT_EQ(zone_from_extension("0Ff"), 255);
    EXPECT_EQ(zone_from_extension("1000"), 4096);

    // The first four digits are the net, and the digits from there to the dot are the node.
    auto nn = net_node_from_name("00FA000A.OUT");
    ASSERT_TRUE(nn);
    EXPECT_EQ(nn->net, 250);
    EXPECT_EQ(nn->node, 10);
    nn = net_node_from_name("00010002.pnt");
    ASSERT_TRUE(nn);
    EXPECT_EQ(nn->net, 1);
    EXPECT_EQ(nn->node, 2);
    // A short node part is still read up to the dot.
    nn = net_node_from_name("00fa0a.out");
    ASSERT_TRUE(nn);
    EXPECT_EQ(nn->node, 10);

    EXPECT_EQ(point_from_name("00000003.OUT"), 3);
    EXPECT_EQ(point_from_name("0000ffff.out"), 0xFFFF);
}

TEST(OutboundNamesReadBack, RefuseForeignNames) {
    // Refused here are an empty extension, letters that are not hexadecimal, a 0x prefix and
    // anything of five digits.
    for (const char* ext : {"", "bak", "old", "x2", "0x2", "12345", "10000"})
        EXPECT_FALSE(zone_from_extension(ext)) << ext;
    // In turn: a name that is no number, no dot, no node digits, a bad digit, a node of six
    // digits, a bad net, nothing before the dot, a blank among the digits and a second dot.
    for (const char* name : {"readme.out", "00fa000a", "00fa.out", "00fa000g.out", "00fa00000a.out",
                             "zzzz0001.out", ".out", "0001 002.out", "00fa000a.x.out"})
        EXPECT_FALSE(net_node_from_name(name)) << name;
    // 00010000 has the right width but is 65536, one more than a 16-bit point can hold; 000010000
    // has nine digits.
    for (const char* name : {"00000003", ".out", "0001000g.out", "000010000.out", "00010000.out",
                             "00000003.old.out"})
        EXPECT_FALSE(point_from_name(name)) << name;
}

}  // namespace
}  // namespace ftn
