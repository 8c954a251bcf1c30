// The JAM driver's bytes: the four files of a new base, the subfields a text's kludge lines
// become, the addresses, file requests and attaches, the dates on the writer's wall clock,
// and which messages the export sends and how it marks them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "common/le_fields.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/jam_base.h"
#include "tosser/bases/jam_format.h"
#include "tosser/bases/jam_message.h"

namespace qir {
namespace {

// The cast is needed because std::string holds char while the little-endian field readers take
// unsigned bytes. The string must outlive the use of the result.
ftn::Bytes bytes_of(const std::string& s) {
    return ftn::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
std::uint32_t u32(const std::string& s, std::size_t off) { return ftn::get_u32(bytes_of(s), off); }
std::uint16_t u16(const std::string& s, std::size_t off) { return ftn::get_u16(bytes_of(s), off); }
// Overwrites four bytes of the string in place, low byte first, and does not grow it, so the whole
// field must already lie within the string. Tests use it both to patch a base before writing it
// back and to build the bytes they expect.
void set_u32(std::string& s, std::size_t off, std::uint32_t v) {
    ftn::put_u32(ftn::MutableBytes(reinterpret_cast<std::uint8_t*>(s.data()), s.size()), off, v);
}

using Subfields = std::vector<std::pair<std::uint16_t, std::string>>;

// The subfields of the header at `at`, as they stand in the file.
Subfields subfields_at(const std::string& jhr, std::size_t at) {
    // A vector of pairs rather than a map, since the order of the subfields is part of what is
    // checked and one identifier may occur several times, as 2000 does for two unknown kludge
    // lines.
    Subfields out;
    // The length field counts the subfields alone, not the fixed header, so the end is the
    // header's offset plus the 76 fixed bytes plus that length.
    const std::size_t end = at + jam::kHeaderSize + u32(jhr, at + jam::kSubfieldLength);
    for (std::size_t p = at + jam::kHeaderSize; p < end;) {
        EXPECT_EQ(u16(jhr, p + 2), 0);  // high identifier
        const std::uint32_t n = u32(jhr, p + 4);
        out.emplace_back(u16(jhr, p), jhr.substr(p + 8, n));
        // A subfield is two bytes of identifier, two of high identifier, four of length and then
        // the data, with no padding before the next. "Sysop" therefore takes 8 + 5 = 13 bytes.
        p += 8 + n;
    }
    return out;
}

// What a test wants to import, with defaults that make a plain echomail message. The sender's
// address has a point and the recipient's has none, so both written forms of an address turn up in
// a default message.
struct Message {
    std::string from = "Sysop", to = "All", subject = "Hello";
    std::string text = "Body\r";
    std::uint16_t attributes = 0;
    std::uint16_t kind = kind_flag::kEchomail;
    ftn::FtnAddress orig{2, 250, 10, 3}, dest{1, 105, 2, 0};
    std::string date = "05 Mar 94  13:45:30";
};

// Drives a JamDriver directly, without the dispatcher: import() fills the current message and
// hands it over, exported() collects what comes out, and file() reads the bytes left on the memory
// disk. A base stays open after an import until close() or until the driver needs its handles.
class JamTest : public ftn_test::TosserTest {
protected:
    JamTest() : TosserTest(ftn_test::Disk::memory) {}
    // The fixture's own SetUp comes first, because the driver is installed into the context it
    // prepares. Tests that loop over cases call TearDown and SetUp themselves to start each case
    // with an empty disk and a new driver.
    void SetUp() override {
        TosserTest::SetUp();
        driver = std::make_shared<JamDriver>();
        install_driver(*ctx, area_type::kJam, driver);
    }
    // The driver goes before the fixture is taken down, as it can still hold base files open in
    // that fixture's context when a test has not called close().
    void TearDown() override {
        driver.reset();
        TosserTest::TearDown();
    }

    // Areas with any flag set also get a group name, and those without get an empty one. The four
    // files of the base are not made here; they appear with the first import.
    void add_base(const std::string& tag = "JAM", const std::string& name = "base", std::uint8_t flags = 0) {
        add_area(tag, area_type::kJam, path(name), nullptr, flags, flags ? "jam.group" : "");
    }
    std::string file(const std::string& ext, const std::string& name = "base") const {
        return fs_read(path(name) + ext);
    }

    // The area of that tag, as the iteration hands it out.
    AreaRecord* area(const std::string& tag) {
        // Stops at the first match. Where two areas share a tag the second cannot be reached this
        // way, so the test with twin areas walks them with first_area_tagged and next_area_tagged.
        for (AreaRecord* a = first_area(*ctx); a; a = ctx->tables.areas.next_area(*ctx))
            if (a->tag == tag) return a;
        return nullptr;
    }

    // Starts from an empty CurrentMessage, so nothing of the previous import leaks into this one.
    // The names are set both in the message and in its header. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void import(const Message& msg, const std::string& tag = "JAM") {
        CurrentMessage& m = ctx->current;
        m = CurrentMessage{};
        m.from_name = m.header.hdr_from = msg.from;
        m.to_name = m.header.hdr_to = msg.to;
        m.subject = msg.subject;
        m.header.date_text = msg.date;
        set_orig_address(m.header, msg.orig);
        set_dest_address(m.header, msg.dest);
        m.header.attributes = msg.attributes;
        m.header.kind_flags = msg.kind;
        m.text = msg.text;
        m.current_area = area(tag);
        ASSERT_TRUE(m.current_area);
        driver->import_message(*ctx);
    }
    // The end of the run's imports: the base is let go.
    void close() { driver->close(*ctx); }

    // The callback copies the current message each time, because the context has one such object
    // and the next exported message takes its place. A missing area is an EXPECT with an early
    // return, since ASSERT cannot be used in a function that returns a value.
    std::vector<CurrentMessage> exported(const std::string& tag = "JAM") {
        std::vector<CurrentMessage> out;
        AreaRecord* a = area(tag);
        EXPECT_TRUE(a);
        if (!a) return out;
        driver->export_area(*ctx, *a, [&out](RunContext& c, AreaRecord&) { out.push_back(c.current); });
        return out;
    }

    // Used directly by import(), close() and exported(). A test may put a fresh driver here to
    // stand for a later run over the same files.
    std::shared_ptr<JamDriver> driver;
};

// Checks a new base field by field: the 1024-byte header block, then one message header of 76
// fixed bytes with its subfields, then the text, index and last-read files.
TEST_F(JamTest, TheFirstMessageMakesTheFourFilesAndIsMessageOneAtIndexEntryZero) {
    add_base();
    Message msg;
    msg.text = "Hello\rWorld\r";
    import(msg);
    close();
    // Header block.
    const std::string h = file(".jhr");
    ASSERT_GE(h.size(), 1024u + 76u);
    EXPECT_EQ(h.substr(0, 4), std::string("JAM\0", 4));
    EXPECT_EQ(u32(h, jam::kDateCreated), std::uint32_t(ftn_test::kFixedNow));  // the run is in UTC
    EXPECT_EQ(u32(h, jam::kModCounter), 1u);
    EXPECT_EQ(u32(h, jam::kActiveMessages), 1u);
    // All ones is the JAM value for a base without a password; zero would be a possible checksum.
    EXPECT_EQ(u32(h, jam::kPasswordCrc), 0xFFFFFFFFu);
    EXPECT_EQ(u32(h, jam::kBaseMessageNumber), 1u);
    // Six four-byte fields fill the first 24 bytes, and the reserved 1000 bytes after them
    // complete the block of 1024, which is where the first message header starts.
    EXPECT_EQ(h.substr(24, 1000), std::string(1000, '\0'));
    // Message header.
    const std::size_t m = 1024;
    EXPECT_EQ(h.substr(m, 4), std::string("JAM\0", 4));
    EXPECT_EQ(u16(h, m + jam::kRevision), 1);
    EXPECT_EQ(u16(h, m + jam::kReservedWord), 0);
    // With a single message the file ends where its subfields end, so their length is whatever
    // follows the header block and the 76 fixed bytes.
    EXPECT_EQ(u32(h, m + jam::kSubfieldLength), h.size() - m - 76);
    EXPECT_EQ(u32(h, m + jam::kTimesRead), 0u);
    EXPECT_EQ(u32(h, m + jam::kMsgIdCrc), 0xFFFFFFFFu);  // no MSGID line
    EXPECT_EQ(u32(h, m + jam::kReplyCrc), 0xFFFFFFFFu);
    for (std::size_t f : {jam::kReplyTo, jam::kFirstReply, jam::kNextReply, jam::kAttribute2, jam::kHeaderPasswordCrc,
                          jam::kCost})
        EXPECT_EQ(u32(h, m + f), 0u) << f;
    EXPECT_EQ(u32(h, m + jam::kDateWritten), 762875130u);  // 5 Mar 1994 13:45:30
    EXPECT_EQ(u32(h, m + jam::kDateReceived), 0xFFFFFFFFu);
    EXPECT_EQ(u32(h, m + jam::kDateProcessed), std::uint32_t(ftn_test::kFixedNow));
    EXPECT_EQ(u32(h, m + jam::kMessageNumber), 1u);
    // The sent bit is set because internotscanned is clear here. With it set in a news area the
    // message would be stored as unsent, as later tests do.
    EXPECT_EQ(u32(h, m + jam::kAttribute), jam::attr::kEchomail | jam::attr::kSent);
    EXPECT_EQ(u32(h, m + jam::kTextOffset), 0u);
    // "Hello" and "World" with their carriage returns, 6 + 6 bytes; no terminating NUL is counted
    // or stored.
    EXPECT_EQ(u32(h, m + jam::kTextLength), 12u);
    // The sender's point 3 is written as ".3", while the recipient's point 0 is left off.
    EXPECT_EQ(subfields_at(h, m), (Subfields{{0, "2:250/10.3"}, {1, "1:105/2"}, {2, "Sysop"}, {3, "All"}, {6, "Hello"}}));
    EXPECT_EQ(file(".jdt"), "Hello\rWorld\r");
    // The index has no placeholder: entry 0 is message 1.
    const std::string x = file(".jdx");
    ASSERT_EQ(x.size(), 8u);
    // An index entry is eight bytes: the CRC of the recipient's name in lower case, so "All" is
    // hashed as "all", and then the offset of the message header.
    EXPECT_EQ(u32(x, 0), ftn::crc32("all"));
    EXPECT_EQ(u32(x, 4), 1024u);
    const std::string lr = file(".jlr");
    EXPECT_EQ(lr, std::string(8, '\xff') + std::string(8, '\0'));
}

TEST_F(JamTest, KludgeLinesBecomeSubfieldsAndTheRestGoesToTheTextFile) {
    add_base();
    Message msg;
    // Two of the literals are split after \x01 because F is a hexadecimal digit: written in one
    // piece, the escape would run on into FMPT or FLAGS and give another character.
    msg.text =
        "\x01MSGID: 1:2/3 ABCD1234\r\x01REPLY: 1:2/3 00FF00FF\r\x01PID: X 1\r\x01INTL 2:250/10 1:105/2\r"
        "\x01" "FMPT 3\r\x01TOPT 2\rBody line\r\x01REPLYTO 2:250/2 Sysop\r\x01Via 1:2/3 @20261222\r"
        "\x01" "FLAGS DIR\r\x01TZUTC: 0100\r--- tear\r * Origin: here (2:250/10)\rSEEN-BY: 250/10\r"
        "\x01PATH: 250/10\r";
    import(msg);
    close();
    const std::string h = file(".jhr");
    // Kludge subfields keep the order of the lines in the text, and the addresses, names and
    // subject follow them. The INTL, FMPT and TOPT lines leave no subfield of their own. MSGID and
    // REPLY are stored in lower case, and lines with no identifier of their own are kept whole
    // under 2000.
    EXPECT_EQ(subfields_at(h, 1024), (Subfields{{4, "1:2/3 abcd1234"},
                                                {5, "1:2/3 00ff00ff"},
                                                {7, "X 1"},
                                                {2000, "REPLYTO 2:250/2 Sysop"},
                                                {2000, "Via 1:2/3 @20261222"},
                                                {2003, "DIR"},
                                                {2004, "0100"},
                                                {2002, "250/10"},
                                                {0, "2:250/10.3"},
                                                {1, "1:105/2"},
                                                {2, "Sysop"},
                                                {3, "All"},
                                                {6, "Hello"}}));
    // The checksum is taken over the identifier as it is stored, already in lower case, not over
    // the capitals of the incoming line.
    EXPECT_EQ(u32(h, 1024 + jam::kMsgIdCrc), ftn::crc32("1:2/3 abcd1234"));
    EXPECT_EQ(u32(h, 1024 + jam::kReplyCrc), ftn::crc32("1:2/3 00ff00ff"));
    // A kludge line is taken out wherever it stands, even between two body lines. SEEN-BY does not
    // start with \x01 and so stays in the text.
    EXPECT_EQ(file(".jdt"), "Body line\r--- tear\r * Origin: here (2:250/10)\rSEEN-BY: 250/10\r");

    // Back out: the kludge lines before the body, in the order of their subfields, PATH
    // and INTL gone.
    ctx->settings.flags.internotscanned = true;
    std::string jhr = h;
    // The import stored the message as sent, and the export passes such messages by. Writing the
    // attribute back without the sent bit makes it due to leave.
    set_u32(jhr, 1024 + jam::kAttribute, jam::attr::kEchomail);
    ASSERT_TRUE(fs_write(path("base.jhr"), jhr));
    const std::vector<CurrentMessage> out = exported();
    ASSERT_EQ(out.size(), 1u);
    // FLAGS came in without a colon and goes out with one, because its subfield keeps only the
    // value "DIR". REPLYTO and Via were stored whole and return letter for letter.
    EXPECT_EQ(out[0].text,
              "\x01MSGID: 1:2/3 abcd1234\r\x01REPLY: 1:2/3 00ff00ff\r\x01PID: X 1\r\x01REPLYTO 2:250/2 Sysop\r"
              "\x01Via 1:2/3 @20261222\r\x01" "FLAGS: DIR\r\x01TZUTC: 0100\rBody line\r--- tear\r"
              " * Origin: here (2:250/10)\rSEEN-BY: 250/10\r");
}

TEST_F(JamTest, AddressesWithAndWithoutPoint) {
    const struct {
        ftn::FtnAddress a;
        const char* text;
    } cases[] = {{{2, 250, 1, 0}, "2:250/1"}, {{2, 250, 1, 7}, "2:250/1.7"}, {{65535, 0, 65535, 1}, "65535:0/65535.1"}};
    // Each address is taken both ways, so writing and reading are held to the same form. The last
    // case has the largest 16-bit zone and node and a net of zero.
    for (const auto& c : cases) {
        EXPECT_EQ(jam_address_text(c.a), c.text);
        EXPECT_EQ(jam_address_of(c.text), c.a) << c.text;
    }
    // What another program may have written: parts missing, a domain, no digits at all.
    EXPECT_EQ(jam_address_of("2:250/1@fidonet"), (ftn::FtnAddress{2, 250, 1, 0}));
    // Only the dot before the domain marks the point; the one inside "fido.net" must not disturb
    // it.
    EXPECT_EQ(jam_address_of("2:250/1.4@fido.net"), (ftn::FtnAddress{2, 250, 1, 4}));
    // Without a colon the leading number is still taken as the zone and the net stays 0; the
    // number after the slash is the node.
    EXPECT_EQ(jam_address_of("250/1"), (ftn::FtnAddress{250, 0, 1, 0}));
    EXPECT_EQ(jam_address_of("2:250"), (ftn::FtnAddress{2, 250, 0, 0}));
    EXPECT_EQ(jam_address_of(""), (ftn::FtnAddress{}));
    // The number after the colon is the net, 3. The dot stands before the colon, so its 2 is not
    // taken for a point.
    EXPECT_EQ(jam_address_of("1.2:3"), (ftn::FtnAddress{1, 3, 0, 0}));
}

TEST_F(JamTest, FileRequestsAndAttachesKeepTheirNamesInSubfields) {
    ctx->settings.flags.internotscanned = true;
    add_base("JAM", "base", area_flag::kNews);
    Message attach;
    attach.subject = "ONE.ZIP  TWO.ARC";  // two blanks name no file
    attach.attributes = 0x0010;
    attach.kind = kind_flag::kNetmail;
    import(attach);
    Message request;
    request.subject = "FILES.LST SECRET";
    request.attributes = 0x0800 | 0x0010;  // a request is a request, whatever else is set
    import(request);
    close();
    const std::string h = file(".jhr");
    const Subfields first = subfields_at(h, 1024);
    // The first four subfields are the two addresses and the two names. What follows is one
    // subfield for each attached file, with none for the subject, whose place the names take.
    EXPECT_EQ(Subfields(first.begin() + 4, first.end()), (Subfields{{12, "ONE.ZIP"}, {12, "TWO.ARC"}}));
    // Entries are eight bytes with the header's offset in the second half, so the second message's
    // offset stands at 8 + 4 = 12.
    const std::uint32_t second_at = u32(file(".jdx"), 12);
    const Subfields second = subfields_at(h, second_at);
    // A request keeps its subject as one subfield, blank included, where an attach splits it into
    // names.
    EXPECT_EQ(Subfields(second.begin() + 4, second.end()), (Subfields{{11, "FILES.LST SECRET"}}));
    EXPECT_EQ(u32(h, 1024 + jam::kAttribute), jam::attr::kNetmail | jam::attr::kFileAttach);

    const std::vector<CurrentMessage> out = exported();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].subject, "ONE.ZIPTWO.ARC");
    EXPECT_EQ(out[0].header.attributes, 0x0010);
    EXPECT_EQ(out[0].header.kind_flags, kind_flag::kNetmail);
    EXPECT_EQ(out[1].subject, "FILES.LST SECRET");
    // Only the attach goes in; a request keeps its bit only coming out.
    EXPECT_EQ(out[1].header.attributes, 0x0010);
}

