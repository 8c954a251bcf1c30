/*
 * Tests the Type 3 packet reader from its single-line parsers up to whole packets. The packet
 * tests build bytes with Type3Builder, hand them to the reader as an inbound file through the
 * fixture's toss(), and then look at what a recording driver stored, at the result code, the
 * screen and the log. Stored messages pile up in that driver from one toss to the next, so a test
 * that tosses several packets clears the list before each case. Settings such as breaklen stay in
 * the shared context until they are set again.
 */
#include "tosser/import/type3_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "common/packet_format.h"
#include "tests/test_support/tosser_fixture.h"
#include "tests/test_support/type3_builder.h"
#include "tosser/import/type2_reader.h"

namespace qir {
namespace {

using ftn::FtnAddress;
using ftn_test::Type3Builder;
using ftn_test::Type3MessageSpec;
namespace pkt = ftn::pkt;

// One damage report as the tests compare it: the kind and the offset given with it. The defaulted
// comparison lets whole vectors of reports be checked in one EXPECT_EQ, order included.
struct Found {
    Damage what;
    std::uint32_t offset;
    bool operator==(const Found&) const = default;
};
// GoogleTest finds this by argument lookup and uses it when a comparison fails; without it a
// mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "damage " << int(f.what) << " at " << f.offset;
}

// Stands in for the reader's own reporter and keeps the reports in the order they come, so that a
// test can also prove that none was made.
struct RecordingReporter : DamageReporter {
    void damage(RunContext&, Damage what, std::uint32_t offset) override { found.push_back({what, offset}); }
    std::vector<Found> found;
};

TEST(Type3AddressLine, NamesDomainsAndAddressesComeApartByTheirSeparators) {
    const struct {
        std::string line;
        std::string name, domain;
        FtnAddress address;
    } cases[] = {
        {"", "Sysop", "Anywhere", {0, 0, 0, 0}},
        {"#2:250/10", "Sysop", "", {2, 250, 10, 0}},
        {"All@FIDONET#2:250/10.0", "All", "FIDONET", {2, 250, 10, 0}},
        {"Joe Bloggs@fidonet#2:250/10.7", "Joe Bloggs", "fidonet", {2, 250, 10, 7}},
        {"Joe@fidonet", "Joe", "", {0, 0, 0, 0}},  // no "#": no domain, no address
        {"fidonet#1:2/3", "Sysop", "fidonet", {1, 2, 3, 0}},
        {"Someone", "Sysop", "", {0, 0, 0, 0}},
        // Names that hold the separators themselves.
        {"joe@example.org@fidonet#1:2/3", "joe@example.org", "fidonet", {1, 2, 3, 0}},
        {"User #5@fidonet#1:2/3.4", "User #5", "fidonet", {1, 2, 3, 4}},
        {std::string(40, 'N') + "@d#1:2/3", std::string(35, 'N'), "d", {1, 2, 3, 0}},
        {"x@fidonetwork#1:2/3", "x", "fidonetw", {1, 2, 3, 0}},
        // A missing separator leaves that number and the ones after it 0.
        {"d#2:250", "Sysop", "d", {2, 250, 0, 0}},
        {"d#2", "Sysop", "d", {2, 0, 0, 0}},
        {"d#2:250/", "Sysop", "d", {2, 250, 0, 0}},
        {"d#:/.", "Sysop", "d", {0, 0, 0, 0}},
        {"d#x:y/z.w", "Sysop", "d", {0, 0, 0, 0}},
        {"d#70000:1/2.3", "Sysop", "d", {4464, 1, 2, 3}},  // a 16-bit field, as it wraps
    };
    for (const auto& c : cases) {
        const Type3AddressLine a = parse_type3_address_line(c.line);
        EXPECT_EQ(a.name, c.name) << c.line;
        EXPECT_EQ(a.domain, c.domain) << c.line;
        EXPECT_EQ(a.address, c.address) << c.line;
    }
}

// The line is read by position: two characters of century that are passed over, then two each for
// year, month, day, hour, minute and second. The text is built even from a bad line, with blanks
// for what is missing or is no month, and its shape is judged afterwards. For an empty line that
// makes 13 blanks before the first colon: 2 for the day, 3 for the month, 2 each for year and
// hour, and 4 between them.
TEST(Type3DateLine, FieldsAtTheirPlacesAndTheCenturyNotRead) {
    const struct {
        std::string line, text;
        bool well_formed;
    } cases[] = {
        {"19950303091542", "03 Mar 95  09:15:42", true},
        {"20261223013018", "23 Dec 26  01:30:18", true},
        {"xx95120100000099", "01 Dec 95  00:00:00", true},  // more characters: not read
        {"19951303091542", "03     95  09:15:42", false},     // no 13th month
        {"19950003091542", "03     95  09:15:42", false},
        {"1995", "       95    :  :  ", false},             // the missing fields are blanks
        {"", std::string(13, ' ') + ":  :  ", false},
    };
    for (const auto& c : cases) {
        const std::string t = type3_date_text(c.line);
        // The exact text matters for bad dates too, since the blanks hold the later fields in
        // their columns.
        EXPECT_EQ(t, c.text) << c.line;
        EXPECT_EQ(date_has_fts_shape(t), c.well_formed) << c.line;
    }
}

// Gives each test an echomail area, a netmail area and an own address, and tosses packet bytes
// through the real entry point. GoogleTest builds a new fixture for every test, so areas, links
// and settings made in one do not reach the next.
class Type3Reader : public ftn_test::TosserTest {
protected:
    Type3Reader() : TosserTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        TosserTest::SetUp();
        add_area("TEST", area_type::kXbbs, "", links({{2, 250, 2, 0}, {2, 250, 5, 0}}));
        add_area("*NETMAIL*", area_type::kXbbs);
        add_own_address({2, 250, 10, 0}, "fidonet");
        stored = &record();
    }
    // Takes the caller's reporter, for tests that check which damage was found and at which
    // offset.
    std::uint8_t toss(const std::string& bytes, DamageReporter& reporter) {
        return with_inbound_file(bytes, [&] { return read_type3_packet(*ctx, reporter); }, "t.3kt");
    }
    // Leaves the reporter to the reader's default, whose words go to the screen and the log; the
    // test for a file that is no Type 3 packet relies on that.
    std::uint8_t toss(const std::string& bytes) {
        return with_inbound_file(bytes, [&] { return read_type3_packet(*ctx); }, "t.3kt");
    }
    // Uses at(), so an index beyond the stored messages throws and fails the test instead of
    // reading past the vector.
    const CurrentMessage& msg(std::size_t i) const { return stored->stored.at(i).message; }
    std::size_t count() const { return stored->stored.size(); }

