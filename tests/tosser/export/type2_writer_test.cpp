// The Type 2 family writer: packet headers of the four variants, packed messages and
// their parts, SEEN-BY and PATH lines, and the attach and request lists of netmail.
#include <gtest/gtest.h>

#include "common/stored_message_format.h"
#include "tests/test_support/export_fixture.h"
#include "tosser/export/forward.h"
#include "tosser/export/seen_by.h"
#include "tosser/export/type2_writer.h"

namespace {

using ftn::FtnAddress;
using ftn_test::u16_at;
using ftn_test::WrittenPacket;
namespace lt = qir::link_type;
namespace pkt = ftn::pkt;

class Type2Writer : public ftn_test::ExportTest {};

// Both ends are included and a blank stands before each number, so the result can follow a
// net/node pair directly: 10 to 12 gives " 10 11 12".
std::string seen_by_range(unsigned from, unsigned to) {
    std::string s;
    for (unsigned n = from; n <= to; ++n) s += " " + std::to_string(n);
    return s;
}

// Each case becomes an area named after it, whose links are the input. Our own 250/1 is added to
// them by the code under test, which is why it shows up in the results without being listed.
TEST_F(Type2Writer, SeenByLinesAreSortedWrappedAndEndAtNetZero) {
    struct Case {
        const char* name;
        std::vector<FtnAddress> links;
        std::string expected;
    };
    // "SEEN-BY: 250/1" has 14 characters and each four-digit node adds 5. After 1009 the line is
    // 64 long and still takes 1010, which makes it 69. Only then is it over 65, so 1011 opens a
    // new line and repeats the net.
    std::vector<FtnAddress> many;
    for (std::uint16_t n = 1000; n <= 1019; ++n) many.push_back({1, 250, n, 0});
    // 65 characters exactly before 1000 is added: not yet longer than 65, so no wrap.
    std::vector<FtnAddress> edge;
    // The 14 characters of "SEEN-BY: 250/1" and 17 nodes of 3 characters each make 65. Node 1000
    // still fits by the rule and brings the line to 70, so 1001 is the first to wrap.
    for (std::uint16_t n = 10; n <= 26; ++n) edge.push_back({1, 250, n, 0});
    edge.push_back({1, 250, 1000, 0});
    edge.push_back({1, 250, 1001, 0});
    const std::vector<Case> cases = {
        {"sorted by net then node", {{1, 250, 10, 0}, {1, 100, 5, 0}, {1, 250, 2, 0}},
         "SEEN-BY: 100/5 250/1 2 10\r"},
        {"wrapped past 65 characters", many,
         "SEEN-BY: 250/1" + seen_by_range(1000, 1010) + "\rSEEN-BY: 250/1011" +
             seen_by_range(1012, 1019) + "\r"},
        {"a line of 65 characters takes one more pair", edge,
         "SEEN-BY: 250/1" + seen_by_range(10, 26) + " 1000\rSEEN-BY: 250/1001\r"},
        {"net 0 ends the list, our address after it too", {{1, 250, 10, 0}, {1, 0, 5, 0}, {1, 100, 1, 0}},
         "SEEN-BY: 250/10\r"},
        {"equal pairs are kept", {{1, 250, 1, 0}}, "SEEN-BY: 250/1 1\r"},
        {"zones and points are not written", {{3, 250, 7, 4}, {1, 251, 1, 0}}, "SEEN-BY: 250/1 7 251/1\r"},
    };
    // Leaves 1:250/1 as our one address, so the expected lines do not depend on what the fixture
    // set up.
    ctx->tables.own_addresses.clear();
    add_own_address({1, 250, 1, 0}, "fidonet");
    for (const Case& c : cases) add_area(c.name, qir::area_type::kXbbs, "", links(c.links));
    for (const Case& c : cases) {
        std::string out = "before|";
        // The return value counts the bytes added by this call, not the length of the whole
        // string. The text already in the string shows that lines are appended and that nothing
        // before them is touched.
        EXPECT_EQ(qir::write_seen_by(*ctx, *writer, &area(c.name), out), c.expected.size()) << c.name;
        EXPECT_EQ(out, "before|" + c.expected) << c.name;
    }
    // The first line of the wrapped case is the 69-character one.
    EXPECT_EQ(cases[1].expected.find('\r'), 69u);
}

TEST(SeenBy, SortDropsEverythingFromNetZeroOnAndComparesUnsigned) {
    // The cut at net 0 comes before the sorting: 1/1 stands behind 0/9 and is lost, although it
    // would sort first. Read as signed 16-bit numbers, 40000 and 65535 would be negative and come
    // before 5 and 1, so their places at the end prove the unsigned comparison.
    std::vector<qir::SeenByPair> pairs = {{40000, 2}, {5, 65535}, {5, 1}, {5, 1}, {0, 9}, {1, 1}};
    qir::sort_seen_by(pairs);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(qir::seen_by_lines(pairs), "SEEN-BY: 5/1 1 65535 40000/2\r");
}

TEST_F(Type2Writer, ForwardedEchomailGetsSeenByBeforeTheOldPathAndOurPathLast) {
    ctx->tables.own_addresses.clear();
    add_own_address({1, 250, 1, 0}, "fidonet");
    // The first link is the system that the message comes from. It gets no packet, yet it is still
    // named in the SEEN-BY line for the other link.
    add_area("TEST", qir::area_type::kXbbs, "", links({{1, 100, 5, 0}, {1, 250, 10, 0}}));
    message("TEST", "Hi\r\x01PATH: 100/5\r", {1, 100, 5, 0});
    ctx->current.current_area = &area("TEST");
    // Sets the packet the message came in. The forwarder finds the sender to leave out from this,
    // and without it the link 100/5 could not be told from the other one.
    arrived_in(pkt::kType22, {1, 100, 5, 0}, {1, 250, 1, 0});

    // The 1 says that the message was accepted for forwarding. It is not a count of packets, as
    // the dispatcher's tests get 1 with two links served.
    EXPECT_EQ(qir::forward_echomail(*ctx), 1);

    EXPECT_FALSE(has_packet({1, 100, 5, 0}));  // the link it came from
    const WrittenPacket p = packet_of({1, 250, 10, 0});
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].text,
              "AREA:TEST\rHi\rSEEN-BY: 100/5 250/1 10\r\x01PATH: 100/5\r\x01PATH: 250/1\r");
    // Our address for the link goes out as the origin, the link as the destination.
    EXPECT_EQ(u16_at(p.messages[0].fixed, pkt::kMsgOrigNet), 250);
    // For the time of packing, the header holds our address and the link's instead of those the
    // message arrived with. The last checks of this test see that the old values are back, since a
    // later link or message base would otherwise get the wrong ones.
    EXPECT_EQ(u16_at(p.messages[0].fixed, pkt::kMsgOrigNode), 1);
    EXPECT_EQ(u16_at(p.messages[0].fixed, pkt::kMsgDestNode), 10);
    // The record is put back for the next link and the bases.
    EXPECT_EQ(ctx->current.header.orig_net, 100);
    EXPECT_EQ(ctx->current.header.dest_node, 1);
}