TEST_F(JamTest, AttributesMapBothWays) {
    ctx->settings.flags.internotscanned = true;
    add_base("JAM", "base", area_flag::kNews);
    Message msg;
    msg.attributes = 0x0001 | 0x0002 | 0x0080 | 0x0100 | 0x1000 | 0x0200 | 0x0004;  // Hold, Received: not kept
    import(msg);
    close();
    EXPECT_EQ(u32(file(".jhr"), 1024 + jam::kAttribute),
              jam::attr::kEchomail | jam::attr::kPrivate | jam::attr::kCrash | jam::attr::kKillSent |
                  jam::attr::kLocal | jam::attr::kReceiptRequest);
    std::string jhr = file(".jhr");
    // The bit is put in by hand because the import does not store it; only the way out can be
    // tested with it.
    set_u32(jhr, 1024 + jam::kAttribute, u32(jhr, 1024 + jam::kAttribute) | jam::attr::kFileRequest);
    ASSERT_TRUE(fs_write(path("base.jhr"), jhr));
    const std::vector<CurrentMessage> out = exported();
    ASSERT_EQ(out.size(), 1u);
    // The bits that were stored come back with their packet values, 0x0800 comes from the bit just
    // added, and 0x0200 and 0x0004 are gone since the base never held them.
    EXPECT_EQ(out[0].header.attributes, 0x0001 | 0x0002 | 0x0080 | 0x0100 | 0x1000 | 0x0800);
    EXPECT_EQ(out[0].header.kind_flags, kind_flag::kEchomail);
}