    static Type3MessageSpec echo(const std::string& body, const std::string& area = "TEST") {
        Type3MessageSpec m;
        m.area = area;
        m.body = body;
        return m;
    }
    // Leaves the area as the builder's spec has it by default, which the tests expect to be tossed
    // as netmail.
    static Type3MessageSpec netmail(const std::string& body) {
        Type3MessageSpec m;
        m.destination = "Our Sysop@fidonet#2:250/1.0";
        m.body = body;
        return m;
    }

    // Points at the driver that record() returns by reference; the fixture does not own it here,
    // and it is null until SetUp has run.
    ftn_test::RecordingDriver* stored = nullptr;
};

TEST_F(Type3Reader, FillsTheRecordFromTheLinesOfEachMessage) {
    Type3MessageSpec m = echo("Hello\rSEEN-BY: 250/2\r");
    m.origin = "Peer Sysop@othernet#2:250/2.0";
    // The line parser alone would turn an empty line into "Sysop", so the "All" expected below has
    // to come from the reader's own handling of an empty destination.
    m.destination = "";
    m.subject = "Subj";
    m.date = "19951203091542";
    m.msgid = "1:250/1 12345678";
    m.kludges = {"PID: X", "PATH: 250/2"};
    Type3Builder p("othernet#2:250/2.0", "fidonet#2:250/1.0", "SECRET");
    EXPECT_EQ(toss(p.add(m).bytes()), packet_result::kRead);
    ASSERT_EQ(count(), 1u);
    const CurrentMessage& c = msg(0);
    EXPECT_EQ(stored->stored[0].area, "TEST");
    EXPECT_EQ(c.area_tag, "TEST");
    EXPECT_EQ(c.from_name, "Peer Sysop");
    EXPECT_EQ(c.header.hdr_from, "Peer Sysop");
    EXPECT_EQ(c.to_name, "All");  // an empty destination line
    EXPECT_EQ(c.header.hdr_to, "All");
    EXPECT_EQ(orig_address(c.header), (FtnAddress{2, 250, 2, 0}));
    EXPECT_EQ(dest_address(c.header), (FtnAddress{0, 0, 0, 0}));
    EXPECT_EQ(c.subject, "Subj");
    EXPECT_EQ(c.header.date_text, "03 Dec 95  09:15:42");
    // The order is the message id, the other kludges as they came, then the body. Each kludge has
    // a leading \x01 and ends in a CR, and the SEEN-BY line stays where the body has it.
    EXPECT_EQ(c.text, "\x01MSGID: 1:250/1 12345678\r\x01PID: X\r\x01PATH: 250/2\rHello\rSEEN-BY: 250/2\r");
    EXPECT_EQ(c.header.text_length, c.text.size());
    EXPECT_EQ(c.header.kind_flags, 0x0044);
    EXPECT_EQ(c.header.attributes, 0);
    EXPECT_EQ(c.header.cost, 0);
    EXPECT_EQ(c.header.times_read, 0);
    // Only the low byte of the year is kept: 2026 & 0xFF is 234. The date is written out here, so
    // it has to agree with the clock the fixture sets.
    const std::array<std::uint8_t, 4> today = {std::uint8_t(2026 & 0xFF), 12, 23, 0};
    EXPECT_EQ(c.header.arrival_date, today);
    // The message is passed on under a Type 2 kind, with a header filled to match, so the Type 2
    // address and domain helpers used below work on a Type 3 packet as well.
    EXPECT_EQ(c.packet_kind, pkt::kType22);
    // The first message begins right after the header lines, so its offset equals their length.
    EXPECT_EQ(c.msg_start, p.header_bytes().size());
    // The packet's ends, where the forwarders look for them.
    EXPECT_EQ(ftn::packet_origin(c.packet_header, pkt::kType22), (FtnAddress{2, 250, 2, 0}));
    EXPECT_EQ(ftn::packet_destination(c.packet_header, pkt::kType22), (FtnAddress{2, 250, 1, 0}));
    EXPECT_EQ(ftn::packet_orig_domain(c.packet_header), "othernet");
    EXPECT_EQ(ftn::packet_dest_domain(c.packet_header), "fidonet");
    // The blanks after the values are part of the check: the field is written to its full width,
    // so nothing longer from before could show through.
    EXPECT_EQ(screen.row_text(14, 56, 62), "FTN 3  ");
    EXPECT_EQ(screen.row_text(16, 56, 58), "Yes");
    EXPECT_EQ(screen.row_text(15, 56, 75), "2:250/2.0           ");
}

