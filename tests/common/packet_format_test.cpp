/*
 * Checks the reading and writing of packet headers and of the fixed part before each packed
 * message. The kind that detection finds in a header is what the other functions take, and it
 * decides at which offsets they look for zones, points and attributes. Headers are built from
 * zeros with just the words a case needs, so each case shows which words matter. The last test
 * ties the packet builder used by tests to the same detection.
 */
#include <gtest/gtest.h>

#include "common/packet_format.h"
#include "tests/test_support/packet_builder.h"

namespace {

using namespace ftn;

// Each pair is a byte offset and a 16-bit value stored little-endian. Words not named stay zero,
// which some cases rely on.
std::vector<std::uint8_t> header_of(std::initializer_list<std::pair<std::size_t, std::uint16_t>> words) {
    std::vector<std::uint8_t> h(pkt::kHeaderSize, 0);
    for (auto [off, v] : words) put_u16(h, off, v);
    return h;
}

TEST(PacketFormat, VariantsAreToldApartInTheirOrder) {
    // The word at 16 is looked at first: 2 means Type 2.2 even when the capability words would
    // pass as 2+. Otherwise the word at 40 must be the one at 44 with its bytes swapped, as 0x0100
    // is of 0x0001. Zero swapped is still zero, so a blank header passes as 2+.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> header;
        std::uint8_t kind;
    } cases[] = {
        {"sub-version 2", header_of({{16, 2}, {40, 0x0100}, {44, 0x0001}}), pkt::kType22},
        {"sub-version 3", header_of({{16, 3}}), pkt::kType23},
        {"byte-swapped capability copy", header_of({{16, 9600}, {40, 0x0100}, {44, 0x0001}}),
         pkt::kType2Plus},
        {"all-zero fill passes the 2+ test", header_of({{16, 9600}}), pkt::kType2Plus},
        {"copy not swapped", header_of({{16, 9600}, {40, 0x0001}, {44, 0x0001}}), pkt::kType20},
        // A Type 2.0 header whose baud word happens to be 2 reads as Type 2.2.
        {"baud rate 2", header_of({{16, 2}, {40, 0x1111}}), pkt::kType22},
    };
    for (const Case& c : cases) EXPECT_EQ(detect_packet_kind(c.header), c.kind) << c.what;
    // The names are all seven characters wide, which is why 2+ ends in a blank.
    EXPECT_STREQ(packet_kind_name(pkt::kType2Plus), "FTN 2+ ");
    EXPECT_STREQ(packet_kind_name(pkt::kType23), "FTN 2.3");
    EXPECT_STREQ(packet_kind_name(pkt::kType20), "FTN 2.0");
    EXPECT_STREQ(packet_kind_name(pkt::kType22), "FTN 2.2");
}

TEST(PacketFormat, OriginAndDestinationFollowTheVariant) {
    // Old zones 34/36, nets 20/22, nodes 0/2; 2+ zones 46/48 and points 50/52; 2.2 points 4/6.
    auto h = header_of({{0, 2}, {2, 1}, {4, 7}, {6, 8}, {20, 250}, {22, 251}, {34, 3}, {36, 4},
                        {46, 5}, {48, 6}, {50, 9}, {52, 10}});
    // Type 2.0 has no point, so the address ends in 0 although words 4 and 50 are filled.
    EXPECT_EQ(packet_origin(h, pkt::kType20), (FtnAddress{3, 250, 2, 0}));
    // The 2+ zone comes from 46 and the point from 50, while net and node keep their old places.
    EXPECT_EQ(packet_origin(h, pkt::kType2Plus), (FtnAddress{5, 250, 2, 9}));
    EXPECT_EQ(packet_destination(h, pkt::kType2Plus), (FtnAddress{6, 251, 1, 10}));
    // Type 2.2 takes the old zone at 34 and its point from word 4; the next line shows Type 2.3
    // reading the destination in the same manner, from 36 and 6.
    EXPECT_EQ(packet_origin(h, pkt::kType22), (FtnAddress{3, 250, 2, 7}));
    EXPECT_EQ(packet_destination(h, pkt::kType23), (FtnAddress{4, 251, 1, 8}));
    // A 2+ header with its 2+ zones blank falls back to the old places.
    auto blank = header_of({{20, 250}, {34, 2}, {36, 1}});
    EXPECT_EQ(packet_origin(blank, pkt::kType2Plus).zone, 2);
    EXPECT_EQ(packet_destination(blank, pkt::kType2Plus).zone, 1);
}

