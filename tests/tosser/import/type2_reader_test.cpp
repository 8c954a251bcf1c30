/*
 * Builds type 2 packets in memory, passes them to read_type2_packet and checks the messages
 * stored, the result, the damage reports, the log and the screen. The fixture sets up an echomail
 * area with approved links and a netmail area, whose messages land in one record; PacketBuilder
 * joins header and messages, and toss runs the reader over the bytes as an inbound file. Settings
 * changed in a test stay for its later tosses, and so do stored messages until the record is
 * cleared, so indexes can count over several tosses. Damage goes to a reporter where one is passed
 * and to the log otherwise.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/test_support/tosser_fixture.h"
#include "tosser/import/type2_reader.h"

namespace qir {
namespace {

using ftn::FtnAddress;
using ftn_test::echo_text;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
namespace pkt = ftn::pkt;

// The unnamed namespace keeps this type and the reporter below apart from types of the same name
// in other test sources.
struct Found {
    Damage what;
    std::uint32_t offset;
    bool operator==(const Found&) const = default;
};
// Without this a failed comparison would print the raw bytes of each entry.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "damage " << int(f.what) << " at " << f.offset;
}

// Keeps what the reader reports, in place of the log lines.
struct RecordingReporter : DamageReporter {
    void damage(RunContext&, Damage what, std::uint32_t offset) override { found.push_back({what, offset}); }
    std::vector<Found> found;
};

class Type2Reader : public ftn_test::TosserTest {
protected:
    Type2Reader() : TosserTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        TosserTest::SetUp();
        // 2:250/2 and its point 7 are both listed, as the header test expects origins with and
        // without the point.
        add_area("TEST", area_type::kXbbs, "", links({{2, 250, 2, 0}, {2, 250, 2, 7}, {2, 250, 5, 0}}));
        add_area("*NETMAIL*", area_type::kXbbs);
        stored = &record();
    }
    // Uses the reader's own reporting, which writes log lines; the form below keeps the reports
    // out of the log.
    std::uint8_t toss(const std::string& bytes) {
        return with_inbound_file(bytes, [&] { return read_type2_packet(*ctx); });
    }
    std::uint8_t toss(const std::string& bytes, DamageReporter& reporter) {
        return with_inbound_file(bytes, [&] { return read_type2_packet(*ctx, reporter); });
    }
    const CurrentMessage& msg(std::size_t i) const { return stored->stored.at(i).message; }
    std::size_t count() const { return stored->stored.size(); }

    // The area line goes in front of the body and is taken out again by the reader, so tests
    // compare with the body alone.
    static PackedMessageSpec echo(const std::string& body, const std::string& tag = "TEST") {
        PackedMessageSpec m;
        m.text = echo_text(tag, body);
        return m;
    }
    // Without an area line at the start the reader takes the text as netmail.
    static PackedMessageSpec netmail(const std::string& text) {
        PackedMessageSpec m;
        m.text = text;
        m.to = "Our Sysop";
        return m;
    }

    ftn_test::RecordingDriver* stored = nullptr;
};

TEST_F(Type2Reader, ZonesAndPointsComeFromTheHeaderOfEachVariant) {
    struct Case {
        const char* what;
        ftn_test::PacketHeaderSpec header;
        FtnAddress orig, dest;
    };
    // The points tell the sources apart: the packet headers are given 7 and 3, the fixed part of
    // the message 9 and 4. The expected addresses thus have no points for type 2.0, 7 and 3 for 2+
    // and 2.2, and 9 and 4 for 2.3.
    ftn_test::PacketHeaderSpec h20, h2p, h2p_blank, h22, h23;
    h20.kind = pkt::kType20;
    h20.orig = {2, 250, 2, 7};
    h2p.kind = pkt::kType2Plus;
    h2p.orig = {2, 250, 2, 7};
    h2p.dest = {2, 250, 1, 3};
    h2p_blank = h2p;
    // Leaves the zone fields that 2+ adds blank; zone 2 must still come out at both ends.
    h2p_blank.plus_zones = false;
    h22.kind = pkt::kType22;
    h22.orig = {2, 250, 2, 7};
    h22.dest = {2, 250, 1, 3};
    h23 = h22;
    h23.kind = pkt::kType23;
    const Case cases[] = {
        {"2.0: no points", h20, {2, 250, 2, 0}, {2, 250, 1, 0}},
        {"2+", h2p, {2, 250, 2, 7}, {2, 250, 1, 3}},
        {"2+ with blank 2+ zones", h2p_blank, {2, 250, 2, 7}, {2, 250, 1, 3}},
        {"2.2", h22, {2, 250, 2, 7}, {2, 250, 1, 3}},
        // Type 2.3 takes everything from the 40-byte fixed part.
        {"2.3", h23, {2, 250, 2, 9}, {2, 250, 1, 4}},
    };
    // Packets for our points are taken here.
    ctx->settings.accept_packets_for = {{2, 250, 1, 3}, {2, 250, 1, 4}};
    for (const Case& c : cases) {
        stored->stored.clear();
        PackedMessageSpec m = echo("Hello\r");
        m.orig = {2, 250, 2, 9};
        m.dest = {2, 250, 1, 4};
        EXPECT_EQ(toss(PacketBuilder(c.header).add(m).bytes()), 0) << c.what;
        ASSERT_EQ(count(), 1u) << c.what;
        EXPECT_EQ(orig_address(msg(0).header), c.orig) << c.what;
        EXPECT_EQ(dest_address(msg(0).header), c.dest) << c.what;
        EXPECT_EQ(msg(0).packet_kind, c.header.kind) << c.what;
    }
}

TEST_F(Type2Reader, FillsTheRecordFromTheFixedPartAndStrings) {
    PackedMessageSpec m = echo("Hello\r");
    m.orig = {2, 250, 2, 0};
    m.dest = {2, 250, 1, 0};
    m.attributes = 0x0101;
    m.cost = 77;
    m.from = "Peer Sysop";
    m.to = "All";
    m.subject = "Subj";
    m.date = "23 Dec 26  01:30:18";
    EXPECT_EQ(toss(PacketBuilder(pkt::kType22).add(m).bytes()), 0);
    ASSERT_EQ(count(), 1u);
    const CurrentMessage& c = msg(0);
    EXPECT_EQ(stored->stored[0].area, "TEST");
    EXPECT_EQ(c.area_tag, "TEST");
    EXPECT_EQ(c.text, "Hello\r");
    // "Hello" and its CR; the area line does not count.
    EXPECT_EQ(c.header.text_length, 6);
    EXPECT_EQ(c.from_name, "Peer Sysop");
    EXPECT_EQ(c.header.hdr_from, "Peer Sysop");
    EXPECT_EQ(c.header.hdr_to, "All");
    EXPECT_EQ(c.subject, "Subj");
    EXPECT_EQ(c.header.date_text, "23 Dec 26  01:30:18");
    EXPECT_EQ(c.header.attributes, 0x0101);
    EXPECT_EQ(c.header.cost, 77);
    EXPECT_EQ(c.header.kind_flags, 0x0044);
    EXPECT_EQ(c.header.times_read, 0);
    // The year is kept as its low byte, 234 for 2026, followed by month and day of the run.
    const std::array<std::uint8_t, 4> today = {std::uint8_t(2026 & 0xFF), 12, 23, 0};
    EXPECT_EQ(c.header.arrival_date, today);
    // This is the start of the message's fixed part, right behind the packet header, and not the
    // start of its text.
    EXPECT_EQ(c.msg_start, pkt::kHeaderSize);
    EXPECT_EQ(screen.row_text(14, 56, 62), "FTN 2.2");
    EXPECT_EQ(screen.row_text(16, 56, 58), "No ");
    EXPECT_EQ(screen.row_text(15, 56, 75), "2:250/2.0           ");
    EXPECT_EQ(screen.bells(), 0);
}

TEST_F(Type2Reader, LongStringsRunOverIntoTheNextField) {
    PackedMessageSpec m = netmail("Text\r");
    m.from = std::string(40, 'F');  // 37 bytes read, 35 kept; "FFF" becomes the subject
    m.subject = "Real subject";
    // What the overrun leaves after the message reads as a message cut by the end of the
    // file: the packet is kept as damaged.
    EXPECT_EQ(toss(PacketBuilder(pkt::kType22).add(m).bytes()), packet_result::kDamaged);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).from_name, std::string(35, 'F'));
    EXPECT_EQ(msg(0).header.hdr_from, std::string(35, 'F'));
    // 40 less the 37 read leaves three, and the NUL behind them ends the subject.
    EXPECT_EQ(msg(0).subject, "FFF");
    // The real subject now starts the text.
    EXPECT_EQ(msg(0).text, std::string("Real subject"));
}

TEST_F(Type2Reader, StringLimitsKeepTheirCharacterCounts) {
    PackedMessageSpec m = netmail("Text\r");
    m.to = std::string(36, 'T');          // 36 + NUL = 37 bytes: whole field, 35 kept
    m.subject = std::string(72, 'S');     // 72 + NUL = 73 bytes
    m.date = "01 Jan 94  00:00:00 +";     // 21 characters: read whole, 19 kept, no NUL read
    // From here everything moves on by one field: the date's NUL gives an empty to name, the 36
    // T's become the from name, and the NUL of this empty string gives an empty subject. The 72
    // S's are then the text, and "Text" is left over as a message cut short.
    m.from = "";
    EXPECT_EQ(toss(PacketBuilder(pkt::kType22).add(m).bytes()), packet_result::kDamaged);  // as above
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).header.date_text, "01 Jan 94  00:00:00");
    // The date's NUL was not read, so it ends the to name at once.
    EXPECT_EQ(msg(0).to_name, "");
    EXPECT_EQ(msg(0).from_name, std::string(35, 'T'));
    EXPECT_EQ(screen.bells(), 1);  // a date longer than 19
}

TEST_F(Type2Reader, BellForMalformedDatesUnlessShutUp) {
    PackedMessageSpec m = echo("x\r");
    m.date = "1 Jan 94 0:00";
    // One bell for each of the two messages; under shut_up the third adds none and the count stays
    // at 2.
    toss(PacketBuilder(pkt::kType22).add(m).add(m).bytes());
    EXPECT_EQ(screen.bells(), 2);
    ctx->settings.flags.shut_up = true;
    toss(PacketBuilder(pkt::kType22).add(m).bytes());
    EXPECT_EQ(screen.bells(), 2);
    // The dispatcher put the time of the run in its place.
    EXPECT_EQ(msg(0).header.date_text, "23 Dec 26  01:30:18");
}

TEST_F(Type2Reader, AreaLineGivesTheTag) {
    struct Case {
        const char* what;
        std::string text;
        std::string tag;
        std::string body;
        std::uint16_t kind;
    } cases[] = {
        {"one blank skipped, trailing kept", "AREA: FOO \rBody\r", "FOO ", "Body\r", 0x44},
        {"empty tag", "AREA:\rBody\r", "*NETMAIL*", "Body\r", 0x44},
        {"lower case is netmail", "area:TEST\rBody\r", "*NETMAIL*", "area:TEST\rBody\r", 0x48},
        {"not at the start", " AREA:TEST\r", "*NETMAIL*", " AREA:TEST\r", 0x48},
        {"35 characters at most", "AREA:" + std::string(40, 'L') + "\rBody\r",
         std::string(35, 'L'), "LLLLL\rBody\r", 0x44},
    };
    for (const Case& c : cases) {
        // The netmail area is there from SetUp. A message with an empty tag ends up in it too,
        // though its kind flags stay those of echomail, 0x44.
        if (c.tag != "*NETMAIL*") add_area(c.tag, area_type::kXbbs, "", links({{2, 250, 2, 0}}));
        stored->stored.clear();
        PackedMessageSpec m;
        m.text = c.text;
        toss(PacketBuilder(pkt::kType22).add(m).bytes());
        ASSERT_EQ(count(), 1u) << c.what;
        EXPECT_EQ(msg(0).area_tag, c.tag) << c.what;
        // What the tag cannot hold is not lost: of 40 L's 35 make the tag, and the other 5 with
        // their CR stay as the first line of the text.
        EXPECT_EQ(msg(0).text, c.body) << c.what;
        EXPECT_EQ(msg(0).header.kind_flags, c.kind) << c.what;
    }
}

TEST_F(Type2Reader, ShortNetmailTextDoesNotReachIntoTheNextMessage) {
    PacketBuilder p(pkt::kType22);
    // "Hi" is shorter than the five characters of "AREA:", so the look for an area line must stop
    // at the text's own end byte.
    p.add(netmail("Hi")).add(netmail("Second\r"));
    EXPECT_EQ(toss(p.bytes()), 0);
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(msg(0).text, "Hi");
    EXPECT_EQ(msg(1).text, "Second\r");
}

TEST_F(Type2Reader, LongTextsArriveInPartsOfBreakLength) {
    // The area line does not count towards this: the body alone is measured against 100.
    ctx->settings.breaklen = 100;
    // Exactly breaklen: one part, no "[cont]".
    PackedMessageSpec exact = echo(std::string(100, 'a'));
    exact.subject = std::string(70, 's');
    toss(PacketBuilder(pkt::kType22).add(exact).bytes());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).subject, std::string(70, 's'));

    stored->stored.clear();
    PackedMessageSpec longer = echo(std::string(100, 'a') + std::string(10, 'b'));
    longer.subject = std::string(70, 's');
    PackedMessageSpec after = echo("next\r");
    after.subject = "short";
    toss(PacketBuilder(pkt::kType22).add(longer).add(longer).add(after).bytes());
    // Two parts, of 100 and 10 characters, for each long message, and one for the last.
    ASSERT_EQ(count(), 5u);
    EXPECT_EQ(msg(0).text, std::string(100, 'a'));
    EXPECT_EQ(msg(0).subject, std::string(70, 's'));
    EXPECT_EQ(msg(1).text, std::string(10, 'b'));
    // The first part keeps its subject as it was. For a later one it is cut to 58 characters
    // before the six of the mark are added, 64 in all. The tag stands in the first part's text
    // alone, so it has to be carried over to this one.
    EXPECT_EQ(msg(1).subject, std::string(58, 's') + "[cont]");
    EXPECT_EQ(msg(1).area_tag, "TEST");
    // Each message starts afresh.
    EXPECT_EQ(msg(2).subject, std::string(70, 's'));
    EXPECT_EQ(msg(4).subject, "short");
    EXPECT_EQ(msg(4).text, "next\r");

    stored->stored.clear();
    // Three parts, of 100, 100 and 50 characters: with two parts a mark added again to a subject
    // that has one would go unnoticed.
    PackedMessageSpec short_subject = echo(std::string(250, 'c'));
    short_subject.subject = "Hi";
    toss(PacketBuilder(pkt::kType22).add(short_subject).bytes());
    ASSERT_EQ(count(), 3u);
    EXPECT_EQ(msg(1).subject, "Hi[cont]");
    EXPECT_EQ(msg(2).subject, "Hi[cont]");  // added once only
    EXPECT_EQ(msg(2).text, std::string(50, 'c'));
}

TEST_F(Type2Reader, UnusableBreakLengthsAreReplacedWithALogLine) {
    bool adjusted = false;
    EXPECT_EQ(effective_break_length(0, &adjusted), 4000u);
    EXPECT_TRUE(adjusted);
    EXPECT_EQ(effective_break_length(65535, &adjusted), 65534u);
    EXPECT_TRUE(adjusted);
    EXPECT_EQ(effective_break_length(4000, &adjusted), 4000u);
    // The flag is still true from the call before, so a usable length has to write false and not
    // just leave it alone.
    EXPECT_FALSE(adjusted);

    ctx->settings.breaklen = 0;
    // Parts of 4000 and 1000 characters.
    toss(PacketBuilder(pkt::kType22).add(echo(std::string(5000, 'x'))).bytes());
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(msg(0).text.size(), 4000u);
    EXPECT_NE(log().find("Break length 0 cannot be used, parts of 4000 instead"), std::string::npos);

    // The largest text a 16-bit break length allows still fits the text buffer.
    stored->stored.clear();
    ctx->settings.breaklen = 65535;
    toss(PacketBuilder(pkt::kType22).add(echo(std::string(70000, 'y'))).bytes());
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(msg(0).text.size(), kTextMaxChars);
    // The second part holds all the rest, so nothing is lost where the first one reaches the
    // buffer's limit.
    EXPECT_EQ(msg(1).text.size(), 70000u - kTextMaxChars);
}

TEST_F(Type2Reader, SeenByLinesGoOnlyWithTheKeyword) {
    const std::string text = "Hello\rSEEN-BY: 1/2 3\rSEEN-BY: 4/5\r\x01PATH: 1/2\r";
    toss(PacketBuilder(pkt::kType22).add(echo(text)).bytes());
    ctx->settings.flags.noseenbys = true;
    toss(PacketBuilder(pkt::kType22).add(echo(text)).bytes());
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(msg(0).text, text);
    EXPECT_EQ(msg(1).text, "Hello\r\x01PATH: 1/2\r");
    // The length must be that of the text after the lines are gone, or it would still count them.
    EXPECT_EQ(msg(1).header.text_length, msg(1).text.size());

    struct Case {
        std::string in, out;
    } cases[] = {
        {"A\rSEEN-BY: 1/2", "A\r"},           // no CR after it: cut there
        {"xSEEN-BY: 1\ry", "xy"},             // anywhere, not only at a line start
        {"SEEN-SEEN-BY: 1\rBY: 2\rz", "z"},  // a line that appears when another goes
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        // Works on the string in place and has to look again after a removal: taking "SEEN-BY: 1"
        // with its CR out of the third case joins "SEEN-" and "BY: 2" into a new line, which goes
        // as well and leaves "z".
        remove_seen_by_lines(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST_F(Type2Reader, NetmailKludgesSetTheAddresses) {
    // Type 2.0, so that netmail to any point of these is ours and gets stored.
    for (FtnAddress a : {FtnAddress{2, 250, 10, 0}, FtnAddress{3, 251, 1, 0}, FtnAddress{3, 251, 4, 0}})
        add_own_address(a, "fidonet");
    // INTL names the receiver first and then the sender; FMPT gives the sender's point and TOPT
    // the receiver's. The packet itself has 2:250/1 and 2:250/2, so "3:251" without a node sets
    // zone and net and keeps node 1. FMPT starts a literal of its own because F is a hex digit:
    // joined to it, the escape would be read as 0x1F.
    struct Case {
        const char* text;
        FtnAddress dest, orig;
    } cases[] = {
        {"\x01INTL 2:250/10 1:234/5\r", {2, 250, 10, 0}, {1, 234, 5, 0}},
        {"\x01INTL: 2:250/10 1:234/5\r", {2, 250, 10, 0}, {1, 234, 5, 0}},
        {"Hi\r\x01INTL 2:250/10 1:234/5\r\x01" "FMPT 4\r\x01TOPT:  9\r", {2, 250, 10, 9}, {1, 234, 5, 4}},
        // A part whose separator is missing keeps what it had.
        {"\x01INTL 3:251 1:234/5\r", {3, 251, 1, 0}, {1, 234, 5, 0}},
        {"\x01INTL 3:251/4\r", {3, 251, 4, 0}, {2, 250, 2, 0}},
        {"\x01INTL \r", {2, 250, 1, 0}, {2, 250, 2, 0}},
        {"\x01" "FMPT\r\x01TOPT x\r", {2, 250, 1, 0}, {2, 250, 2, 0}},
        // The blank form wins over the colon form wherever each stands.
        {"\x01INTL:9:9/9 9:9/9\r\x01INTL 2:250/10 1:234/5\r", {2, 250, 10, 0}, {1, 234, 5, 0}},
    };
    for (const Case& c : cases) {
        stored->stored.clear();
        toss(PacketBuilder(pkt::kType20).add(netmail(c.text)).bytes());
        ASSERT_EQ(count(), 1u) << c.text;
        EXPECT_EQ(dest_address(msg(0).header), c.dest) << c.text;
        EXPECT_EQ(orig_address(msg(0).header), c.orig) << c.text;
    }
}

TEST_F(Type2Reader, KludgesOfOneMessageDoNotCarryOverToTheNext) {
    // Type 2.0, where our 2:250/1 takes netmail to any of its points.
    toss(PacketBuilder(pkt::kType20)
             .add(netmail("\x01INTL 2:250/1 4:444/4\r\x01TOPT 5\r"))
             .add(netmail("plain\r"))
             .add(echo("\x01INTL 2:250/1 4:444/4\r\x01" "FMPT 6\r"))
             .bytes());
    ASSERT_EQ(count(), 3u);
    // Point 5 and sender 4:444/4 come from the first message's kludges. The next message has none
    // and must be back at the packet's addresses, without either of them.
    EXPECT_EQ(dest_address(msg(0).header), (FtnAddress{2, 250, 1, 5}));
    EXPECT_EQ(orig_address(msg(0).header), (FtnAddress{4, 444, 4, 0}));
    EXPECT_EQ(orig_address(msg(1).header), (FtnAddress{2, 250, 2, 0}));
    EXPECT_EQ(dest_address(msg(1).header), (FtnAddress{2, 250, 1, 0}));
    // Echomail kludges stay in the text and are not read.
    EXPECT_EQ(orig_address(msg(2).header), (FtnAddress{2, 250, 2, 0}));
}

TEST_F(Type2Reader, ABadFixedPartStopsThePacketAfterWhatWasPlaced) {
    PacketBuilder p(pkt::kType22);
    p.add(echo("one\r")).add(echo("two\r"));
    // bytes(false) leaves the terminator off, so the size so far is the offset of the next
    // message.
    const std::size_t bad_at = p.bytes(false).size();
    // These bytes do not start a message. "three" is whole but stands behind them, so it is not
    // placed, while "one" and "two" before them stay stored.
    p.add_raw(std::string("\x01\x05", 2) + std::string(40, 'x')).add(echo("three\r"));
    RecordingReporter damage;
    EXPECT_EQ(toss(p.bytes(), damage), 1);
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(damage.found, (std::vector<Found>{{Damage::grundge, std::uint32_t(bad_at)}}));
    // Garbage straight after the header.
    stored->stored.clear();
    PacketBuilder g(pkt::kType22);
    // The bad bytes begin at 58, right behind the packet header, so the reader stops before
    // anything is placed.
    g.add_raw(std::string(100, '\x7f'));
    RecordingReporter garbage;
    EXPECT_EQ(toss(g.bytes(), garbage), 1);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(garbage.found, (std::vector<Found>{{Damage::grundge, 58}}));
    // What a reporter of its own is told does not reach the log as well.
    EXPECT_EQ(log().find("Grundge"), std::string::npos) << log();
}

TEST_F(Type2Reader, TheEndOfTheFileIsAnEndWhereverItComes) {
    PacketBuilder p(pkt::kType22);
    p.add(echo("first\r"));
    const std::size_t second_at = p.bytes(false).size();
    // The cases cut this string from its end. The last 2 bytes are the terminator; 6 bytes off
    // take the text's NUL, its CR and "xt" as well and leave "second te".
    const std::string whole = p.add(echo("second text\r")).bytes();
    // A cut is reported at the start of the message it falls in, not at the place where the bytes
    // stop.
    const std::vector<Found> none, cut_second = {{Damage::cut_message, std::uint32_t(second_at)}};
    constexpr std::uint8_t kRead = packet_result::kRead, kKept = packet_result::kDamaged;
    // What counts is whether something was begun and not finished. An end right behind the header
    // or a whole message is as good as a terminator, and so is half a terminator; an end inside
    // the header or a message gives the result for a damaged packet.
    struct Case {
        const char* what;
        std::string bytes;
        std::uint8_t result;  // a damaged packet is kept, not deleted
        std::size_t placed;
        std::vector<Found> damage;
    } cases[] = {
        {"shorter than a header", whole.substr(0, 30), kKept, 0, {{Damage::short_header, 0}}},
        {"header only", whole.substr(0, 58), kRead, 0, none},
        {"terminator only", whole.substr(0, 58) + std::string(2, '\0'), kRead, 0, none},
        {"half a terminator", whole.substr(0, 58) + std::string(1, '\0'), kRead, 0, none},
        {"inside a fixed part", whole.substr(0, second_at + 7), kKept, 1, cut_second},
        {"inside the strings", whole.substr(0, second_at + 20), kKept, 1, cut_second},
        // The first of its parts is not stored either.
        {"inside the text", whole.substr(0, whole.size() - 6), kKept, 1, cut_second},
        {"no terminator", whole.substr(0, whole.size() - 2), kRead, 2, none},
    };
    for (const Case& c : cases) {
        stored->stored.clear();
        RecordingReporter damage;
        EXPECT_EQ(toss(c.bytes, damage), c.result) << c.what;
        EXPECT_EQ(count(), c.placed) << c.what;
        EXPECT_EQ(damage.found, c.damage) << c.what;
    }
}

TEST_F(Type2Reader, AMessageOfSeveralPartsCutInItsLastIsNotStoredAtAll) {
    ctx->settings.breaklen = 100;
    PacketBuilder p(pkt::kType22);
    p.add(echo("first\r"));
    const std::size_t second_at = p.bytes(false).size();
    // With the CR 351 characters, so parts of 100, 100, 100 and 51. The 10 bytes cut off below are
    // the terminator, the NUL and 7 characters of the last part, which leaves three full parts.
    // For none of them to be stored, the reader must know that the end byte is there before it
    // passes on the first.
    const std::string whole = p.add(echo(std::string(350, 'x') + "\r")).bytes();
    RecordingReporter damage;
    EXPECT_EQ(toss(whole.substr(0, whole.size() - 10), damage), packet_result::kDamaged);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(damage.found, (std::vector<Found>{{Damage::cut_message, std::uint32_t(second_at)}}));
    // Whole, it goes in its parts.
    stored->stored.clear();
    EXPECT_EQ(toss(whole), packet_result::kRead);
    // The first message and the four parts of the second.
    EXPECT_EQ(count(), 5u);
}

TEST_F(Type2Reader, WithoutAReporterOfItsOwnEachDamageIsALogLine) {
    PacketBuilder p(pkt::kType22);
    p.add(echo("first\r"));
    const std::size_t second_at = p.bytes(false).size();
    const std::string whole = p.add(echo("second text\r")).bytes();
    // Whole up to the end of the first message, then bytes that do not start another.
    const std::string grundged = whole.substr(0, second_at) + std::string("\x01\x05", 2) + std::string(40, 'x');
    struct Case {
        std::string bytes;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{
             {whole.substr(0, whole.size() - 6),
              "Packet ends inside the message at " + std::to_string(second_at)},
             {grundged, "Grundge at " + std::to_string(second_at) + ", attempting to sync"},
         }) {
        toss(c.bytes);
        // The line end is part of the search, so a line with more text behind the expected words
        // would fail.
        EXPECT_NE(log().find(c.line + "\r\n"), std::string::npos) << c.line << "\n" << log();
    }
    toss(whole.substr(0, 30));
    // Taken after the toss, when packet_name holds the name of the file just read.
    const std::string named = "Packet " + ctx->current.packet_name + " is shorter than its header\r\n";
    EXPECT_NE(log().find(named), std::string::npos) << named << log();
}

TEST_F(Type2Reader, ZeroBytesAfterTheTerminatorReadAsAnEmptyMessage) {
    PacketBuilder p(pkt::kType22);
    p.add(echo("one\r"));
    // The added zeros must neither be stored as a message nor change the result; the log line
    // shows that the empty message was dropped.
    EXPECT_EQ(toss(p.bytes() + std::string(20, '\0')), 0);
    EXPECT_EQ(count(), 1u);
    EXPECT_NE(log().find("Killing zero length message"), std::string::npos);
}

TEST_F(Type2Reader, DebugShowsTheHeaderAddressesButNeverThePassword) {
    ctx->settings.flags.debug = true;
    // The line shows what the variant's header holds: domains for 2.2 and 2.3, a second pair of
    // zones for 2+, and no points for 2.0. For 2.3 it has the header's points 3 and 7, although
    // that variant's messages take their addresses from the fixed part.
    struct Case {
        std::uint8_t kind;
        const char* line;
    } cases[] = {
        {pkt::kType22, "Type 2.2: To:2:250/1.3@fidonet From:2:250/2.7@othernet"},
        {pkt::kType23, "Type 2.3: To:2:250/1.3@fidonet From:2:250/2.7@othernet"},
        {pkt::kType2Plus, "Type 2+: To:2:250/1.3(qdzone 2)  From:2:250/2.7(qozone 2)"},
        {pkt::kType20, "Type Stoneage: To:2:250/1 From:2:250/2"},
    };
    for (const Case& c : cases) {
        ftn_test::PacketHeaderSpec h;
        h.kind = c.kind;
        h.orig = {2, 250, 2, 7};
        h.dest = {2, 250, 1, 3};
        h.password = "SECRETPW";
        h.orig_domain = "othernet";
        h.dest_domain = "fidonet";
        toss(PacketBuilder(h).add(echo("x\r")).bytes());
        EXPECT_NE(log().find(c.line), std::string::npos) << c.line;
    }
    // The first six letters are enough to find a password that was logged in part.
    EXPECT_EQ(log().find("SECRET"), std::string::npos);
    EXPECT_EQ(screen.row_text(16, 56, 58), "Yes");
}

}  // namespace
}  // namespace qir