// The echomail comes first on purpose: an area, name or attribute left over from one message would
// show up in the next. An area line that begins with a blank counts as no area at all. The PRIV
// kludge sets attribute 0x0001 for its own message and still stays in the text.
TEST_F(Type3Reader, ToNamesAreasAndKindsOfEveryMessageAreItsOwn) {
    Type3MessageSpec to_sysop = netmail("one\r");
    to_sysop.destination = "#2:250/1";
    Type3MessageSpec to_all = netmail("two\r");
    to_all.destination = "All@FIDONET#2:250/1.0";
    Type3MessageSpec blank_area = netmail("three\r");
    blank_area.area = " TEST";
    Type3MessageSpec private_one = netmail("four\r");
    private_one.kludges = {"PRIV"};
    Type3Builder p;
    p.add(echo("echo\r")).add(to_sysop).add(to_all).add(blank_area).add(private_one);
    EXPECT_EQ(toss(p.bytes()), packet_result::kRead);
    ASSERT_EQ(count(), 5u);
    EXPECT_EQ(msg(0).area_tag, "TEST");
    const struct {
        std::string to;
        FtnAddress dest;
        std::uint16_t attributes;
    } want[] = {{"Sysop", {2, 250, 1, 0}, 0}, {"All", {2, 250, 1, 0}, 0}, {"Our Sysop", {2, 250, 1, 0}, 0},
                {"Our Sysop", {2, 250, 1, 0}, 0x0001}};
    // The expectations begin with the second message, since the echomail at index 0 is checked
    // above; want[i] therefore belongs to msg(i + 1).
    for (std::size_t i = 0; i < 4; ++i) {
        const CurrentMessage& c = msg(i + 1);
        // A netmail after an echomail is netmail, not in the echomail's area.
        EXPECT_EQ(stored->stored[i + 1].area, "*NETMAIL*") << i;
        EXPECT_EQ(c.area_tag, "*NETMAIL*") << i;
        EXPECT_EQ(c.header.kind_flags, 0x0048) << i;
        EXPECT_EQ(c.to_name, want[i].to) << i;
        EXPECT_EQ(c.header.hdr_to, want[i].to) << i;
        EXPECT_EQ(dest_address(c.header), want[i].dest) << i;
        EXPECT_EQ(c.header.attributes, want[i].attributes) << i;
    }
    EXPECT_EQ(msg(4).text, "\x01PRIV\rfour\r");
}