TEST(PacketFormat, DomainsAreEightBytesWithoutNeedOfANul) {
    std::vector<std::uint8_t> h(pkt::kHeaderSize, 0);
    // Both names fill their eight bytes and lie side by side, so a reader that waited for a NUL
    // would run from the first into the second.
    put_padded(h, 38, 8, "fidonet1");
    put_padded(h, 46, 8, "othernet");
    put_u32(h, 54, 0x41414141);  // product data right after must not run into the domain
    EXPECT_EQ(packet_orig_domain(h), "fidonet1");
    EXPECT_EQ(packet_dest_domain(h), "othernet");
}

TEST(PacketFormat, FixedPartTestLetsTheTerminatorThrough) {
    // A first byte of 2 passes with each second byte tried, and 7 passes when followed by 3. Since
    // 0 0 passes too, acceptance alone does not mean that a message follows: the caller still has
    // to look for the terminator.
    struct Case {
        std::uint8_t b0, b1;
        bool accepted;
    } cases[] = {{2, 0, true}, {2, 3, true}, {2, 9, true}, {0, 0, true},
                 {7, 3, true}, {1, 5, false}, {0, 1, false}};
    for (const Case& c : cases) {
        std::uint8_t f[14] = {c.b0, c.b1};
        EXPECT_EQ(fixed_part_accepted(f), c.accepted) << int(c.b0) << " " << int(c.b1);
    }
}

TEST(PacketFormat, FixedPartsRoundTripAtTheirOffsets) {
    PackedFixed f;
    // The twelve bytes of these values all differ, so a swapped field or a swapped byte order
    // shows in the comparison.
    f.orig_node = 0x0102;
    f.dest_node = 0x0304;
    f.orig_net = 0x0506;
    f.dest_net = 0x0708;
    f.attributes = 0x090A;
    f.cost = 0x0B0C;
    std::uint8_t b14[14];
    put_fixed_part(b14, f, pkt::kType22, "");
    const std::uint8_t want14[14] = {2, 0, 2, 1, 4, 3, 6, 5, 8, 7, 0x0A, 9, 0x0C, 0x0B};
    EXPECT_TRUE(std::equal(b14, b14 + 14, want14));
    EXPECT_EQ(parse_fixed_part(b14, pkt::kType22).cost, 0x0B0C);

    // The same values are reused for the 40-byte form, which adds points, zones and domains and
    // moves the attributes to offset 38.
    f.type_hi = 3;
    f.orig_point = 11;
    f.dest_point = 12;
    f.orig_zone = 13;
    f.dest_zone = 14;
    std::uint8_t b40[40];
    put_fixed_part(b40, f, pkt::kType23, "fidonet");
    EXPECT_EQ(b40[1], 3);
    EXPECT_EQ(get_u16(b40, 10), 11);
    EXPECT_EQ(get_u16(b40, 12), 12);
    EXPECT_EQ(get_u16(b40, 14), 13);
    EXPECT_EQ(get_u16(b40, 16), 14);
    // The one domain passed in is written to both places, origin at 18 and destination at 26.
    EXPECT_EQ(get_fixed(b40, 18, 8), "fidonet");
    EXPECT_EQ(get_fixed(b40, 26, 8), "fidonet");
    EXPECT_EQ(get_u32(b40, 34), 0u);
    EXPECT_EQ(get_u16(b40, 38), 0x090A);
    const PackedFixed back = parse_fixed_part(b40, pkt::kType23);
    EXPECT_EQ(back.attributes, 0x090A);
    EXPECT_EQ(back.cost, 0);  // Type 2.3 has no cost field
    EXPECT_EQ(back.dest_zone, 14);
}

TEST(PacketBuilderHeaders, ReadBackAsTheirOwnVariant) {
    for (std::uint8_t kind : {pkt::kType20, pkt::kType22, pkt::kType2Plus, pkt::kType23}) {
        const std::string h = ftn_test::PacketBuilder(kind).header_bytes();
        ASSERT_EQ(h.size(), pkt::kHeaderSize);
        // The size is passed along with the pointer because the header holds NUL bytes.
        EXPECT_EQ(detect_packet_kind({reinterpret_cast<const std::uint8_t*>(h.data()), h.size()}), kind);
    }
}

}  // namespace