TEST_F(JamTest, DatesAreTheWriterWallClockWhateverTheZone) {
    // 22 Dec 2026 20:30:18 on a New York wall clock is the fixed clock's moment.
    setenv("TZ", "EST5EDT", 1);
    // The C library takes up a changed TZ only when told to; localtime_r, for one, need not look
    // at it again by itself.
    tzset();
    ctx->settings.flags.internotscanned = true;
    add_base("JAM", "base", area_flag::kNews);
    Message msg;
    msg.date = "22 Dec 26  18:04:11";
    import(msg);
    close();
    const std::string h = file(".jhr");
    EXPECT_EQ(u32(h, 1024 + jam::kDateWritten), 1797962651u);  // 22 Dec 2026 18:04:11 counted as UTC
    // The fixed moment is 01:30:18 UTC on 23 December. New York is five hours behind in winter, so
    // the stored value counts 20:30:18 of the 22nd as if it were UTC.
    EXPECT_EQ(u32(h, 1024 + jam::kDateProcessed), std::uint32_t(ftn_test::kFixedNow - 5 * 3600));
    EXPECT_EQ(u32(h, jam::kDateCreated), std::uint32_t(ftn_test::kFixedNow - 5 * 3600));
    const std::vector<CurrentMessage> out = exported();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].header.date_text, "22 Dec 26  18:04:11");
    // The zone belongs to the whole process, so it is put back for the tests that run after this
    // one and expect UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
}