TEST_F(Type3Reader, ItemsKeepTheirCharacterCounts) {
    // The area has a tag of 35 characters while the message names one of 40. The message is placed
    // only if the tag is shortened before the area is looked up.
    add_area(std::string(35, 'T'), area_type::kXbbs, "", links({{2, 250, 2, 0}}));
    Type3MessageSpec m = echo("x\r", std::string(40, 'T'));
    m.origin = std::string(40, 'F') + "@fidonet#2:250/2";
    m.destination = std::string(40, 'D') + "@fidonet#2:250/1";
    m.subject = std::string(80, 'S');
    toss(Type3Builder().add(m).bytes());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).from_name, std::string(35, 'F'));
    EXPECT_EQ(msg(0).header.hdr_from, std::string(35, 'F'));
    EXPECT_EQ(msg(0).to_name, std::string(35, 'D'));
    EXPECT_EQ(msg(0).subject, std::string(72, 'S'));
    EXPECT_EQ(msg(0).area_tag, std::string(35, 'T'));
}

// With breaklen 100 a part holds 99 characters. The kludges go into the first part and use up its
// room: 21 characters of MSGID leave 78 for the body, so a body of 182 comes as 78, 99 and 5.
// Kludges longer than a part stay whole, here 8 + 150 + 1 = 159, and the body then starts in the
// second part.
TEST_F(Type3Reader, LongBodiesArriveInPartsOfBreakLengthLessOne) {
    ctx->settings.breaklen = 100;
    const struct {
        const char* what;
        std::string msgid;
        std::string body;
        std::vector<std::size_t> sizes;  // of the parts' texts
    } cases[] = {
        {"exactly the part size: one part", "", std::string(99, 'a'), {99}},
        {"one more: two parts", "", std::string(100, 'a'), {99, 1}},
        // "\x01MSGID: ", the value and its CR are 21 characters of the first part.
        {"kludges count in the first part", "2:250/2 1234", std::string(78, 'a'), {99}},
        {"only in the first", "2:250/2 1234", std::string(78 + 99 + 5, 'a'), {99, 99, 5}},
        // Kludges are never cut: the first part may hold them alone.
        {"kludges beyond the part size", std::string(150, 'k'), std::string(10, 'a'), {159, 10}},
    };
    for (const auto& c : cases) {
        stored->stored.clear();
        Type3MessageSpec m = echo(c.body);
        m.msgid = c.msgid;
        // Long enough to show the shortening: later parts keep 58 characters of the subject and
        // add "[cont]", 64 in all, while the first part keeps all 70.
        m.subject = std::string(70, 's');
        // A short message behind the long one shows whether the "[cont]" subject or the remaining
        // text of a part leaks into the next message.
        Type3MessageSpec after = echo("next\r");
        after.subject = "short";
        toss(Type3Builder().add(m).add(after).bytes());
        ASSERT_EQ(count(), c.sizes.size() + 1) << c.what;
        std::string joined;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(msg(i).text.size(), c.sizes[i]) << c.what << " part " << i;
            EXPECT_EQ(msg(i).area_tag, "TEST") << c.what;
            EXPECT_EQ(msg(i).subject, i == 0 ? std::string(70, 's') : std::string(58, 's') + "[cont]")
                << c.what << " part " << i;
            joined += msg(i).text;
        }
        // Joined again, the parts must give the kludge and body exactly, so a cut neither drops a
        // character nor adds one.
        EXPECT_EQ(joined, (c.msgid.empty() ? "" : "\x01MSGID: " + c.msgid + "\r") + c.body) << c.what;
        // The next message starts afresh.
        EXPECT_EQ(msg(c.sizes.size()).subject, "short") << c.what;
        EXPECT_EQ(msg(c.sizes.size()).text, "next\r") << c.what;
    }

    // A part size of at least one, whatever breaklen says.
    for (std::uint16_t breaklen : {1, 0}) {
        // A breaklen of 1 would leave parts of 0 characters and no progress, so 1 is used and
        // three characters make three parts. A breaklen of 0 gives parts of 3999, so 4000
        // characters come as 3999 and 1.
        stored->stored.clear();
        ctx->settings.breaklen = breaklen;
        toss(Type3Builder().add(echo(std::string(breaklen ? 3 : 4000, 'b'))).bytes());
        EXPECT_EQ(count(), breaklen ? 3u : 2u) << breaklen;
        EXPECT_EQ(msg(0).text.size(), breaklen ? 1u : 3999u) << breaklen;
    }
    EXPECT_NE(log().find("Break length 1 cannot be used, parts of 1 instead"), std::string::npos) << log();
}