// The cases cover a short last part, a length that is an exact multiple of 4000, an empty text and
// an old PATH line. 8000 characters give two parts and no empty third, while an empty text still
// gives one message.
TEST_F(Type2Writer, LongTextsAreCutIntoPartsOfBreaklenEachAWholeEchomail) {
    const FtnAddress to{2, 250, 10, 0};
    add_area("LONG", qir::area_type::kXbbs, "", links({to}));
    struct Case {
        std::size_t length;
        std::string path;  // old PATH line at the end of the text, if any
        std::vector<std::size_t> parts;
    };
    for (const Case& c : std::vector<Case>{{9000, "", {4000, 4000, 1000}},
                                            {8000, "", {4000, 4000}},
                                            {0, "", {0}},
                                            {7900, "\x01PATH: 250/2\r", {4000, 3913}}}) {
        // Without this the packet of the case before would be added to, and the count of messages
        // would be wrong.
        std::remove(packet_path(to).c_str());
        std::string text(c.length, 'x');
        // Puts a CR at index 80 and then after every 80 characters. None falls on the last place
        // of a part: index 3999, for example, is 31 past the CR at 3968. So the parts of the cases
        // without a PATH line all need a CR added.
        for (std::size_t i = 80; i < text.size(); i += 81) text[i] = '\r';
        // The old PATH line has 13 characters, so 7900 grows to 7913 and is cut into 4000 and
        // 3913, with the whole line inside the second part.
        text += c.path;
        message("LONG", text);
        ctx->current.current_area = &area("LONG");
        ctx->pack_for_link(*ctx, *area("LONG").links->front());
        const WrittenPacket p = packet_of(to);
        ASSERT_EQ(p.messages.size(), c.parts.size()) << c.length;
        const std::string seen_by = "SEEN-BY: 250/1 10\r";
        const std::string our_path = "\x01PATH: 250/1\r";
        // Walks through the original text by the expected lengths, so a character lost or doubled
        // at a cut would show up in the part after it.
        std::size_t start = 0;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const std::string part = text.substr(start, c.parts[i]);
            start += c.parts[i];
            std::string expected = "AREA:LONG\r";
            if (c.path.empty()) {
                // The test for an empty part has to come first, because back() may not be called
                // on an empty string. An empty part becomes a single CR before the SEEN-BY line.
                expected += part + (part.empty() || part.back() != '\r' ? "\r" : "") + seen_by;
            } else if (i + 1 < c.parts.size()) {
                expected += part;  // the old PATH line lies beyond this part
            } else {
                const std::size_t at = part.find('\x01');
                expected += part.substr(0, at) + seen_by + part.substr(at);
            }
            EXPECT_EQ(p.messages[i].text, expected + our_path) << c.length << " part " << i;
            EXPECT_EQ(p.messages[i].subject, "Subject");  // no mark is added
        }
    }
}