TEST_F(JamTest, ImportsGoingBackAndForthBetweenAreasReachTheirOwnBases) {
    // With handles for many bases, and for one only: the driver then closes a base
    // whenever another is wanted.
    for (const std::size_t handles : {std::size_t(1024), std::size_t(70)}) {
        SCOPED_TRACE(handles);
        TearDown();
        SetUp();
        // Set before the first import, so that the driver meets the limit from the start. A budget
        // of 70 leaves room for one base, as the count of open files below shows.
        faults().set_handle_budget(handles);
        add_base("ONE", "one");
        add_base("TWO", "two");
        add_base("THREE", "three");
        // Taken before any base is opened, so that only the driver's own files are counted from
        // here on.
        const std::size_t before = ctx->open_files.count();
        for (const char* tag : {"ONE", "TWO", "ONE", "THREE", "ONE", "TWO"}) {
            Message msg;
            msg.text = std::string(tag) + "\r";
            import(msg, tag);
        }
        // An open base holds three files. With room for all, three bases make 9; with room for
        // one, just the last base used is still open and the count is 3.
        EXPECT_EQ(ctx->open_files.count() - before, handles == 70 ? 3u : 9u);
        close();
        EXPECT_EQ(ctx->open_files.count(), before);
        EXPECT_EQ(file(".jdt", "one"), "ONE\rONE\rONE\r");
        EXPECT_EQ(file(".jdt", "two"), "TWO\rTWO\r");
        EXPECT_EQ(file(".jdt", "three"), "THREE\r");
        EXPECT_EQ(u32(file(".jhr", "one"), jam::kActiveMessages), 3u);
        EXPECT_EQ(u32(file(".jhr", "two"), jam::kActiveMessages), 2u);
        // Three messages of eight bytes each, which shows that letting a base go and opening it
        // again appends to the index and does not start it afresh.
        EXPECT_EQ(file(".jdx", "one").size(), 24u);
        // Numbers go on from what the base holds, in a later run too.
        driver = std::make_shared<JamDriver>();
        import(Message{}, "TWO");
        close();
        const std::string two = file(".jhr", "two");
        // The third index entry starts at byte 16 and holds its header's offset at byte 20; the
        // message number is then read from the header found there.
        EXPECT_EQ(u32(two, u32(file(".jdx", "two"), 20) + jam::kMessageNumber), 3u);
        EXPECT_EQ(u32(two, jam::kModCounter), 3u);
    }
}