TEST_F(Type3Reader, HeaderLinesAreReadUpToTheFirstEmptyOne) {
    // Further header lines, as many as come, are skipped; line 6 is read whatever it holds.
    Type3Builder p("fidonet#2:250/2.0", "fidonet#2:250/1.0", "",
                   {"FOROK  ", "ANOTHER", std::string(1500, 'L')});
    // The 1500 character header line is longer than the reader takes as one line, so its pieces
    // must be skipped too, without the end of the header being seen too early.
    toss(p.add(echo("one\r")).bytes());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).text, "one\r");
    EXPECT_EQ(screen.row_text(16, 56, 58), "No ");
}

TEST_F(Type3Reader, DamageIsReportedAndWhatCameWholeIsPlaced) {
    Type3Builder p;
    p.add(echo("first\r"));
    // bytes(false) leaves off the packet's closing NUL, so the size so far is the offset at which
    // the second message will begin.
    const std::uint32_t second_at = std::uint32_t(p.bytes(false).size());
    const std::string whole = p.add(echo("second text\r")).bytes();
    const std::uint32_t header_end = std::uint32_t(Type3Builder().header_bytes().size());
    // A cut message is reported at the offset where it starts, not where the file ends; damage to
    // the header is reported at 0.
    const std::vector<Found> none, cut_second = {{Damage::cut_message, second_at}},
                                   short_header = {{Damage::short_header, 0}},
                                   no_packet = {{Damage::not_type3, 0}};
    const std::string second = Type3Builder::message(echo("second text\r"));
    // Offset of the body within the message, used to cut the file just ahead of it.
    const std::size_t second_body = second.find("second text");
    constexpr std::uint8_t kRead = packet_result::kRead, kKept = packet_result::kDamaged;
    const struct {
        const char* what;
        std::string bytes;
        std::size_t placed;
        std::vector<Found> damage;
        std::uint8_t result;
    } cases[] = {
        // The file is kept as it came (renamed .gkt by the scan) whenever it is cut.
        {"empty file", "", 0, short_header, kKept},
        {"inside the first line", "3ASC", 0, short_header, kKept},
        {"no packet", "PKT\x02 binary bytes", 0, no_packet, kKept},
        {"lower case signature", "3ascii\rx\r", 0, no_packet, kKept},
        {"signature with more", "3ASCII \r", 0, no_packet, kKept},
        {"inside the header lines", whole.substr(0, 20), 0, short_header, kKept},
        {"header lines without their end", whole.substr(0, header_end - 1), 0, short_header, kKept},
        {"header only", whole.substr(0, header_end), 0, none, kRead},
        {"empty packet", whole.substr(0, header_end) + '\0', 0, none, kRead},
        // A cut message is not placed at all; what came whole before it is.
        {"inside a message's lines", whole.substr(0, second_at + 30), 1, cut_second, kKept},
        {"just before its body", whole.substr(0, second_at + second_body - 1), 1, cut_second, kKept},
        {"inside its body", whole.substr(0, whole.size() - 5), 1, cut_second, kKept},
        {"no closing NUL", whole.substr(0, whole.size() - 1), 2, none, kRead},
        {"bytes after the closing NUL", whole + "rest\rof it\r", 2, none, kRead},
    };
    // "3ASC" is reported as a short header because the file ends before the signature could be
    // told wrong, whereas "3ASCII " followed by a CR is a complete first line that does not match.
    // A missing closing NUL is no damage, since both messages are whole by then.
    for (const auto& c : cases) {
        stored->stored.clear();
        RecordingReporter damage;
        EXPECT_EQ(toss(c.bytes, damage), c.result) << c.what;
        EXPECT_EQ(count(), c.placed) << c.what;
        EXPECT_EQ(damage.found, c.damage) << c.what;
    }
    // Cut in a later part: none of its parts is placed either.
    ctx->settings.breaklen = 5;
    stored->stored.clear();
    RecordingReporter damage;
    // Parts are now 4 characters, so "first\r" makes two. Leaving off the last 3 bytes takes the
    // packet's NUL, the message's NUL and the body's CR, which leaves 11 characters of the second
    // body, enough for two full parts. Neither may be placed, so the reader has to know that a
    // message is complete before it hands over its first part.
    EXPECT_EQ(toss(whole.substr(0, whole.size() - 3), damage), kKept);
    EXPECT_EQ(count(), 2u);  // "first\r" in two parts
    EXPECT_EQ(damage.found, cut_second);
}

