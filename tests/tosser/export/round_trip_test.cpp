// A packet that the writer makes for a link is read back, message for message, by the
// Type 2 reader of a tosser running at that link.
#include <gtest/gtest.h>

#include "tests/test_support/export_fixture.h"
#include "tosser/import/type2_reader.h"

namespace {

using ftn::FtnAddress;
namespace lt = qir::link_type;

// The parameter is the link type, so the same three messages travel through the writer and back
// through the reader once for each value listed at the end of the file.
class RoundTrip : public ftn_test::ExportTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(RoundTrip, TheLinksReaderGetsBackWhatWasPacked) {
    const std::uint8_t type = GetParam();
    const FtnAddress us{2, 250, 1, 0}, them{2, 250, 10, 0};
    const qir::LinkRecord& l = link(them, type, "fidonet", "PW");
    qir::LinkList list = {&l};
    add_area("ECHO", qir::area_type::kXbbs, "", ctx->tables.areas.keep_link_list(list));

    struct Sent {
        std::string tag, text, subject;
        FtnAddress dest;
    };
    std::string long_text;
    for (int i = 0; i < 150; ++i) long_text += "Line " + std::to_string(i) + " of a long message.\r";
    const std::vector<Sent> sent = {
        {"ECHO", "\x01MSGID: 2:250/1 1\rFirst\r", "One", them},
        {"*NETMAIL*", "\x01INTL 2:250/10 2:250/1\rPrivate word\r", "Two", them},
        {"ECHO", long_text, "Three", them},
    };
    // All three messages go into the one packet of this link, in the order of the list, and the
    // checks below rely on that order coming back.
    for (const Sent& s : sent) {
        message(s.tag, s.text, us, s.dest);
        ctx->current.subject = s.subject;
        ctx->current.header.attributes = 0x0100;
        // ECHO stays the current area for the netmail too, so the current area alone cannot be
        // what decides that a text gets no AREA, SEEN-BY or PATH line.
        ctx->current.current_area = &area("ECHO");
        ctx->pack_for_link(*ctx, l);
    }
    // The packet is closed before its bytes are read, so the copy taken here is the finished file.
    writer->close(*ctx);
    const std::string bytes = ftn_test::read_file(packet_path(them));

    // The tosser at the link: its own address is the link, we are its uplink.
    const qir::Settings settings = ctx->settings;
    // A fresh context stands in for the other system, so no area, link or writer of ours can help
    // the reader. The settings had to be copied first, because this assignment destroys the
    // context that held them.
    ctx = std::make_unique<qir::RunContext>(screen, clock);
    ctx->settings = settings;
    // Room for a whole part of ours with the SEEN-BY and PATH lines it gained.
    ctx->settings.breaklen = 8000;
    ctx->tables.own_addresses.clear();
    add_own_address(them, "fidonet");
    // Our address has to be a link of ECHO here, or the reader would treat the echomail as coming
    // from a stranger.
    add_area("ECHO", qir::area_type::kXbbs, "", links({us}));
    add_area("*NETMAIL*", qir::area_type::kXbbs);
    ftn_test::RecordingDriver& stored = record(qir::area_type::kXbbs);
    EXPECT_EQ(with_inbound_file(bytes, [&] { return qir::read_type2_packet(*ctx); }),
              qir::packet_result::kRead);

    const std::size_t breaklen = settings.breaklen;
    // Rounds up, so a last part shorter than breaklen counts too. The text has 10 * 26 + 90 * 27 +
    // 50 * 28 = 4090 characters, which a breaklen of 4000 cuts into 4000 and 90.
    const std::size_t long_parts = (long_text.size() + breaklen - 1) / breaklen;
    ASSERT_EQ(stored.stored.size(), 2 + long_parts) << log();
    const std::string seen_by = "SEEN-BY: 250/1 10\r", our_path = "\x01PATH: 250/1\r";
    for (std::size_t i = 0; i < stored.stored.size(); ++i) {
        // Everything stored from index 2 on is a part of the third message, so the index into the
        // sent list stops there.
        const Sent& s = sent[std::min<std::size_t>(i, 2)];
        const qir::CurrentMessage& m = stored.stored[i].message;
        EXPECT_EQ(stored.stored[i].area, s.tag) << i;
        EXPECT_EQ(m.from_name, "Sender") << i;
        EXPECT_EQ(m.to_name, "All") << i;
        EXPECT_EQ(m.subject, s.subject) << i;
        EXPECT_EQ(m.header.date_text, "01 Jan 94  00:00:00") << i;
        EXPECT_EQ(m.header.attributes, 0x0100) << i;
        EXPECT_EQ(qir::orig_address(m.header), us) << i;
        EXPECT_EQ(qir::dest_address(m.header), them) << i;
        if (s.tag == "*NETMAIL*") {
            EXPECT_EQ(m.text, s.text);
        } else if (i < 2) {
            EXPECT_EQ(m.text, s.text + seen_by + our_path);
        } else {
            const std::string part = long_text.substr((i - 2) * breaklen, breaklen);
            // A part cut in the middle of a line gets a CR of its own, so that SEEN-BY starts a
            // new line. A part that already ends with one gets no second.
            const std::string end = part.back() == '\r' ? "" : "\r";
            EXPECT_EQ(m.text, part + end + seen_by + our_path) << "part " << i - 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType2Variant, RoundTrip,
                         ::testing::Values(lt::kType20, lt::kType22, lt::kType2Plus, lt::kType23),
                         [](const ::testing::TestParamInfo<std::uint8_t>& p) {
                             // The names must differ from each other for gtest. The default branch
                             // may stand for Type 2.3 only as long as the list above holds no
                             // further type.
                             switch (p.param) {
                                 case lt::kType20: return std::string("Type20");
                                 case lt::kType22: return std::string("Type22");
                                 case lt::kType2Plus: return std::string("Type2Plus");
                                 default: return std::string("Type23");
                             }
                         });

}  // namespace