TEST_F(JamTest, ABaseTheOpenGroupChangedStaysOpenPastTheBudget) {
    // One message can go to two bases (two areas of one tag): with handles for one base,
    // the first must still not be let go before the group is done, or a program writing to
    // it meanwhile would lose that to an undo.
    faults().set_handle_budget(70);
    // Two areas under one tag but with separate bases, so that a single message is imported twice
    // within one journal group.
    add_base("TWIN", "one");
    add_base("TWIN", "two");
    add_base("OTHER", "three");
    ctx->journal.open(share_open(*ctx, path("qir.jnl"), "r+b"));
    ASSERT_TRUE(ctx->journal.is_open());
    const std::size_t before = ctx->open_files.count();
    ctx->journal.begin();
    // Both imports fall between begin and commit. Opening the second base would normally push out
    // the first, and the open group is what prevents it.
    for (AreaRecord* a = ctx->tables.areas.first_area_tagged(*ctx, "TWIN"); a;
         a = ctx->tables.areas.next_area_tagged(*ctx, "TWIN")) {
        ctx->current.text = "Twin\r";
        ctx->current.current_area = a;
        driver->import_message(*ctx);
    }
    EXPECT_EQ(ctx->open_files.count() - before, 6u);  // both bases, past the budget of one
    // From here on the first two bases may be closed again, which the import into the third one
    // then makes use of.
    ctx->journal.commit(*ctx);
    EXPECT_EQ(file(".jdt", "one"), "Twin\r");
    EXPECT_EQ(file(".jdt", "two"), "Twin\r");
    // Outside the group a base is let go again to make room: two stay open, not three.
    import(Message{}, "OTHER");
    EXPECT_EQ(ctx->open_files.count() - before, 6u);
    close();
}