TEST_F(Type3Reader, APacketIsTossedOnlyWithItsLinksPasswordAndForUs) {
    // The password is checked against the link whose address the packet gives as its origin. Case
    // does not count, but length does: "SECRETS" is refused although it begins with the right
    // word.
    qir::LinkRecord l;
    l.address = {2, 250, 2, 0};
    l.domain = "fidonet";
    l.password = "SECRET";
    qir::find_or_add_link(ctx->tables, l);
    // Adds an address that packets may be sent to besides our own; 2:250/99 is accepted through
    // it, while 2:250/9 is not.
    ctx->settings.accept_packets_for.push_back({2, 250, 99, 0});
    const struct {
        std::string password, destination;
        std::uint8_t result;
    } cases[] = {
        {"SECRET", "fidonet#2:250/1.0", packet_result::kRead},
        {"secret", "fidonet#2:250/1.0", packet_result::kRead},
        {"SECRET", "fidonet#0:250/1.0", packet_result::kRead},  // zone 0, as old software writes
        {"SECRET", "fidonet#2:250/99.0", packet_result::kRead},
        {"", "fidonet#2:250/1.0", packet_result::kWrongPassword},
        {"SECRETS", "fidonet#2:250/1.0", packet_result::kWrongPassword},
        {"SECRET", "fidonet#2:250/9.0", packet_result::kNotForUs},
        {"SECRET", "", packet_result::kNotForUs},
    };
    for (const auto& c : cases) {
        stored->stored.clear();
        Type3Builder p("fidonet#2:250/2.0", c.destination, c.password);
        EXPECT_EQ(toss(p.add(echo("x\r")).bytes()), c.result) << c.password << " " << c.destination;
        // A refused packet must leave nothing behind, so the check comes before its first message
        // is placed.
        EXPECT_EQ(count(), c.result == packet_result::kRead ? 1u : 0u) << c.password << " " << c.destination;
    }
    const std::string name = ctx->current.packet_name;
    EXPECT_NE(log().find("Packet " + name + " from 2:250/2.0: wrong password, not tossed"), std::string::npos)
        << log();
    EXPECT_NE(log().find("Packet " + name + " from 2:250/2.0 to 2:250/9.0: not for us, not tossed"),
              std::string::npos)
        << log();
    // Neither the link's password nor the wrong one offered may be written to the log; searching
    // for "SECRET" finds "SECRETS" as well.
    EXPECT_EQ(log().find("SECRET"), std::string::npos);
}

