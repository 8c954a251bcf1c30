/*
 * Runs inbound_scan over an inbound directory filled by the test and checks what reaches the
 * message store, which files stay behind, and what the log and screen say. A test writes its files
 * with put, sets its options in ctx, calls inbound_scan once and then reads the recording driver
 * behind stored together with inbound_files. Packet bodies are short marks such as "a" or "b", so
 * the order of the stored messages shows the order in which the files were read. The tests run on
 * a memory disk, except for those of the derived fixture, which need a real one.
 */
#include <gtest/gtest.h>

#include "platform/dir_search.h"
#include "tests/test_support/tosser_fixture.h"
#include "tests/test_support/type3_builder.h"
#include "tosser/import/inbound_scan.h"

namespace qir {
namespace {

using ftn_test::echo_text;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
namespace pkt = ftn::pkt;

class InboundScan : public ftn_test::TosserTest {
protected:
    explicit InboundScan(ftn_test::Disk disk = ftn_test::Disk::memory) : TosserTest(disk) {}

    void SetUp() override {
        TosserTest::SetUp();
        add_area("TEST", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
        // No test sends a message here, so the log can be checked for silence about an area that
        // got nothing.
        add_area("QUIET", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
        stored = &record();
    }
    void put(const std::string& name, const std::string& bytes) {
        // A failed ASSERT leaves put but not the calling test, which then goes on without the
        // file.
        ASSERT_TRUE(fs_write(platform::join_path(ctx->settings.inbound, name), bytes));
    }
    // The message index is added to the body, so packet("a", 2) holds the texts "a0\r" and "a1\r"
    // and the order inside a packet can be checked too.
    static std::string packet(const std::string& body, int messages = 1) {
        PacketBuilder p(pkt::kType22);
        for (int i = 0; i < messages; ++i) {
            PackedMessageSpec m;
            m.text = echo_text("TEST", body + std::to_string(i) + "\r");
            p.add(m);
        }
        return p.bytes();
    }
    // Holds one message and adds no index: type3_packet("a") is stored as "a\r", where packet("a")
    // gives "a0\r".
    static std::string type3_packet(const std::string& body) {
        ftn_test::Type3MessageSpec m;
        m.area = "TEST";
        m.body = body + "\r";
        return ftn_test::Type3Builder().add(m).bytes();
    }
    // Names come in the order find_files returns them, and the tests compare them with ordered
    // lists.
    std::vector<std::string> inbound_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs().find_files(ctx->settings.inbound, "*.*")) names.push_back(e.name);
        return names;
    }
    // Points at the driver that record() hands out by reference; the fixture must not delete it.
    ftn_test::RecordingDriver* stored = nullptr;
};

// Another program's lock is the disk's to show.
class InboundScanOnDisk : public InboundScan {
protected:
    InboundScanOnDisk() : InboundScan(ftn_test::Disk::real) {}
};

// Upper case sorts before lower case here: B.PKT is read before a.pkt, so the store holds b0, a0,
// a1.
TEST_F(InboundScan, TossesPacketsInNameOrderAndDeletesThem) {
    put("B.PKT", packet("b"));
    put("a.pkt", packet("a", 2));
    // A leftover count must not be added to: the run ends with 3 (1 + 2), not 102.
    ctx->counters.total_msgs = 99;
    inbound_scan(*ctx);
    ASSERT_EQ(stored->stored.size(), 3u);
    // The stored packet name is the full path cut to 27 characters, so the expected path is cut
    // the same way.
    EXPECT_EQ(stored->stored[0].message.packet_name, path("in/B.PKT").substr(0, 27));
    EXPECT_EQ(stored->stored[2].message.text, "a1\r");
    EXPECT_TRUE(inbound_files().empty());
    EXPECT_EQ(ctx->counters.total_msgs, 3u);
    EXPECT_NE(log().find("Imported 3 msgs to TEST"), std::string::npos);
    EXPECT_EQ(log().find("msgs to QUIET"), std::string::npos);
    EXPECT_NE(screen.row_text(3).find("Processing Packet B.PKT"), std::string::npos);
    EXPECT_NE(screen.row_text(5).find("Logging..."), std::string::npos);
}

TEST_F(InboundScan, EveryKindOfInboundFileGoesToItsReader) {
    put("A.PKT", packet("a"));
    put("B.3KT", type3_packet("b"));
    put("C.BAG", "news");
    put("messages.dat", "qwk");
    inbound_scan(*ctx);
    EXPECT_EQ(stored->stored.size(), 2u);
    // The batch is read (it holds no article) and deleted; the QWK packet waits for its
    // control.dat.
    EXPECT_EQ(inbound_files(), (std::vector<std::string>{"messages.dat"}));
    EXPECT_EQ(log().find("No reader yet"), std::string::npos) << log();
}

TEST_F(InboundScan, NewsBatchesAreReadAfterThePacketsAndDeleted) {
    add_area("news.test", area_type::kXbbs, "", nullptr, area_flag::kNews, "news.test");
    // The count takes in the header line (22), the blank line (1) and "News body" (9), which makes
    // 32 and leaves the last LF outside the article. The stored text still ends its last line with
    // \r.
    put("C.BAG", "#! rnews 32\nNewsgroups: news.test\n\nNews body\n");
    put("A.PKT", packet("a"));
    inbound_scan(*ctx);
    ASSERT_EQ(stored->stored.size(), 2u);
    EXPECT_EQ(stored->stored[0].area, "TEST");
    EXPECT_EQ(stored->stored[1].area, "news.test");
    EXPECT_EQ(stored->stored[1].message.text, "\x01RFC-Newsgroups: news.test\rNews body\r");
    EXPECT_TRUE(inbound_files().empty());
    EXPECT_NE(screen.row_text(4).find("Processing Mailbag C.BAG"), std::string::npos);
}

// A.3KT sorts before B.PKT, so one pass by name would store "a" first. Getting "b0" first shows
// that the kind of packet goes before the name.
TEST_F(InboundScan, Type3PacketsComeAfterTheType2OnesAndAreDeletedOnceRead) {
    put("A.3KT", type3_packet("a"));
    put("B.PKT", packet("b"));
    inbound_scan(*ctx);
    ASSERT_EQ(stored->stored.size(), 2u);
    EXPECT_EQ(stored->stored[0].message.text, "b0\r");
    EXPECT_EQ(stored->stored[1].message.text, "a\r");
    EXPECT_EQ(stored->stored[1].message.packet_name, path("in/A.3KT").substr(0, 27));
    EXPECT_TRUE(inbound_files().empty());
    // The count for an area runs over both kinds of packet: 1 + 1.
    EXPECT_NE(log().find("Imported 2 msgs to TEST"), std::string::npos);
    EXPECT_NE(screen.row_text(4).find("Processing Packet A.3KT"), std::string::npos);
}

TEST_F(InboundScan, AType3PacketCutShortIsKeptAfterWhatCameWholeWasPlaced) {
    ftn_test::Type3MessageSpec m;
    m.area = "TEST";
    m.body = "b\r";
    // The finished packet loses its last byte so that another message can follow the first, and
    // just 40 bytes of that message are added. The reader thus meets one whole message and then
    // the end of the file.
    const std::string cut = type3_packet("a").substr(0, type3_packet("a").size() - 1) +
                            ftn_test::Type3Builder::message(m).substr(0, 40);
    put("A.3KT", cut);
    inbound_scan(*ctx);
    ASSERT_EQ(stored->stored.size(), 1u);
    EXPECT_EQ(stored->stored[0].message.text, "a\r");
    EXPECT_EQ(inbound_files(), std::vector<std::string>{"A.gkt"});
    // The kept file is the packet as it came, including the message already placed.
    EXPECT_EQ(fs_read(path("in/A.gkt")), cut);
    EXPECT_NE(log().find("Packet ends inside the message at"), std::string::npos) << log();
}

TEST_F(InboundScan, AType3PacketFromAStrangerToAnotherSystemIsKeptAsDst) {
    // No message is added, so the header alone decides that the packet is set aside.
    put("A.3KT", ftn_test::Type3Builder("fidonet#2:250/2.0", "fidonet#2:250/9.0").bytes());
    inbound_scan(*ctx);
    EXPECT_TRUE(stored->stored.empty());
    EXPECT_EQ(inbound_files(), std::vector<std::string>{"A.dst"});
}

TEST_F(InboundScan, AFileUnderAType3NameThatIsNoneIsKeptUnderAGktName) {
    // Deleted, a damaged packet would be lost unread.
    put("0000FFFF.3KT", "3ASCIX\rsomething else\r");
    inbound_scan(*ctx);
    EXPECT_TRUE(stored->stored.empty());
    EXPECT_EQ(inbound_files(), std::vector<std::string>{"0000FFFF.gkt"});
    EXPECT_EQ(fs_read(path("in/0000FFFF.gkt")), "3ASCIX\rsomething else\r");
    EXPECT_NE(log().find(path("in/0000FFFF.3KT") + " is grundged, renaming to " + path("in/0000FFFF.gkt")),
              std::string::npos)
        << log();
}

// The files are still in the directory after being read, so a count of two also shows that the
// scan does not pick them up again.
TEST_F(InboundScan, NoDeleteKeepsEveryFileAndReadsEachOnce) {
    ctx->settings.flags.no_delete = true;
    put("A.PKT", packet("a"));
    put("B.3KT", type3_packet("b"));
    put("C.BAG", "news");
    inbound_scan(*ctx);
    EXPECT_EQ(stored->stored.size(), 2u);
    EXPECT_EQ(inbound_files(), (std::vector<std::string>{"A.PKT", "B.3KT", "C.BAG"}));
}

// Asked ahead, the disk reads the next packets while one is tossed; each is asked once,
// by the name it is read under, whatever the kinds and however many there are.
TEST_F(InboundScan, EveryInboundFileIsAskedOfTheDiskOnceInTheOrderRead) {
    std::vector<std::string> expected;
    // Digits sort before letters, so 00000000.PKT to 0000000B.PKT are made in the order they will
    // be read.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "0000000" + std::string(1, "0123456789AB"[i]) + ".PKT";
        put(name, packet(name));
        expected.push_back(path("in/" + name));
    }
    put("A.3KT", type3_packet("b"));
    expected.push_back(path("in/A.3KT"));
    inbound_scan(*ctx);
    EXPECT_EQ(stored->stored.size(), 13u);
    // Comparing whole lists catches a file asked twice, one left out and one asked out of turn.
    EXPECT_EQ(memory_->read_ahead_asked(), expected);
}

TEST_F(InboundScan, ADamagedPacketIsRenamedAfterWhatItHeldWasPlaced) {
    // The two bytes that close a type 2 packet are replaced by bytes that start no message, so the
    // first message is whole and the damage comes after it.
    put("0000FFFF.PKT", packet("a") .substr(0, packet("a").size() - 2) + "\x01\x05garbage garbage");
    ctx->settings.flags.debug = true;
    inbound_scan(*ctx);
    EXPECT_EQ(stored->stored.size(), 1u);
    EXPECT_EQ(inbound_files(), std::vector<std::string>{"0000FFFF.gkt"});
    EXPECT_NE(log().find(path("in/0000FFFF.PKT") + " is grundged, renaming to " + path("in/0000FFFF.gkt")),
              std::string::npos);
    EXPECT_NE(log().find("Processing " + path("in/0000FFFF.PKT")), std::string::npos);
}

TEST_F(InboundScan, ADamagedPacketWhoseGktNameIsTakenGetsTheNextFreeName) {
    const std::string damaged = packet("a").substr(0, packet("a").size() - 2) + "\x01\x05garbage garbage";
    put("0000FFFF.gkt", "kept from an earlier run");
    put("0000FFFF.gk0", "and another");
    put("0000FFFF.PKT", damaged);
    inbound_scan(*ctx);
    // With .gkt and .gk0 taken, the last letter gives way to the next free digit, .gk1, and the
    // earlier files are not overwritten.
    EXPECT_EQ(inbound_files(),
              (std::vector<std::string>{"0000FFFF.gk0", "0000FFFF.gk1", "0000FFFF.gkt"}));
    EXPECT_EQ(fs_read(path("in/0000FFFF.gk1")), damaged);
    EXPECT_EQ(fs_read(path("in/0000FFFF.gkt")), "kept from an earlier run");
}

TEST_F(InboundScanOnDisk, APacketHeldByAnotherProgramIsLeftForLater) {
    put("A.PKT", packet("a"));
    // The handle must live until the scan is over; closed earlier, it would let the packet be
    // tossed.
    auto held = platform::share_open(path("in/A.PKT"), "rb");
    ASSERT_TRUE(held);
    // Two tries have one wait between them, so the clock moves by one second.
    ctx->settings.shareretries = 2;
    inbound_scan(*ctx);
    EXPECT_TRUE(stored->stored.empty());
    // A packet that cannot be opened keeps its name; it is not treated as a damaged one.
    EXPECT_EQ(inbound_files(), std::vector<std::string>{"A.PKT"});
    EXPECT_NE(screen.row_text(4).find("Unable to Open Packet!"), std::string::npos);
    // It waited a second between its tries, on the run's clock.
    EXPECT_EQ(clock.now(), ftn_test::kFixedNow + 1);
}

TEST_F(InboundScanOnDisk, TossedPacketsAreDeletedAndWhatAStoppedRunLeftAsideGoesToo) {
    // A stopped run's packet that waited aside to be deleted is not read again.
    const std::string aside = path("in/.qir-tossed");
    ASSERT_TRUE(fs().make_directory(aside));
    ASSERT_TRUE(fs_write(aside + "/OLD.PKT", packet("old")));
    put("A.PKT", packet("a"));
    put("B.PKT", packet("b", 2));
    inbound_scan(*ctx);
    // One message from A.PKT and two from B.PKT; a fourth would be the "old0" of the packet left
    // aside.
    ASSERT_EQ(stored->stored.size(), 3u);
    EXPECT_EQ(stored->stored[0].message.text, "a0\r");
    EXPECT_TRUE(inbound_files().empty());
    EXPECT_FALSE(fs().directory_exists(aside));
}

TEST_F(InboundScan, NoInboundDirectoryIsSaidAndNothingElseIsScanned) {
    put("A.PKT", packet("a"));
    // Cleared after put, which builds its path from this same setting.
    ctx->settings.inbound.clear();
    inbound_scan(*ctx);
    EXPECT_TRUE(stored->stored.empty());
    EXPECT_NE(log().find("No inbound directory configured"), std::string::npos);
}

}  // namespace
}  // namespace qir