TEST_F(JamTest, ABaseMadeInCapitalsIsAppendedTo) {
    add_base();
    import(Message{});
    close();
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
        std::string upper = std::string(ext);
        // toupper is defined only for values of an unsigned char and EOF, hence the cast before
        // the call.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_TRUE(fs().rename_file(path("base") + ext, path("BASE") + upper));
    }
    // Two areas now lead to one base, one spelled as on the disk and one not. The message goes
    // through the one whose spelling differs.
    add_base("CAPS", "BASE");  // configured in capitals, found in capitals
    import(Message{}, "JAM");  // configured in lower case, found in capitals
    close();
    // Reads as empty because no second base in lower case was made beside the one in capitals. Had
    // one been made, the message would have gone there and the count below would still be 1.
    EXPECT_EQ(fs_read(path("base.jhr")), "");
    EXPECT_EQ(u32(fs_read(path("BASE.JHR")), jam::kActiveMessages), 2u);
    EXPECT_EQ(fs_read(path("BASE.JDX")).size(), 16u);
}

TEST_F(JamTest, TheExportSendsEveryUnsentMessageWhereverItStands) {
    // The log flag makes the export write the line with the message's number that is looked for
    // below.
    add_base("JAM", "base", area_flag::kNews | area_flag::kLog);
    Message msg;
    msg.from = "Imported";
    import(msg);  // sent: internotscanned is clear
    ctx->settings.flags.internotscanned = true;
    msg.from = "Written here";
    import(msg);  // unsent, as a board writes it
    ctx->settings.flags.internotscanned = false;
    msg.from = "Imported later";
    import(msg);
    // Read after the last import and before the export, so any later difference in the file is the
    // export's doing.
    const std::string before = file(".jhr");

    std::vector<CurrentMessage> out = exported();
    EXPECT_EQ(screen.row_text(3, 3, 6), "   3");  // the active messages end the "Scanning" line
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].from_name, "Written here");
    EXPECT_NE(log().find("Exporting JAM msg #2"), std::string::npos) << log();
    const std::string after = file(".jhr");
    const std::uint32_t second = u32(file(".jdx"), 12);
    EXPECT_EQ(u32(after, second + jam::kAttribute), jam::attr::kEchomail | jam::attr::kSent);
    EXPECT_EQ(u32(after, jam::kModCounter), 4u);        // three imports and the export
    EXPECT_EQ(u32(after, jam::kActiveMessages), 3u);
    // Nothing else of the file changed.
    std::string expected = before;
    // The expected file is the earlier one with two fields changed, the second message's attribute
    // and the modification counter, so a stray write anywhere else would show.
    set_u32(expected, second + jam::kAttribute, jam::attr::kEchomail | jam::attr::kSent);
    set_u32(expected, jam::kModCounter, 4);
    EXPECT_EQ(after, expected);

    // Nothing left to send: the base is not written at all.
    EXPECT_TRUE(exported().empty());
    // Even the modification counter stays as it was, so other programs watching it see no change.
    EXPECT_EQ(file(".jhr"), after);
}