TEST_F(Type3Reader, AFileThatIsNoType3PacketIsSaidOnTheScreenAndInTheLog) {
    EXPECT_EQ(toss("not a packet\r"), packet_result::kDamaged);
    EXPECT_EQ(count(), 0u);
    EXPECT_NE(screen.row_text(3).find("Not a FSC-0065 Ascii file!"), std::string::npos);
    EXPECT_NE(log().find(ctx->current.packet_name + " is not a FSC-0065 Ascii file\r\n"), std::string::npos)
        << log();
}

TEST_F(Type3Reader, LinesAreCutAtTheirLongestAndNothingReadsBeyondThem) {
    // A kludge line longer than a line goes on as the next one; what it held stays.
    Type3MessageSpec m = echo("body\r");
    // A line holds 1024 characters including its CR, so the 1023 k's fill the first piece and the
    // 10 l's arrive as a line of their own. The reader puts \x01 before each piece, but the CR
    // comes from the line itself, which is why just the second piece has one.
    m.kludges = {std::string(1023, 'k') + std::string(10, 'l')};
    toss(Type3Builder().add(m).bytes());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).text, "\x01" + std::string(1023, 'k') + "\x01" + std::string(10, 'l') + "\rbody\r");
    // Exactly a line's length with its CR is one line.
    stored->stored.clear();
    m.kludges = {std::string(1023, 'k')};
    toss(Type3Builder().add(m).bytes());
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).text, "\x01" + std::string(1023, 'k') + "\rbody\r");
}

