// Packets that another FTN program wrote (see tests/fixtures/peer/README.md): read right,
// they show that the reader agrees with real software, not only with our own builder.
#include <gtest/gtest.h>

#include "common/crc32.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/areas/dupe.h"
#include "tosser/import/type2_reader.h"

namespace qir {
namespace {

using ftn::FtnAddress;
namespace pkt = ftn::pkt;

const std::string kPeerDir = std::string(FTN_SOURCE_DIR) + "/tests/fixtures/peer/";

// Shared by the echomail tests below. CR alone ends a line, and the two bytes above 0x7F and the
// blank in "-- " have to come through the reader unchanged, as the texts are compared byte for
// byte.
const std::string kBody =
    "Hello from a peer tosser.\rSecond line with 8-bit: \xe9\xe8\r\r-- \r"
    "--- CrashWrite II/Linux 1.7\r * Origin: Peer BBS (2:250/2.0)\r";

class PeerPackets : public ftn_test::TosserTest {
protected:
    void SetUp() override {
        TosserTest::SetUp();
        // Both packet origins are links here: 2:250/2 wrote the first echomail packet and 2:250/5
        // forwarded the other. An origin that is not among an area's links has its message
        // refused, as the last test shows.
        add_area("TEST.ECHO", area_type::kXbbs, "", links({{2, 250, 2, 0}, {2, 250, 5, 0}}));
        add_area("*NETMAIL*", area_type::kXbbs);
        stored = &record();
    }
    std::uint8_t toss(const char* name) {
        const std::string bytes = ftn_test::read_file(kPeerDir + name);
        // EXPECT, since ASSERT returns without a value and so cannot stand in a function with a
        // result. An empty fixture is reported by name before the reader's own failures on it.
        EXPECT_FALSE(bytes.empty()) << name;
        return with_inbound_file(bytes, [&] { return read_type2_packet(*ctx); });
    }
    ftn_test::RecordingDriver* stored = nullptr;
};

TEST_F(PeerPackets, EchomailWrittenByCrashwrite) {
    EXPECT_EQ(toss("echo-written.pkt"), 0);
    ASSERT_EQ(stored->stored.size(), 1u);
    const CurrentMessage& m = stored->stored[0].message;
    EXPECT_EQ(m.packet_kind, pkt::kType2Plus);
    EXPECT_EQ(ftn::packet_origin(m.packet_header, m.packet_kind), (FtnAddress{2, 250, 2, 0}));
    EXPECT_EQ(stored->stored[0].area, "TEST.ECHO");
    EXPECT_EQ(m.area_tag, "TEST.ECHO");
    EXPECT_EQ(m.from_name, "Peer Sysop");
    EXPECT_EQ(m.to_name, "All");
    EXPECT_EQ(m.subject, "Echo from crashwrite");
    EXPECT_EQ(m.header.date_text, "23 Dec 26  01:30:18");
    EXPECT_EQ(m.header.kind_flags, 0x0044);
    EXPECT_EQ(orig_address(m.header), (FtnAddress{2, 250, 2, 0}));
    EXPECT_EQ(dest_address(m.header), (FtnAddress{2, 0, 0, 0}));  // the packed message's 0/0
    EXPECT_EQ(m.text, "\x01MSGID: 2:250/2.0 2b242a00\r" + kBody);
    // The key is taken from the MSGID line: the CRC-32 of its address part, then its serial
    // 2b242a00 read as a hex number.
    EXPECT_EQ(dupe_key(m), (DupeKey{1, ftn::crc32("2:250/2.0"), 0x2b242a00u}));
    EXPECT_EQ(screen.row_text(16, 56, 58), "Yes");
    EXPECT_EQ(screen.row_text(14, 56, 62), "FTN 2+ ");
    EXPECT_EQ(screen.bells(), 0);
}

TEST_F(PeerPackets, NetmailWrittenByCrashwrite) {
    EXPECT_EQ(toss("netmail-written.pkt"), 0);
    ASSERT_EQ(stored->stored.size(), 1u);
    const CurrentMessage& m = stored->stored[0].message;
    EXPECT_EQ(stored->stored[0].area, "*NETMAIL*");
    // Against 0x0044 for echomail: 0x40 is common to both, 0x04 goes with the echomail and 0x08
    // with the netmail.
    EXPECT_EQ(m.header.kind_flags, 0x0048);
    EXPECT_EQ(m.to_name, "Our Sysop");
    EXPECT_EQ(m.subject, "Netmail from crashwrite");
    EXPECT_EQ(m.header.attributes, 0x0001);
    EXPECT_EQ(dest_address(m.header), (FtnAddress{2, 250, 1, 0}));
    EXPECT_EQ(orig_address(m.header), (FtnAddress{2, 250, 2, 0}));
    // 22 characters: the 0x01, "INTL ", two addresses of 7 with a blank between them, and the CR.
    EXPECT_EQ(m.text.substr(0, 22), "\x01INTL 2:250/1 2:250/2\r");
    EXPECT_EQ(m.text.substr(m.text.size() - 4), "-- \r");
}

TEST_F(PeerPackets, EchomailForwardedByAHubKeepsItsSeenByAndPath) {
    EXPECT_EQ(toss("echo-forwarded.pkt"), 0);
    ASSERT_EQ(stored->stored.size(), 1u);
    const CurrentMessage& m = stored->stored[0].message;
    EXPECT_EQ(ftn::packet_origin(m.packet_header, m.packet_kind), (FtnAddress{2, 250, 5, 0}));
    EXPECT_EQ(m.subject, "Forwarded by a peer");
    EXPECT_EQ(m.text, "\x01MSGID: 2:250/2.0 2b243400\r" + kBody +
                          "SEEN-BY: 250/1 2 5\r\x01PATH: 250/5\r");
    ctx->settings.flags.noseenbys = true;
    toss("echo-forwarded.pkt");
    // The record is not cleared, so the second toss adds entry 1. The same MSGID comes in twice
    // and is stored twice here.
    ASSERT_EQ(stored->stored.size(), 2u);
    EXPECT_EQ(stored->stored[1].message.text,
              "\x01MSGID: 2:250/2.0 2b243400\r" + kBody + "\x01PATH: 250/5\r");
}

TEST_F(PeerPackets, TheHubIsNoApprovedLinkOfAnAreaThatLacksIt) {
    add_area("ONLY.TWO", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
    std::string bytes = ftn_test::read_file(kPeerDir + "echo-forwarded.pkt");
    const std::size_t at = bytes.find("AREA:TEST.ECHO");
    ASSERT_NE(at, std::string::npos);
    // Both strings are 14 bytes, so the rest keeps its place. The new tag is one character shorter
    // and brings its own CR; the CR of the old line then becomes an empty first line of the text.
    bytes.replace(at, 14, "AREA:ONLY.TWO\r");
    with_inbound_file(bytes, [&] { return read_type2_packet(*ctx); });
    EXPECT_TRUE(stored->stored.empty());
    EXPECT_NE(log().find("Not an approved downlink to "), std::string::npos);
}

}  // namespace
}  // namespace qir
