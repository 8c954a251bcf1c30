/*
 * Checks the names given to renamed packets and to archives, the search for a name not yet taken,
 * and the bytes of the attach message. The naming functions are called with plain values, while
 * the searches run against entries laid out in a scratch directory. The message tests share one
 * sample, change at most a field or so of it, and read the result through the header parser or at
 * fixed offsets.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/stored_message_format.h"
#include "router/attach_message.h"
#include "router/packer.h"
#include "tests/test_support/scratch_dir.h"

namespace yarp {
namespace {

// The number is written as eight hex digits, but after "news" with at least four: 0x1c0 gives
// "01c0" there and "000001c0" elsewhere. A letter without a form of its own, or none, falls back
// to ".pkt".
TEST(PacketRename, TheFirstLetterOfTheExtensionChoosesTheName) {
    EXPECT_EQ(time_packet_name('O', 0x5f3a91c0), "5f3a91c0.pkt");
    EXPECT_EQ(time_packet_name('o', 0x5f3a91c0), "5f3a91c0.pkt");
    EXPECT_EQ(time_packet_name('3', 0x5f3a91c0), "5f3a91c0.3kt");
    EXPECT_EQ(time_packet_name('B', 0x5f3a91c0), "news5f3a91c0.bag");
    EXPECT_EQ(time_packet_name('b', 0x1c0), "news01c0.bag");
    EXPECT_EQ(time_packet_name('X', 0x1c0), "000001c0.pkt");
    EXPECT_EQ(time_packet_name('\0', 0), "00000000.pkt");
}

TEST(ArchiveNames, CarryTheCounterAndTheWeekdayFromSunday) {
    const char* codes[] = {"su1", "mo1", "tu1", "we1", "th1", "fr1", "sa1"};
    for (int day = 0; day < 7; ++day) EXPECT_EQ(archive_name(0, day), std::string("00000000.") + codes[day]);
    EXPECT_EQ(archive_name(0x1a, 1), "0000001a.mo1");
}

// A name is taken whatever its letter case and whatever kind of entry holds it, so the
// compressor or the message writer never meets another file.
TEST(FreeNames, ATakenNameInAnyCaseOrOfAnyKindIsPassedBy) {
    ftn_test::ScratchDir dir;
    dir.write("00000000.MO1", "");
    dir.make_dir("00000001.mo1");
    // The link points nowhere, so a test that follows links would call the name free. The entry
    // itself must count.
    ASSERT_EQ(::symlink("nowhere", (dir / "00000002.Mo1").c_str()), 0);
    EXPECT_EQ(free_archive_path(dir.path(), 1), dir / "00000003.mo1");
    // A directory that cannot be read yields the first name, not an error; the failure is left to
    // whoever creates the file.
    EXPECT_EQ(free_archive_path(dir / "missing", 1), dir / "missing/00000000.mo1");

    dir.write("1.MSG", "someone's");
    ASSERT_EQ(::symlink("nowhere", (dir / "2.msg").c_str()), 0);
    std::string path;
    // Creates the file as well as choosing its number, and hands the name back through path.
    // Numbers 1 and 2 are taken, so it is 3.
    auto msg = create_message_file(dir.path(), path);
    ASSERT_TRUE(msg);
    EXPECT_EQ(path, dir / "3.msg");
    EXPECT_EQ(dir.read("1.MSG"), "someone's");
    msg.reset();
    EXPECT_FALSE(create_message_file(dir / "missing", path));
}

AttachMessage sample() {
    AttachMessage m;
    m.own_address = {2, 250, 10, 0};
    m.attach_to = {2, 1, 2, 0};
    m.archive_path = "/out/00000000.mo1";
    m.local_time.tm_mday = 3;
    // Months count from 0 and years from 1900, so 2 and 105 mean March 2005, written "Mar 05".
    m.local_time.tm_mon = 2;
    m.local_time.tm_year = 105;
    m.local_time.tm_hour = 9;
    m.local_time.tm_min = 5;
    m.local_time.tm_sec = 7;
    m.serial = 0xabc;
    return m;
}

TEST(AttachMessageFile, HeaderFieldsAndASameZoneNodeText) {
    std::string bytes = attach_message_bytes(sample());
    ASSERT_GE(bytes.size(), ftn::stored_msg::kHeaderSize);
    auto h = ftn::parse_stored_header(ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(h.from, "Attach Message");
    EXPECT_EQ(h.to, "Mail Processor");
    EXPECT_EQ(h.subject, "/out/00000000.mo1");
    EXPECT_EQ(h.date, "03 Mar 05  09:05:07");
    EXPECT_EQ(h.dest_net, 1);
    EXPECT_EQ(h.dest_node, 2);
    EXPECT_EQ(h.orig_net, 250);
    EXPECT_EQ(h.orig_node, 10);
    // The zones stay 0 in the header although both addresses are in zone 2; they travel in the
    // MSGID and MSGTO lines of the text.
    EXPECT_EQ(h.dest_zone, 0);
    EXPECT_EQ(h.orig_zone, 0);
    EXPECT_EQ(h.attributes, 0x0190);
    // The literal is split after \x01 because the F of FLAGS is a hex digit and would be read as
    // part of the escape. HLD comes from the default flavour, as the sample sets none.
    EXPECT_EQ(bytes.substr(ftn::stored_msg::kHeaderSize),
              "\x01MSGID: 2:250/10.0 00000abc\r\x01MSGTO: 2:1/2.0\r\x01" "FLAGS TFS XMA HLD\r\x01PID: YARP 0.1\r");
}

TEST(AttachMessageFile, TheSubjectIsCutTo71Characters) {
    AttachMessage m = sample();
    m.archive_path = "/" + std::string(100, 'd') + "/00000000.mo1";
    std::string bytes = attach_message_bytes(m);
    // The path has 114 characters. The subject field takes bytes 72 to 143, so 71 characters and
    // the closing zero fill it, and the date starts at 144.
    EXPECT_EQ(bytes.substr(72, 72), m.archive_path.substr(0, 71) + '\0');
    EXPECT_EQ(bytes.substr(144, 2), "03");  // the date field is untouched
}

TEST(AttachMessageFile, EachFlavourHasItsFlagsWord) {
    struct { char flavour; const char* word; } table[] = {
        {'H', " HLD"}, {'C', " CRA"}, {'N', " NRM"}, {'F', " NRM"}, {'O', " NRM"}, {'D', " DIR"}, {'I', ""}, {'X', ""}};
    for (auto [flavour, word] : table) {
        AttachMessage m = sample();
        m.flavour = flavour;
        std::string text = attach_message_bytes(m).substr(ftn::stored_msg::kHeaderSize);
        // The line end and the next field belong to the text searched for, so for 'I' and 'X',
        // which have no word, a stray one would be noticed.
        EXPECT_NE(text.find(std::string("\x01" "FLAGS TFS XMA") + word + "\r\x01PID"), std::string::npos) << flavour;
    }
}

}  // namespace
}  // namespace yarp