TEST_F(Type3Reader, KludgeLinesBeyondTheTextBufferAreLeftOutAndSaid) {
    Type3MessageSpec m = echo("body\r");
    // Each line takes 1 + 1000 + 1 characters. 65 lines make 65130, the number in the log line,
    // and a 66th would bring it to 66132. Lines are left out whole, never cut in the middle.
    m.kludges.assign(70, std::string(1000, 'k'));  // 70 * 1002 characters as kludges
    Type3Builder p;
    p.add(echo("first\r"));
    // Taken before the long message is added, so it is the offset that the log line must name.
    const std::uint32_t at = std::uint32_t(p.bytes(false).size());
    toss(p.add(m).add(echo("after\r")).bytes());
    // The 65 that fit make the first part; the body follows as the next.
    std::string kept;
    for (int i = 0; i < 65; ++i) kept += "\x01" + std::string(1000, 'k') + "\r";
    ASSERT_EQ(count(), 4u);
    EXPECT_EQ(msg(1).text, kept);
    // The body is not lost with the kludges that were left out, and the message after it is still
    // found.
    EXPECT_EQ(msg(2).text, "body\r");
    EXPECT_EQ(msg(3).text, "after\r");
    EXPECT_NE(log().find("Kludge lines of the message at " + std::to_string(at) + " cut at 65130 characters"),
              std::string::npos)
        << log();
}

TEST_F(Type3Reader, AStoppedRunGoesOnAfterItsLastFinishedMessage) {
    Type3Builder p;
    p.add(echo("one\r"));
    const std::uint32_t second_at = std::uint32_t(p.bytes(false).size());
    p.add(echo("two\r")).add(echo("three\r"));
    // The reader passes over the first message and begins at this offset, which has to be the
    // start of a message. Offsets still count from the beginning of the file, as the msg_start
    // check shows.
    ctx->current.resume_at = second_at;
    toss(p.bytes());
    // Set back because the context keeps the value, and a later toss would start at the same
    // offset.
    ctx->current.resume_at = 0;
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(msg(0).text, "two\r");
    EXPECT_EQ(msg(0).msg_start, second_at);
    EXPECT_EQ(msg(1).text, "three\r");
}

TEST_F(Type3Reader, AMessageNoAreaTakesGoesToBadMailAsAType3PacketOfItsOwn) {
    // Parts of 9 characters: the kludge is longer than that and fills the first part alone, and
    // the 16 characters of body follow as 9 and 7.
    ctx->settings.breaklen = 10;
    Type3MessageSpec m = echo("0123456789abcdef", "ELSEWHERE");
    m.msgid = "2:250/2 1";
    Type3Builder p("fidonet#2:250/2.0", "fidonet#2:250/1.0", "PW");
    toss(p.add(echo("placed\r")).add(m).bytes());
    EXPECT_EQ(count(), 1u);
    // The first part holds the kludge alone (19 characters), then parts of 9.
    const std::vector<std::string> want = {
        p.header_bytes() + Type3Builder::message(m).substr(0, Type3Builder::message(m).size() - 17) +
            std::string(2, '\0'),
        p.header_bytes() + Type3Builder::message(m).substr(0, Type3Builder::message(m).size() - 17) +
            "012345678" + std::string(2, '\0'),
        p.header_bytes() + Type3Builder::message(m).substr(0, Type3Builder::message(m).size() - 17) +
            "9abcdef" + std::string(2, '\0'),
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Names count up from 00000000 in the order of the parts; seven zeros and one digit are
        // enough here, as there are three.
        const std::string name = path("bad/" + std::string(7, '0') + std::to_string(i) + ".bkt");
        EXPECT_EQ(fs_read(name), want[i]) << name;
    }
    // Under a Type 3 name it is tossed again, and the message is read as it came.
    add_area("ELSEWHERE", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
    // With breaklen 0 the parts are long enough for the message to come back as one, kludge and
    // text together.
    ctx->settings.breaklen = 0;
    stored->stored.clear();
    // toss() writes the bytes out under its .3kt name, so the .bkt file's content is read like any
    // other Type 3 packet, now that an area takes it.
    toss(fs_read(path("bad/00000002.bkt")));
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(msg(0).area_tag, "ELSEWHERE");
    EXPECT_EQ(msg(0).text, "\x01MSGID: 2:250/2 1\r9abcdef");
}

}  // namespace
}  // namespace qir