TEST_F(JamTest, KillWhenSentIsMarkedDeletedAndThePlaceholderOfAnotherWriterIsPassedBy) {
    ctx->settings.flags.internotscanned = true;
    add_base("JAM", "base", area_flag::kNews | area_flag::kLog);
    Message msg;
    // The kill-when-sent bit, which decides that the export marks the message deleted as well as
    // sent.
    msg.attributes = 0x0080;
    import(msg);
    close();
    // Another program's index starts with a placeholder entry.
    ASSERT_TRUE(fs_write(path("base.jdx"), std::string(8, '\xff') + file(".jdx")));
    const std::string before = file(".jhr");
    const std::vector<CurrentMessage> out = exported();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].header.attributes, 0x0080);
    EXPECT_NE(log().find("Exporting JAM msg #2"), std::string::npos) << log();  // its index position
    const std::string after = file(".jhr");
    EXPECT_EQ(u32(after, 1024 + jam::kAttribute),
              jam::attr::kEchomail | jam::attr::kKillSent | jam::attr::kSent | jam::attr::kDeleted);
    EXPECT_EQ(u32(after, jam::kActiveMessages), 1u);
    // Deleting is only a mark in the attribute. No bytes are taken out of the header file, and the
    // offsets in the index stay valid.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(file(".jdx").substr(0, 8), std::string(8, '\xff'));
    EXPECT_TRUE(exported().empty());
}

TEST_F(JamTest, AMessageWithoutNamesLeavesFromSysopToAll) {
    ctx->settings.flags.internotscanned = true;
    add_base("JAM", "base", area_flag::kNews);
    Message msg;
    msg.from = "Somebody";
    msg.to = "Someone";
    import(msg);
    close();
    // The header keeps only its subject subfield.
    std::string jhr = file(".jhr");
    std::string sub;
    // Builds one subfield by hand: eight zero bytes, with identifier 6, the subject, in the first
    // two.
    ftn::put_u16(ftn::MutableBytes(reinterpret_cast<std::uint8_t*>(sub.assign(8, '\0').data()), 8), 0, 6);
    // The length is little-endian and less than 256, so setting its lowest byte is enough for the
    // two characters of "Hi".
    sub[4] = 2;
    sub += "Hi";
    // Cuts the file right after the 76 fixed bytes, dropping every old subfield, the names
    // included. The length field must then be set to the new 8 + 2 = 10 bytes, or the reader would
    // look past the end.
    jhr = jhr.substr(0, 1024 + 76) + sub;
    set_u32(jhr, 1024 + jam::kSubfieldLength, std::uint32_t(sub.size()));
    ASSERT_TRUE(fs_write(path("base.jhr"), jhr));
    const std::vector<CurrentMessage> out = exported();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].from_name, "Sysop");
    EXPECT_EQ(out[0].to_name, "All");
    EXPECT_EQ(out[0].subject, "Hi");
    EXPECT_EQ(out[0].header.hdr_subject, "Hi");
}

