/*
 * Feeds built packets through the Type 2 reader and checks where each message ends up: in a
 * message base, in a request file for the area manager, with the packer for other links, in bad
 * mail or nowhere. A driver that records what it is given takes the place of the bases, so a test
 * can compare what was stored with the log, the counters and the files. Some tests skip the reader
 * and set up the current message by hand to call one step directly. Files are on a memory disk,
 * and the state of the context lasts from one toss to the next within a test.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/dir_search.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/msg_base.h"
#include "tosser/export/forward.h"
#include "tosser/import/bad_mail.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/type2_reader.h"

namespace qir {
namespace {

using ftn::FtnAddress;
using ftn_test::echo_text;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
namespace pkt = ftn::pkt;

class Dispatcher : public ftn_test::TosserTest {
protected:
    Dispatcher() : TosserTest(ftn_test::Disk::memory) {}

    void SetUp() override {
        TosserTest::SetUp();
        // The link 2:250/2 is the sender of the packets that the helpers build by default, which
        // makes their echomail welcome in TEST.
        add_area("TEST", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
        add_area("*NETMAIL*", area_type::kXbbs);
        stored = &record();
    }
    std::uint8_t toss(const PacketBuilder& p, const std::string& name = "t.pkt") {
        return with_inbound_file(p.bytes(), [&] { return read_type2_packet(*ctx); }, name);
    }
    // Wraps one message in a Type 2.2 packet with the default header. Tests that need another
    // sender or packet kind build the packet themselves.
    std::uint8_t toss(const PackedMessageSpec& m) { return toss(PacketBuilder(pkt::kType22).add(m)); }
    // Lists the names as the search returns them. The tests compare these with numbers in rising
    // order.
    std::vector<std::string> bad_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs().find_files(ctx->settings.badmaildir, "*.*")) names.push_back(e.name);
        return names;
    }
    std::string bad(const std::string& name) const {
        return fs_read(platform::join_path(ctx->settings.badmaildir, name));
    }
    static PackedMessageSpec echo(const std::string& body, const std::string& tag = "TEST") {
        PackedMessageSpec m;
        m.text = echo_text(tag, body);
        return m;
    }
    static PackedMessageSpec netmail(const std::string& to, const std::string& text) {
        PackedMessageSpec m;
        m.to = to;
        m.text = text;
        return m;
    }
    // Gives the first area with the tag, or null when there is none. Areas may share a tag, so a
    // later one with the same tag is not reached.
    AreaRecord* find_area(const std::string& tag) {
        for (AreaRecord* a = first_area(*ctx); a; a = next_area(*ctx))
            if (a->tag == tag) return a;
        return nullptr;
    }
    ftn_test::RecordingDriver* stored = nullptr;
};

TEST_F(Dispatcher, AnEmptyTextGoesNowhere) {
    // The duplicate file is set up so that the last check means something: it is still missing
    // afterwards, so the message was dropped before it was recorded.
    add_dupe_area("*NETMAIL*", 10, path("net.dup"));
    toss(netmail("Our Sysop", ""));
    EXPECT_EQ(stored->stored.size(), 0u);
    EXPECT_NE(log().find("Killing zero length message: From:Sender  To:Our Sysop  Subj:Subject"),
              std::string::npos);
    EXPECT_TRUE(bad_files().empty());
    EXPECT_FALSE(fs().file_exists(path("net.dup")));
}

TEST_F(Dispatcher, AreaManagerNetmailBecomesARequestFileAndIsStillStored) {
    PackedMessageSpec m = netmail("AREAFIX", "+ECHO.ONE\r");
    // The message claims point 4, but the request names 2:250/2.0. What counts for a Type 2.2
    // packet is the point in its header.
    m.orig = {2, 250, 2, 4};
    m.subject = "pw";
    toss(m);
    // The file starts with four lines ending in CR LF: the addressee, the sender, the sender's
    // address with its domain, and the subject. The message text follows unchanged, with its bare
    // CR.
    const std::string req = platform::join_path(ctx->settings.inbound, "00000000.dat");
    // The point comes from the packet header (Type 2.2, point 0).
    EXPECT_EQ(fs_read(req), "AREAFIX\r\nSender\r\n2:250/2.0@fidonet\r\npw\r\n+ECHO.ONE\r");
    EXPECT_EQ(ctx->settings.fixpath, ctx->settings.inbound);
    EXPECT_NE(log().find("Message for \"Areafix\"->" + req), std::string::npos);
    ASSERT_EQ(stored->stored.size(), 1u);
    EXPECT_EQ(stored->stored[0].area, "*NETMAIL*");

    // Names in any case, and the next free number.
    ctx->tables.area_manager_names.push_back("Robot");
    // The name in the table is "Robot", so the match ignores case, but the file gets the name as
    // the message spelled it. Number 0 is taken, so the request goes to 00000001.
    toss(netmail("robot", "%LIST\r"));
    EXPECT_EQ(fs_read(platform::join_path(ctx->settings.inbound, "00000001.dat")).substr(0, 7),
              "robot\r\n");
    // Echomail to AreaFix is not a request.
    PackedMessageSpec e = echo("Hi\r");
    e.to = "Areafix";
    toss(e);
    EXPECT_FALSE(fs().file_exists(platform::join_path(ctx->settings.inbound, "00000002.dat")));
}

TEST_F(Dispatcher, LineBreaksInTheSendersFieldsCannotAddLinesToTheRequestHead) {
    // A forged origin line after a CR LF in the name would be taken for the requester.
    PackedMessageSpec m = netmail("Areafix", "%LIST\r");
    // Each CR and each LF becomes one blank, so the pair in the name leaves two and the single LF
    // in the subject leaves one. The head keeps its four lines.
    m.from = "Joe\r\n1:1/1.0@fidonet";
    m.subject = "pw\nx";
    toss(m);
    EXPECT_EQ(fs_read(platform::join_path(ctx->settings.inbound, "00000000.dat")),
              "Areafix\r\nJoe  1:1/1.0@fidonet\r\n2:250/2.0@fidonet\r\npw x\r\n%LIST\r");
}

TEST_F(Dispatcher, MalformedDatesAreReplacedByTheTimeOfTheRun) {
    PackedMessageSpec m = echo("x\r");
    // The day has one digit and a single blank stands before the time, so this is 17 characters
    // where the fixed form has 19. The fixture's clock gives the date that replaces it.
    m.date = "1 Jan 94 00:00:00";
    toss(m);
    ASSERT_EQ(stored->stored.size(), 1u);
    EXPECT_EQ(stored->stored[0].message.header.date_text, "23 Dec 26  01:30:18");
}

TEST_F(Dispatcher, EchomailFromAStrangerIsBadMailThatCanBeTossedAgain) {
    // 2:250/9 is not among the links of TEST, though it sends from a net we know. The link itself
    // has to be listed.
    PacketBuilder p(ftn_test::header_spec(pkt::kType22, {2, 250, 9, 0}, {2, 250, 1, 0}));
    PackedMessageSpec m = echo("Hello\r");
    p.add(m);
    toss(p);
    EXPECT_TRUE(stored->stored.empty());
    const std::string file = platform::join_path(ctx->settings.badmaildir, "00000000.bkt");
    EXPECT_NE(log().find("Not an approved downlink to " + file), std::string::npos);
    // The copy equals the packet that came in, header included, so it can be tossed later without
    // any conversion.
    EXPECT_EQ(bad("00000000.bkt"), p.bytes());
    EXPECT_EQ(ctx->counters.bad_msgs, 1u);
    EXPECT_EQ(screen.row_text(19, 65, 68), "   1");
    // A second one takes the next number.
    toss(p);
    // The number in the name is the next free one, so the earlier copy is not overwritten.
    EXPECT_EQ(bad_files(), (std::vector<std::string>{"00000000.bkt", "00000001.bkt"}));
}

// Types 2.2 and 2.3 get their sub-version, 2 or 3, written into the header. For the other two
// kinds the word keeps what the packet had, which the odd value 0x4242 makes visible.
TEST_F(Dispatcher, BadMailHeaderFollowsThePacketKind) {
    struct Case {
        std::uint8_t kind;
        std::uint16_t sub_version;
    } cases[] = {{pkt::kType22, 2}, {pkt::kType23, 3}, {pkt::kType2Plus, 0x4242}, {pkt::kType20, 0x4242}};
    for (const Case& c : cases) {
        ctx->current.packet_header.fill(0);
        ftn::put_u16(ctx->current.packet_header, pkt::kSubVersion, 0x4242);
        ctx->current.packet_kind = c.kind;
        // With no packet open there is no message to copy, so the file holds just a header and the
        // two closing NULs.
        ctx->current.inbound_file = nullptr;
        write_bad_mail(*ctx, "bkt", "test");
        const std::uint32_t n = ctx->bad_mail_number;  // the number it found free
        char name[16];
        // The number is written as eight hex digits in lower case, so the tenth file after 0 is
        // 0000000a.
        std::snprintf(name, sizeof name, "%08x.bkt", unsigned(n));
        const std::string b = bad(name);
        ASSERT_EQ(b.size(), pkt::kHeaderSize + 2);
        EXPECT_EQ(ftn::get_u16({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, 16),
                  c.sub_version);
    }
}

TEST_F(Dispatcher, EachPartOfALongMessageIsAWholePacketInBadMail) {
    // The body has 22 characters, so a limit of 10 gives parts of 10, 10 and 2, each in a bad mail
    // file of its own.
    ctx->settings.breaklen = 10;
    PackedMessageSpec m = echo(std::string(10, 'a') + std::string(10, 'b') + "cc", "NOWHERE");
    toss(m);
    ASSERT_EQ(bad_files().size(), 3u);
    // The area was missing when the message first came, which sent it to bad mail. It is added
    // now, so that the second part, file 00000001, can be stored when tossed alone. For that, the
    // part needs the AREA line, names and subject of the whole message.
    add_area("NOWHERE", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
    const std::string again = bad("00000001.bkt");
    with_inbound_file(again, [&] { return read_type2_packet(*ctx); }, "again.pkt");
    ASSERT_EQ(stored->stored.size(), 1u);
    EXPECT_EQ(stored->stored[0].area, "NOWHERE");
    EXPECT_EQ(stored->stored[0].message.text, std::string(10, 'b'));
    EXPECT_EQ(stored->stored[0].message.subject, "Subject");
}

TEST_F(Dispatcher, AreasWithTheSameTagAllTakeItUnlessFindOnce) {
    // SetUp has already added a TEST area, so this makes two. The first message is stored twice
    // and the second once, since find_once ends the search at the first match: 2 and then 3 in
    // all.
    add_area("TEST", area_type::kXbbs, "", links({{2, 250, 2, 0}}));
    toss(echo("x\r"));
    EXPECT_EQ(stored->stored.size(), 2u);
    ctx->settings.flags.find_once = true;
    toss(echo("y\r"));
    EXPECT_EQ(stored->stored.size(), 3u);
}

TEST_F(Dispatcher, UnknownTagsGoToBadMailOnlyWhileInboundIsDeleted) {
    // Either flag alone is enough to prevent the copy. With no_delete the inbound file stays where
    // it is, so the message is not lost without one.
    ctx->settings.flags.no_badmail = true;
    toss(echo("x\r", "UNKNOWN"));
    ctx->settings.flags.no_badmail = false;
    ctx->settings.flags.no_delete = true;
    toss(echo("x\r", "UNKNOWN"));
    EXPECT_TRUE(bad_files().empty());
    ctx->settings.flags.no_delete = false;
    toss(echo("x\r", "UNKNOWN"));
    EXPECT_EQ(bad_files(), std::vector<std::string>{"00000000.bkt"});
    EXPECT_NE(log().find("Area doesn't exist to "), std::string::npos);
    // This flag belongs to the message in hand and not to the settings, yet it has the same
    // effect. The count stays at the one file from the step before.
    ctx->current.no_bad_copy = true;
    toss(echo("x\r", "UNKNOWN"));
    EXPECT_EQ(bad_files().size(), 1u);
}

// Neither type has a message base, but the message counts as placed: both the total and the
// counter of the area go up, and no bad mail is written.
TEST_F(Dispatcher, PassthroughIsCountedAndShownButNotStored) {
    add_area("PASS", area_type::kPassthrough, "", links({{2, 250, 2, 0}}));
    add_area("NONE9", area_type::kNoBase9, "", links({{2, 250, 2, 0}}));
    toss(echo("x\r", "PASS"));
    EXPECT_EQ(screen.row_text(6, 49, 53), "----P");
    toss(echo("x\r", "NONE9"));
    EXPECT_TRUE(stored->stored.empty());
    EXPECT_TRUE(bad_files().empty());
    EXPECT_EQ(ctx->counters.total_msgs, 2u);
    // Walks through all areas, so a count that went to TEST or netmail by mistake would fail here
    // too.
    for (AreaRecord* a = first_area(*ctx); a; a = next_area(*ctx))
        EXPECT_EQ(a->count, (a->tag == "PASS" || a->tag == "NONE9") ? 1 : 0) << a->tag;
}

// No driver is registered for Squish in this fixture. The message must then go to bad mail and
// stay out of the total, as nothing has taken it.
TEST_F(Dispatcher, AnAreaWithoutADriverDoesNotSwallowTheMessage) {
    add_area("SQ", area_type::kSquish, path("sq"), links({{2, 250, 2, 0}}));
    toss(echo("x\r", "SQ"));
    EXPECT_EQ(bad_files(), std::vector<std::string>{"00000000.bkt"});
    EXPECT_NE(log().find("No message base driver for area SQ (type 1)"), std::string::npos);
    EXPECT_EQ(ctx->counters.total_msgs, 0u);
}

TEST_F(Dispatcher, NewsAreasStoreUnderTheirAlternateNameAndTakeMailFromAnyone) {
    // The area has no link list at all, and the sender below is from a net that no area knows. The
    // news flag alone lets the message in.
    add_area("NEWS.TEST", area_type::kXbbs, "", nullptr, area_flag::kNews, "alt.test");
    PacketBuilder p(ftn_test::header_spec(pkt::kType22, {2, 999, 9, 0}, {2, 250, 1, 0}));
    toss(p.add(echo("x\r", "NEWS.TEST")));
    ASSERT_EQ(stored->stored.size(), 1u);
    // The alternate name is in place only while the driver stores the message. Afterwards the real
    // tag is back, as the steps that follow look at the same current message.
    EXPECT_EQ(stored->stored[0].message.area_tag, "alt.test");
    EXPECT_EQ(ctx->current.area_tag, "NEWS.TEST");
}

TEST_F(Dispatcher, TheLogFlagLogsEveryMessagePlaced) {
    add_area("LOGGED", area_type::kXbbs, "", links({{2, 250, 2, 0}}), area_flag::kLog);
    PackedMessageSpec m = echo("x\r", "LOGGED");
    // In the log, CR and LF each turn into a question mark, so a subject cannot produce a line
    // that looks like an entry of its own.
    m.subject = "Line\r\nForged line";
    toss(m);
    EXPECT_NE(log().find("Area:LOGGED  From:Sender  To:All  Subj:Line??Forged line"),
              std::string::npos);

    // Mail to the area manager has its password in the subject.
    find_area("*NETMAIL*")->area_flags |= area_flag::kLog;
    PackedMessageSpec fix = netmail("areafix", "%LIST\r");
    fix.subject = "sEcReTpw";
    toss(fix);
    // An empty message is logged by another path, the one that drops it, and that path has to hide
    // the subject as well.
    PackedMessageSpec empty = netmail("Areamgr", "");
    empty.subject = "sEcReTpw";
    toss(empty);
    EXPECT_NE(log().find("Area:*NETMAIL*  From:Sender  To:areafix  Subj:(not logged)"),
              std::string::npos);
    EXPECT_NE(log().find("Killing zero length message: From:Sender  To:Areamgr  Subj:(not logged)"),
              std::string::npos);
    EXPECT_EQ(log().find("sEcReTpw"), std::string::npos);
}

TEST_F(Dispatcher, NetmailForAnotherSystemIsNeverStoredHere) {
    PackedMessageSpec m = netmail("Someone", "For you\r");
    m.dest = {2, 999, 1, 0};
    // No packer is set for this first toss, so the message can go neither to a base nor onward and
    // is kept in bad mail.
    toss(m);
    EXPECT_TRUE(stored->stored.empty());
    EXPECT_NE(log().find("Netmail for another system to "), std::string::npos);

    std::vector<LinkRecord> packed;
    // The record is copied, since the dispatcher makes it up for this one message. It holds the
    // destination address and Type 2.2, with no domain or password, because no such link is
    // configured.
    ctx->pack_for_link = [&](RunContext&, const LinkRecord& l) { packed.push_back(l); };
    toss(m);
    EXPECT_TRUE(stored->stored.empty());
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].address, (FtnAddress{2, 999, 1, 0}));
    EXPECT_EQ(packed[0].link_type, link_type::kType22);
    EXPECT_TRUE(packed[0].domain.empty() && packed[0].password.empty());
    // Counts the message that was packed; the one that went to bad mail is not in the total.
    EXPECT_EQ(ctx->counters.total_msgs, 1u);
    EXPECT_EQ(bad_files().size(), 1u);  // only the copy from before the packer was there
}

// The kind of the packet decides how much of the address is compared. Point 5 at our node is ours
// in a Type 2.0 packet but not in 2+ or 2.2. A domain left empty matches, and one that is given
// must be equal apart from case.
TEST_F(Dispatcher, NetmailIsOursByTheRulesOfThePacketKind) {
    ctx->tables.own_addresses.clear();
    add_own_address({1, 250, 1, 0}, "FidoNet");
    struct Case {
        const char* what;
        std::uint8_t kind;
        FtnAddress dest;
        const char* dest_domain;
        bool ours;
    } cases[] = {
        {"2.0 ignores the point", pkt::kType20, {1, 250, 1, 5}, "", true},
        {"2+ compares it", pkt::kType2Plus, {1, 250, 1, 5}, "", false},
        {"2.2 compares it", pkt::kType22, {1, 250, 1, 5}, "", false},
        {"2.2 to the node", pkt::kType22, {1, 250, 1, 0}, "", true},
        {"domain case ignored", pkt::kType22, {1, 250, 1, 0}, "fidonet", true},
        {"other domain", pkt::kType23, {1, 250, 1, 0}, "othernet", false},
        {"other node", pkt::kType20, {1, 250, 2, 0}, "", false},
    };
    for (const Case& c : cases) {
        ctx->current.packet_kind = c.kind;
        ctx->current.packet_header.fill(0);
        ftn::put_padded(ctx->current.packet_header, pkt::kDestDomain, 8, c.dest_domain);
        // No packet is read here, so the kind, the packet header and the message header are all
        // set by hand before the question is asked.
        set_dest_address(ctx->current.header, c.dest);
        EXPECT_EQ(netmail_is_ours(*ctx), c.ours) << c.what;
    }
}

TEST_F(Dispatcher, EchomailIsForwardedToEveryLinkButItsSender) {
    ctx->tables.own_addresses.clear();
    add_own_address({1, 250, 1, 0}, "fidonet");
    add_area("FWD", area_type::kXbbs, "", links({{1, 250, 10, 0}, {1, 250, 20, 0}, {1, 100, 5, 0}}));
    add_area("NEWS", area_type::kXbbs, "", links({{1, 250, 10, 0}, {1, 250, 20, 0}}), area_flag::kNews);
    struct Packed {
        FtnAddress link, dest, orig;
    };
    std::vector<Packed> packed;
    ctx->pack_for_link = [&](RunContext& c, const LinkRecord& l) {
        // Takes the addresses at the moment of packing, because the forwarder changes them for
        // each link and restores them at the end.
        packed.push_back({l.address, dest_address(c.current.header), orig_address(c.current.header)});
    };
    auto forward_from = [&](FtnAddress sender, const char* tag) {
        packed.clear();
        ctx->current.packet_kind = pkt::kType22;
        ctx->current.packet_header = {};
        // The sender is written to the packet header, while the message itself names 1:250/10 in
        // every call. The run for 1:250/30 therefore shows that the packet's origin decides who
        // may send and who is left out.
        ftn::put_u16(ctx->current.packet_header, pkt::kOrigZone, sender.zone);
        ftn::put_u16(ctx->current.packet_header, pkt::kOrigNet, sender.net);
        ftn::put_u16(ctx->current.packet_header, pkt::kOrigNode, sender.node);
        set_orig_address(ctx->current.header, {1, 250, 10, 0});
        set_dest_address(ctx->current.header, {0, 0, 0, 0});
        ctx->current.area_tag = tag;
        ctx->current.current_area = find_area(tag);
        return forward_echomail(*ctx);
    };
    // Three links less the sender make two calls to the packer, in the order of the list. The
    // result is 1, as it tells whether the mail was accepted and not how many links got it.
    EXPECT_EQ(forward_from({1, 250, 10, 0}, "FWD"), 1);
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0].link, (FtnAddress{1, 250, 20, 0}));
    EXPECT_EQ(packed[0].dest, (FtnAddress{1, 250, 20, 0}));
    EXPECT_EQ(packed[0].orig, (FtnAddress{1, 250, 1, 0}));
    EXPECT_EQ(packed[1].link, (FtnAddress{1, 100, 5, 0}));
    // The message's own addresses are back once it is packed.
    EXPECT_EQ(orig_address(ctx->current.header), (FtnAddress{1, 250, 10, 0}));
    EXPECT_EQ(dest_address(ctx->current.header), (FtnAddress{0, 0, 0, 0}));

    // 1:250/30 is not a link of the area, so the result is 0 and no link gets the message.
    EXPECT_EQ(forward_from({1, 250, 30, 0}, "FWD"), 0);
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(forward_from({1, 250, 10, 0}, "NEWS"), 1);
    EXPECT_EQ(packed.size(), 2u);  // news areas send to every link, the sender too
}

}  // namespace
}  // namespace qir