TEST_F(Type2Writer, HeadersOfEveryVariantHoldExactlyTheirValues) {
    // The time is chosen so that the date fields differ from each other and from zero where
    // possible: day 15 and hour 5.
    clock.set(757400400 + 14 * 86400);  // 15 Jan 1994 05:00:00 UTC, local time here
    ctx->tables.own_addresses.clear();
    add_own_address({2, 250, 1, 3}, "fidonet");
    struct Field {
        std::size_t offset;
        std::uint16_t value;
    };
    struct Case {
        std::uint8_t type;
        std::vector<Field> fields;
        bool domains, product;
        std::string logged;
    };
    // The month counts from 0, so January is 0 here, while the day counts from 1.
    const std::vector<Field> date = {{4, 1994}, {6, 0}, {8, 15}, {10, 5}, {12, 0}, {14, 0}};
    // The first list is taken by value, so each case extends its own copy and the shared lists
    // stay as they are.
    auto with = [](std::vector<Field> a, const std::vector<Field>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Field> common = {{0, 1}, {2, 10}, {18, 2}, {20, 250}, {22, 251}, {34, 2}, {36, 2}};
    // Offsets change their meaning with the variant. At 4 and 6, Type 2.0 and 2+ hold the year and
    // month, but 2.2 and 2.3 hold the points 3 and 7. At 16 the first two hold 9600 and the others
    // their sub-version, 2 or 3. Type 2+ has its points at 50 and 52, and the words at 40 and 44
    // are the same value with its bytes swapped. Type 2.0 has no place for a point, so its log
    // line shows none.
    const std::vector<Case> cases = {
        {lt::kType20, with(with(common, date), {{16, 9600}}), false, false,
         "Type Stoneage: To:2:251/10 From:2:250/1\r\n"},
        {lt::kType2Plus,
         with(with(common, date), {{16, 9600}, {40, 0x0300}, {44, 0x0003}, {46, 2}, {48, 2}, {50, 3}, {52, 7}}),
         false, true, "Type 2+: To:2:251/10.7  From:2:250/1.3\r\n"},
        {lt::kType22, with(common, {{4, 3}, {6, 7}, {16, 2}}), true, true,
         "Type 2.2: To:2:251/10.7@fidonet From:2:250/1.3@fidonet\r\n"},
        {lt::kType23, with(common, {{4, 3}, {6, 7}, {16, 3}}), true, true,
         "Type 2.3: To:2:251/10.7@fidonet From:2:250/1.3@fidonet\r\n"},
    };
    add_area("LOGGED", qir::area_type::kXbbs, "", nullptr, qir::area_flag::kLog);
    ctx->current.current_area = &area("LOGGED");
    for (const Case& c : cases) {
        const FtnAddress to{2, 251, 10, 7};
        const qir::LinkRecord& l = link(to, c.type, "fidonet", "SECRET");
        std::remove(packet_path(to).c_str());
        message("*NETMAIL*", "x", {2, 250, 1, 3}, to);
        writer->open_packet(*ctx, l);
        // Read before the writer is closed, so opening a packet must already put the complete
        // header and the two closing NULs on disk.
        const std::string bytes = ftn_test::read_file(packet_path(to));
        writer->close(*ctx);
        // Starts from all zeros and sets just the listed fields. As the whole header is compared,
        // a value written to any other offset fails the test too.
        std::string expected(pkt::kHeaderSize, '\0');
        // A view into the string's own memory, so the string must keep its size while fields are
        // being put through it.
        const ftn::MutableBytes e(reinterpret_cast<std::uint8_t*>(expected.data()), expected.size());
        for (const Field& f : c.fields) ftn::put_u16(e, f.offset, f.value);
        ftn::put_fixed(e, pkt::kPassword, 8, "SECRET");
        if (c.domains) {
            ftn::put_fixed(e, pkt::kOrigDomain, 8, "fidonet");
            ftn::put_fixed(e, pkt::kDestDomain, 8, "fidonet");
        }
        if (c.product) ftn::put_fixed(e, pkt::kProductData, 4, "QIR");
        EXPECT_EQ(bytes, expected + std::string(2, '\0')) << "link type " << int(c.type);
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
    // The password is in each header written above, but must not reach the log with the lines
    // about opening a packet.
    EXPECT_EQ(log().find("SECRET"), std::string::npos);
}

TEST_F(Type2Writer, PackedMessageFixedPartsAndStrings) {
    const FtnAddress to{2, 250, 10, 5};
    struct Case {
        std::uint8_t type;
        std::string domain;
    };
    // Type 2.3 runs twice, because it has a domain field in each message, and a link without a
    // domain must still fill it.
    for (const Case& c : std::vector<Case>{{lt::kType22, "fidonet"},
                                            {lt::kType20, "fidonet"},
                                            {lt::kType2Plus, "fidonet"},
                                            {lt::kType23, "mynet"},
                                            {lt::kType23, ""}}) {
        SCOPED_TRACE("link type " + std::to_string(c.type));
        std::remove(packet_path(to).c_str());
        message("*NETMAIL*", "text\r", {2, 250, 1, 3}, to);
        // Subject and name are longer than a packet allows, to show the cut: 100 characters become
        // 71 and 40 become 35.
        ctx->current.subject = std::string(100, 's');
        ctx->current.from_name = std::string(40, 'f');
        ctx->current.header.attributes = 0x0181;
        ctx->current.header.cost = 77;
        const qir::LinkRecord& l = link(to, c.type, c.domain);
        ctx->pack_for_link(*ctx, l);
        const WrittenPacket p = packet_of(to, c.type);
        ASSERT_EQ(p.messages.size(), 1u);
        const std::string& f = p.messages[0].fixed;
        // Type 2.3 marks each message by its own type word, with 3 in the high byte and 2 in the
        // low. The other variants write a plain 2.
        EXPECT_EQ(u16_at(f, 0), c.type == lt::kType23 ? 0x0302 : 0x0002);
        EXPECT_EQ(u16_at(f, pkt::kMsgOrigNode), 1);
        EXPECT_EQ(u16_at(f, pkt::kMsgDestNode), 10);
        EXPECT_EQ(u16_at(f, pkt::kMsgOrigNet), 250);
        EXPECT_EQ(u16_at(f, pkt::kMsgDestNet), 250);
        if (c.type == lt::kType23) {
            EXPECT_EQ(u16_at(f, pkt::kMsg23OrigPoint), 3);
            EXPECT_EQ(u16_at(f, pkt::kMsg23DestPoint), 5);
            EXPECT_EQ(u16_at(f, pkt::kMsg23OrigZone), 2);
            EXPECT_EQ(u16_at(f, pkt::kMsg23DestZone), 2);
            const std::string domain = c.domain.empty() ? "Fidonet" : c.domain;
            // The field is 8 bytes filled up with NULs, so "mynet" is followed by three and
            // "Fidonet" by one.
            const std::string field = domain + std::string(8 - domain.size(), '\0');
            EXPECT_EQ(f.substr(pkt::kMsg23Domain1, 8), field);
            EXPECT_EQ(f.substr(pkt::kMsg23Domain2, 8), field);
            EXPECT_EQ(f.substr(pkt::kMsg23Reserved, 4), std::string(4, '\0'));
            EXPECT_EQ(u16_at(f, pkt::kMsg23Attributes), 0x0181);
        } else {
            EXPECT_EQ(u16_at(f, pkt::kMsgAttributes), 0x0181);
            // The message has a cost of 77, but a packet carries 0 in its place.
            EXPECT_EQ(u16_at(f, pkt::kMsgCost), 0);
        }
        // The length is given because the field is 19 characters and a NUL. Built from the literal
        // alone, the string would stop before that NUL.
        EXPECT_EQ(p.messages[0].date, std::string("01 Jan 94  00:00:00\0", 20));
        // Netmail text goes as it is; the strings are cut to what a packet's readers take.
        EXPECT_EQ(p.messages[0].text, "text\r");
        EXPECT_EQ(p.messages[0].subject, std::string(71, 's'));
        EXPECT_EQ(p.messages[0].from, std::string(35, 'f'));
        EXPECT_EQ(p.messages[0].to, "All");
    }
}

TEST_F(Type2Writer, FileAttachAndRequestListsForLocalNetmailOnly) {
    namespace sm = ftn::stored_msg;
    const FtnAddress to{2, 250, 10, 0};
    struct Case {
        const char* name;
        std::uint16_t attributes;
        bool in_transit;
        std::string list;  // extension of the list that gets the names; empty: none
    };
    const std::vector<Case> cases = {
        {"attach", sm::kAttrFileAttached, false, "clo"},
        {"request wins over attach", sm::kAttrFileAttached | sm::kAttrFileRequest, false, "req"},
        {"mail passing through lists nothing", sm::kAttrFileAttached, true, ""},
    };
    // The test works out the list names with the same layout rules as the writer. The main zone
    // equals the zone of the link, so both must agree on the path for zone 2.
    ftn::OutboundLayout layout;
    layout.root = ctx->settings.outbound;
    layout.main_zone = 2;
    const std::string clo = ftn::outbound_path(layout, to, "clo"), req = ftn::outbound_path(layout, to, "req");
    for (const Case& c : cases) {
        std::remove(clo.c_str());
        std::remove(req.c_str());
        message("*NETMAIL*", "files\r", {2, 250, 1, 0}, to);
        // There are two blanks between the names. Each blank ends a name, so the empty one between
        // them comes out as an empty line in the expected list.
        ctx->current.subject = "C:\\FILES\\A.ZIP  /b.zip";
        ctx->current.header.attributes = c.attributes;
        auto held = platform::share_open(path("in/t.pkt"), "w+b");
        // An open inbound file marks the message as one passing through. Its contents do not
        // matter here, so an empty file will do.
        if (c.in_transit) ctx->current.inbound_file = held.get();
        ctx->pack_for_link(*ctx, link(to));
        // The file is closed when this round of the loop ends, and the context must not keep a
        // pointer to it.
        ctx->current.inbound_file = nullptr;
        const std::string expected = "C:\\FILES\\A.ZIP\r\n\r\n/b.zip\r\n";
        // Both lists were removed at the start of the round, and one that was not made is expected
        // to read as empty. Checking both shows that a request does not land in the attach list as
        // well.
        EXPECT_EQ(ftn_test::read_file(clo), c.list == "clo" ? expected : "") << c.name;
        EXPECT_EQ(ftn_test::read_file(req), c.list == "req" ? expected : "") << c.name;
        // The message itself is packed in every case; the attributes decide only about the lists.
        EXPECT_EQ(packet_of(to).messages.size(), 1u) << c.name;
        std::remove(packet_path(to).c_str());
    }
    EXPECT_NE(log().find("not listed: C:\\FILES\\A.ZIP  /b.zip"), std::string::npos) << log();
}

}  // namespace