// Each case damages the first of two messages and expects three things: the export does not fail,
// the second message still leaves, and the log gives the reason the first did not.
TEST_F(JamTest, ADamagedBaseIsReadWithinItsFilesAndTheRestStillLeaves) {
    struct Damage {
        const char* name;
        // Receives all three files, so a case can change any of them, and the offset of the first
        // message header. The lambdas capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*apply)(std::string& jhr, std::string& jdx, std::string& jdt, std::size_t first);
        const char* logged;
    };
    // Byte 4 of the index is the first entry's header offset. Within a message header, 8 is the
    // subfield length, 60 the text offset and 64 the text length, and 76 + 4 is the length field
    // of the first subfield.
    const Damage cases[] = {
        {"an index entry pointing past the file",
         [](std::string&, std::string& jdx, std::string&, std::size_t) { set_u32(jdx, 4, 0x7FFFFFF0u); },
         "no header at offset"},
        {"an index entry pointing into the header block",
         [](std::string&, std::string& jdx, std::string&, std::size_t) { set_u32(jdx, 4, 16); },
         "no header at offset"},
        {"a subfield length past the file",
         [](std::string& jhr, std::string&, std::string&, std::size_t at) { set_u32(jhr, at + 8, 0x7FFFFFFFu); },
         "subfields run past"},
        {"a negative subfield length",
         [](std::string& jhr, std::string&, std::string&, std::size_t at) { set_u32(jhr, at + 8, 0xFFFFFFF0u); },
         "subfields run past"},
        {"a subfield longer than its header's subfields",
         [](std::string& jhr, std::string&, std::string&, std::size_t at) { set_u32(jhr, at + 76 + 4, 500); },
         "a subfield runs past"},
        {"subfields longer than any message has",
         [](std::string& jhr, std::string&, std::string&, std::size_t at) {
             // The file is lengthened by as much as the length claims, so the subfields do lie
             // within it and the limit on their size is what must stop the reader, not the end of
             // the file.
             set_u32(jhr, at + 8, 2000000);
             jhr += std::string(2000000, '\0');
         },
         "more than a message has"},
        {"a text length past the text file",
         [](std::string& jhr, std::string&, std::string&, std::size_t at) { set_u32(jhr, at + 64, 70000); },
         "text lies outside"},
        {"a text offset past the text file",
         [](std::string& jhr, std::string&, std::string&, std::size_t at) { set_u32(jhr, at + 60, 0xFFFFFFF0u); },
         "text lies outside"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        TearDown();
        SetUp();
        ctx->settings.flags.internotscanned = true;
        add_base("JAM", "base", area_flag::kNews);
        for (const char* from : {"One", "Two"}) {
            Message msg;
            msg.from = from;
            import(msg);
        }
        // The driver lets go of the base first, so the damaged files are opened and read anew by
        // the export.
        close();
        std::string jhr = file(".jhr"), jdx = file(".jdx"), jdt = file(".jdt");
        d.apply(jhr, jdx, jdt, 1024);
        ASSERT_TRUE(fs_write(path("base.jhr"), jhr) && fs_write(path("base.jdx"), jdx) &&
                    fs_write(path("base.jdt"), jdt));
        const std::vector<CurrentMessage> out = exported();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].from_name, "Two");
        EXPECT_NE(log().find(d.logged), std::string::npos) << log();
    }
}

TEST_F(JamTest, AHeaderBlockCutShortIsMadeAnewAndABaseOfAnotherKindEndsTheRun) {
    add_base();
    // Three bytes match the start of the signature but are far too few for a header block, so
    // there is nothing to keep and a new block is written.
    ASSERT_TRUE(fs_write(path("base.jhr"), "JAM"));
    import(Message{});
    close();
    EXPECT_EQ(u32(file(".jhr"), jam::kActiveMessages), 1u);
    EXPECT_EQ(u32(file(".jdx"), 4), 1024u);
    EXPECT_NE(log().find("header block cut short"), std::string::npos);

    // Long enough to hold a whole header block but without the JAM signature, so it counts as some
    // other file and not as one cut short.
    std::string other(2048, 'x');
    ASSERT_TRUE(fs_write(path("base.jhr"), other));
    EXPECT_THROW(import(Message{}), RunEnded);
    // The run ends before anything is written, and the foreign file keeps its bytes.
    EXPECT_EQ(file(".jhr"), other);
}

TEST_F(JamTest, ABaseWithoutHeadersExportsNothing) {
    add_base();
    // No import has run, so the files of the base do not exist. The export must treat that as
    // nothing to send and must not create them, which the two empty reads below confirm.
    EXPECT_TRUE(exported().empty());
    EXPECT_EQ(fs_read(path("base.jhr")), "");
    EXPECT_EQ(fs_read(path("base.jdx")), "");
}

}  // namespace
}  // namespace qir
