// Forwarding during import and the export of local messages: who gets a packet, how the
// message is addressed, junk stripping, date repair, the dupe record and the scan's lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/stored_message_format.h"
#include "tests/test_support/export_fixture.h"
#include "tosser/areas/dupe.h"
#include "tosser/core/status_screen.h"
#include "tosser/export/export_scan.h"
#include "tosser/export/forward.h"

namespace {

using ftn::FtnAddress;
using ftn_test::u16_at;
using ftn_test::WrittenPacket;
namespace lt = qir::link_type;
namespace pkt = ftn::pkt;

class Forwarding : public ftn_test::ExportTest {};

TEST_F(Forwarding, NetmailIsOursOrPackedForItsDestinationByPacketKind) {
    // Drops the addresses the fixture set up, which leaves 1:250/1.0 as the sole address that can
    // count as ours.
    ctx->tables.own_addresses.clear();
    add_own_address({1, 250, 1, 0}, "FidoNet");
    add_area("*NETMAIL*", qir::area_type::kXbbs);
    // One netmail arriving in a packet of the given kind. dest_domain is the domain given with the
    // packet, empty where it has none, and ours tells whether the message stays here.
    struct Case {
        const char* name;
        std::uint8_t kind;
        FtnAddress dest;
        std::string dest_domain;
        bool ours;
    };
    // The first three rows send the same destination, 1:250/1.5, through different packet kinds.
    // Compared with our 1:250/1.0 it matches under Type 2.0, where the point is left out, and
    // fails under 2.2 and 2+.
    const std::vector<Case> cases = {
        {"Type 2.0 does not compare the point", pkt::kType20, {1, 250, 1, 5}, "", true},
        {"Type 2.2 compares the point", pkt::kType22, {1, 250, 1, 5}, "", false},
        {"Type 2+ compares the point", pkt::kType2Plus, {1, 250, 1, 5}, "", false},
        {"Type 2.3 to our node", pkt::kType23, {1, 250, 1, 0}, "", true},
        {"our domain, case ignored", pkt::kType22, {1, 250, 1, 0}, "fidonet", true},
        {"another domain", pkt::kType22, {1, 250, 1, 0}, "othernet", false},
        {"another node", pkt::kType20, {1, 250, 2, 0}, "", false},
    };
    for (const Case& c : cases) {
        // Several cases share a destination, so a packet left from an earlier one would satisfy or
        // spoil the has_packet check.
        std::remove(packet_path(c.dest).c_str());
        message("*NETMAIL*", "\x01INTL 1:250/1 1:250/9\rHello\r", {1, 250, 9, 0}, c.dest);
        ctx->current.current_area = &area("*NETMAIL*");
        arrived_in(c.kind, {1, 250, 9, 0}, {1, 250, 1, 0}, c.dest_domain);
        const std::uint32_t total = ctx->counters.total_msgs;
        EXPECT_EQ(qir::forward_netmail(*ctx), c.ours ? qir::netmail_route::kOurs : qir::netmail_route::kPacked)
            << c.name;
        // Netmail for us leaves the counter alone; a packed message raises it by one.
        EXPECT_EQ(ctx->counters.total_msgs, total + (c.ours ? 0 : 1)) << c.name;
        ASSERT_EQ(has_packet(c.dest), !c.ours) << c.name;
        if (c.ours) continue;
        const WrittenPacket p = packet_of(c.dest);
        ASSERT_EQ(p.messages.size(), 1u) << c.name;
        // Packed as Type 2.2 for the destination itself, the message's addresses unchanged.
        EXPECT_EQ(u16_at(p.header, pkt::kSubVersion), 2) << c.name;
        EXPECT_EQ(u16_at(p.header, pkt::kDestPoint), c.dest.point) << c.name;
        EXPECT_EQ(u16_at(p.messages[0].fixed, pkt::kMsgOrigNode), 9) << c.name;
        EXPECT_EQ(u16_at(p.messages[0].fixed, pkt::kMsgDestNode), c.dest.node) << c.name;
        // The text passes through unchanged, including the INTL line that already stands in it.
        EXPECT_EQ(p.messages[0].text, "\x01INTL 1:250/1 1:250/9\rHello\r") << c.name;
    }
}

TEST_F(Forwarding, EchomailGoesToEveryLinkButItsOriginAndOnlyFromALink) {
    // The order matters: the packed lists in the cases below refer to these links by index.
    const std::vector<FtnAddress> area_links = {{1, 250, 10, 0}, {1, 250, 20, 0}, {1, 100, 5, 0}};
    add_area("ECHO", qir::area_type::kXbbs, "", links(area_links));
    add_area("NEWS", qir::area_type::kXbbs, "", links(area_links), qir::area_flag::kNews);
    add_area("QWK", qir::area_type::kXbbs, "", links(area_links), qir::area_flag::kQwk);
    // A passthrough area has no base to hold the message for a later export, so its copies must go
    // out at once despite the QWK flag.
    add_area("QWK.PASS", qir::area_type::kPassthrough, "", links(area_links), qir::area_flag::kQwk);
    ctx->settings.flags.qwknotscanned = true;
    // One echomail message from origin. result is the return value of forward_echomail, and packed
    // says for each link whether a packet must exist.
    struct Case {
        const char* tag;
        FtnAddress origin;
        int result;
        std::vector<bool> packed;  // per link of the area
        bool internotscanned = false;
    };
    // In the first row the origin is link 0, so links 1 and 2 get copies. In the second, 1:250/30
    // is no link of the area, so the result is 0 and nothing is packed.
    const std::vector<Case> cases = {
        {"ECHO", {1, 250, 10, 0}, 1, {false, true, true}},
        {"ECHO", {1, 250, 30, 0}, 0, {false, false, false}},
        {"ECHO", {1, 250, 10, 1}, 0, {false, false, false}},  // a point of the link is not it
        {"NEWS", {1, 250, 10, 0}, 1, {true, true, true}},     // news areas skip no link
        // Kept unsent by its base, a QWK message or a news article goes to the links with
        // the next export.
        {"QWK", {1, 250, 10, 0}, 1, {false, false, false}},
        {"QWK.PASS", {1, 250, 10, 0}, 1, {true, true, true}},
        {"NEWS", {1, 250, 10, 0}, 1, {false, false, false}, true},
    };
    for (const Case& c : cases) {
        // Set in each round, since the last case alone turns it on.
        ctx->settings.flags.internotscanned = c.internotscanned;
        for (const FtnAddress& a : area_links) std::remove(packet_path(a).c_str());
        message(c.tag, "Hi\r", c.origin);
        ctx->current.current_area = &area(c.tag);
        arrived_in(pkt::kType2Plus, c.origin);
        EXPECT_EQ(qir::forward_echomail(*ctx), c.result) << c.tag;
        // The packets are closed before the files are looked for and before the next round removes
        // them.
        writer->close(*ctx);
        for (std::size_t i = 0; i < area_links.size(); ++i)
            EXPECT_EQ(has_packet(area_links[i]), c.packed[i]) << c.tag << " link " << i;
    }
    // The area's own count is the dispatcher's; the forwarder counts the packed copies.
    EXPECT_EQ(area("ECHO").count, 0);
    // Counts copies, not messages: 2 from the first ECHO case, 3 from the first NEWS case and 3
    // from QWK.PASS.
    EXPECT_EQ(ctx->counters.total_msgs, 8u);
}

// Drives the export side without a real message base: a test either calls export_message itself or
// installs ListDriver and lets export_scan call it.
class Export : public ftn_test::ExportTest {
protected:
    // A driver that hands every message of `messages` to export_message.
    struct ListDriver : qir::BaseDriver {
        std::vector<std::string> messages;
        // Puts one message with the given text into the context. Each test supplies it, as the
        // driver cannot reach the fixture's message().
        std::function<void(qir::RunContext&, const std::string&)> fill;
        void import_message(qir::RunContext&) override {}
        void export_area(qir::RunContext& ctx, qir::AreaRecord& area, const qir::ExportMessage& pack) override {
            for (const std::string& text : messages) {
                // The message must be in the context before pack is called, because pack is handed
                // just the context and the area.
                fill(ctx, text);
                pack(ctx, area);
            }
            qir::window_print(ctx, 0, "\n\r");  // as a driver ends the "Scanning" line
        }
    };
};

TEST_F(Export, EchomailIsStrippedOfJunkDatedAndAddressedToEachLink) {
    const FtnAddress a{2, 250, 10, 0}, b{2, 250, 20, 0};
    add_area("ECHO", qir::area_type::kXbbs, "", links({a, b}));
    // The first flag keeps junk characters and the second concerns private messages. body and
    // dest_node_a are the results expected for them.
    struct Case {
        const char* name;
        bool no_strip_junk, pvtechoasnet, is_private;
        std::string date;
        std::string body;           // what the packed text has before its SEEN-BY lines
        std::uint16_t dest_node_a;  // destination node of the copy for a
    };
    const std::vector<Case> cases = {
        {"junk stripped", false, false, false, "01 Jan 94  00:00:00", "ABC\r", 10},
        {"junk kept", true, false, false, "01 Jan 94  00:00:00", "A\x8D" "B\nC\r", 10},
        {"private without pvtechoasnet", false, false, true, "01 Jan 94  00:00:00", "ABC\r", 10},
        {"private with pvtechoasnet", false, true, true, "01 Jan 94  00:00:00", "ABC\r", 99},
        {"public with pvtechoasnet", false, true, false, "01 Jan 94  00:00:00", "ABC\r", 10},
        {"malformed date", false, false, false, "Mon, 5 Dec", "ABC\r", 10},
    };
    for (const Case& c : cases) {
        // The cases reuse both links, and the checks below expect exactly one message in each
        // packet.
        std::remove(packet_path(a).c_str());
        std::remove(packet_path(b).c_str());
        ctx->settings.flags.no_strip_junk = c.no_strip_junk;
        ctx->settings.flags.pvtechoasnet = c.pvtechoasnet;
        // The literal is split because a hex escape takes in every hex digit that follows, and B
        // is one. Stripping removes the 0x8D and the line feed, which turns the text into "ABC\r".
        message("", "A\x8D" "B\nC\r", {2, 250, 1, 0}, {2, 250, 99, 0});
        // Date and attributes are set after message(), so that they replace what it put in the
        // header.
        ctx->current.header.date_text = c.date;
        ctx->current.header.attributes = c.is_private ? ftn::stored_msg::kAttrPrivate : 0;
        qir::export_message(*ctx, area("ECHO"));
        const WrittenPacket pa = packet_of(a), pb = packet_of(b);
        ASSERT_EQ(pa.messages.size(), 1u) << c.name;
        ASSERT_EQ(pb.messages.size(), 1u) << c.name;
        // The control lines are made during export: SEEN-BY lists our node 1 and both links, 10
        // and 20, while PATH has our node alone.
        EXPECT_EQ(pa.messages[0].text, "AREA:ECHO\r" + c.body + "SEEN-BY: 250/1 10 20\r\x01PATH: 250/1\r")
            << c.name;
        EXPECT_EQ(u16_at(pa.messages[0].fixed, pkt::kMsgDestNode), c.dest_node_a) << c.name;
        // A copy normally carries its link's node, 10 or 20. A private message with pvtechoasnet
        // set keeps its own destination, 99, in both copies.
        EXPECT_EQ(u16_at(pb.messages[0].fixed, pkt::kMsgDestNode), c.dest_node_a == 99 ? 99 : 20) << c.name;
        // Only the malformed date starts with M. It is replaced by the current time of the test
        // clock; a well-formed date is passed on as it is.
        const std::string date = c.date[0] == 'M' ? "23 Dec 26  01:30:18" : c.date;
        EXPECT_EQ(pa.messages[0].date, date + std::string(1, '\0')) << c.name;
        // Stripping shortens the text, so the stored length has to be brought into line with it.
        EXPECT_EQ(ctx->current.header.text_length, ctx->current.text.size()) << c.name;
        EXPECT_EQ(ctx->current.area_tag, "ECHO") << c.name;
    }
    // The area counts messages, not copies: one for each case, although two packets were written
    // each time.
    EXPECT_EQ(area("ECHO").count, cases.size());
}

TEST_F(Export, NetmailGoesToItsOwnDestinationWithTheLinksTypeAndNoLinksMeansNothing) {
    const FtnAddress link_address{2, 250, 10, 0}, dest{2, 251, 7, 0};
    // Link and destination differ in net and node, so the checks can tell which of the two each
    // packet field was taken from.
    const qir::LinkRecord& plus = link(link_address, lt::kType2Plus, "fidonet", "PW");
    qir::LinkList list = {&plus};
    add_area("*NETMAIL*", qir::area_type::kXbbs, "", ctx->tables.areas.keep_link_list(list));
    add_area("QUIET", qir::area_type::kXbbs);

    message("*NETMAIL*", "Hello\r", {2, 250, 1, 0}, dest);
    qir::export_message(*ctx, area("*NETMAIL*"));
    // The link lends its packet type but is not the receiver; the packet goes to the message's own
    // destination.
    EXPECT_FALSE(has_packet(link_address));
    const WrittenPacket p = packet_of(dest);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(u16_at(p.header, pkt::kCapability), 0x0003);                  // Type 2+, the link's kind
    EXPECT_EQ(p.header.substr(pkt::kPassword, 2), std::string(2, '\0'));  // not the link's password
    EXPECT_EQ(p.messages[0].text, "Hello\r");
    EXPECT_EQ(u16_at(p.messages[0].fixed, pkt::kMsgDestNet), 251);

    message("", "Hi\r");
    qir::export_message(*ctx, area("QUIET"));
    // Without links the message raises neither the area's count nor the total, which stays at 1
    // from the netmail.
    EXPECT_EQ(area("QUIET").count, 0);
    EXPECT_EQ(area("*NETMAIL*").count, 1);
    EXPECT_EQ(ctx->counters.total_msgs, 1u);
}

TEST_F(Export, ExportedMessagesAreRecordedInTheirAreasDupeFile) {
    add_area("ECHO", qir::area_type::kXbbs, "", links({{2, 250, 10, 0}}));
    add_dupe_area("ECHO", 100, path("echo.dup"));
    // The previous message named another area; the key must still go to ECHO's file.
    message("OTHER", "\x01MSGID: 2:250/1 1234\rHi\r");
    qir::export_message(*ctx, area("ECHO"));
    // Closes the dupe file so that its records are on disk when the test reads it.
    ctx->open_dupe.close(*ctx);
    EXPECT_FALSE(ftn_test::read_file(path("echo.dup")).empty());
    // The same message again is a dupe of the first: it is still sent (export does not drop).
    message("ECHO", "\x01MSGID: 2:250/1 1234\rHi\r");
    // The result 1 means the key is already known, and the export above is what recorded it.
    EXPECT_EQ(qir::check_dupe(*ctx, nullptr), 1);
    message("ECHO", "\x01MSGID: 2:250/1 1234\rHi\r");
    qir::export_message(*ctx, area("ECHO"));
    // Both copies are in the packet, so the repeated key did not hold back the second one.
    EXPECT_EQ(packet_of({2, 250, 10, 0}).messages.size(), 2u);
}

TEST_F(Export, ScanRunsEachAreasDriverAndLogsTheSummary) {
    // All five areas share this link, so their messages gather in one packet whose order shows the
    // order of the scan.
    const FtnAddress to{2, 250, 10, 0};
    add_area("FIRST", qir::area_type::kStoredMsg, path("first"), links({to}), qir::area_flag::kLog);
    add_area("SECOND", qir::area_type::kHudson, "", links({to}), qir::area_flag::kLog);
    add_area("THIRD", qir::area_type::kJam, path("third"), links({to}));
    add_area("PASS", qir::area_type::kPassthrough, "", links({to}));
    add_area("NONE", qir::area_type::kNoBase9, "", links({to}));
    auto msgs = std::make_shared<ListDriver>();
    // FIRST yields two messages, SECOND none and THIRD one. PASS and NONE get no driver in this
    // test.
    msgs->messages = {"one\r", "two\r"};
    // The empty tag makes sure that the area names in the packet come from the export and not from
    // the message.
    msgs->fill = [this](qir::RunContext&, const std::string& text) { message("", text); };
    qir::install_driver(*ctx, qir::area_type::kStoredMsg, msgs);
    auto hudson = std::make_shared<ListDriver>();
    hudson->fill = msgs->fill;
    qir::install_driver(*ctx, qir::area_type::kHudson, hudson);
    auto jam = std::make_shared<ListDriver>();
    jam->messages = {"three\r"};
    jam->fill = msgs->fill;
    qir::install_driver(*ctx, qir::area_type::kJam, jam);
    // A value left over from before: the scan has to start its count again, or the total would be
    // 10 instead of 3.
    ctx->counters.total_msgs = 7;

    qir::export_scan(*ctx);

    EXPECT_EQ(ctx->counters.total_msgs, 3u);
    const WrittenPacket p = packet_of(to);
    ASSERT_EQ(p.messages.size(), 3u);
    // Areas run in table order and messages in driver order, so index 1 is the second message of
    // FIRST.
    EXPECT_EQ(p.messages[1].text.substr(0, 15), "AREA:FIRST\rtwo\r");
    const std::string log = this->log();
    EXPECT_NE(log.find("Scanning FIRST " + path("first")), std::string::npos) << log;
    // The log flag gives SECOND its scanning line even though the area has no messages.
    EXPECT_NE(log.find("Scanning SECOND 0"), std::string::npos) << log;
    // The message lines only for the area with the log flag; the summary for every area.
    const std::string from = "From:Sender  To:All  Subj:Subject";
    const std::size_t first = log.find(from), second = log.find(from, first + 1);
    EXPECT_LT(log.find("Type 2.2: To:2:250/10.0@fidonet"), first) << log;  // after the packet's line
    ASSERT_NE(second, std::string::npos) << log;
    // Two matches belong to FIRST. A third would come from THIRD, whose message is sent but not
    // listed, as the area lacks the log flag.
    EXPECT_EQ(log.find(from, second + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Exported 2 msgs from FIRST"), std::string::npos) << log;
    EXPECT_NE(log.find("Exported 1 msgs from THIRD"), std::string::npos) << log;
    EXPECT_EQ(log.find("Scanning THIRD"), std::string::npos) << log;
    // An area that exported nothing gets no summary line.
    EXPECT_EQ(log.find("Exported 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("msgs from SECOND"), std::string::npos) << log;
    EXPECT_EQ(log.find("Scanning PASS"), std::string::npos) << log;  // no log flag

    // Areas without a driver still get a line of their own in the log window.
    std::vector<std::string> rows;
    // Reads just the log window's columns, so the frame's walls do not get in front of the text.
    for (int row = qir::screen_layout::kLogTop; row <= qir::screen_layout::kLogBottom; ++row)
        rows.push_back(screen.row_text(row, qir::screen_layout::kLogLeft, qir::screen_layout::kLogRight));
    // Matches at the start of a row, so a scanning line appended to the one before it would not be
    // found.
    const auto shown = [&](const std::string& start) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(shown("Scanning THIRD                ")) << ::testing::PrintToString(rows);
    EXPECT_TRUE(shown("Scanning PASS                 ")) << ::testing::PrintToString(rows);
    EXPECT_TRUE(shown("Scanning NONE                 ")) << ::testing::PrintToString(rows);
}

}  // namespace
