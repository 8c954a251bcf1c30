// The AreaFix run mode: response files become netmail in the outbound or echomail in the
// areas of their tag, and are gone afterwards.
#include <gtest/gtest.h>

#include "platform/dir_search.h"
#include "tests/test_support/export_fixture.h"
#include "tosser/bases/msg_base.h"
#include "tosser/core/journal.h"
#include "tosser/export/areafix_responses.h"

namespace qir {
namespace {

using ftn_test::read_file;
using ftn_test::u16_at;
using ftn_test::write_file;

// Each test puts response files in a "fix" directory, runs send_areafix_responses once and then
// looks at the packets, message bases, log and remaining files.
class AreafixResponses : public ftn_test::ExportTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because the lines below already use the context.
        ExportTest::SetUp();
        ctx->settings.fixpath = path("fix");
        platform::make_directories(ctx->settings.fixpath);
        // Echomail responses are stored through the driver of the area's type, so the
        // stored-message areas below need one.
        qir::install_driver(*ctx, area_type::kStoredMsg, std::make_shared<MsgBaseDriver>());
    }
    void response(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(write_file(platform::join_path(ctx->settings.fixpath, name), bytes));
    }
    // Lists bare file names without their directory. It serves both to see that responses are gone
    // and to see which messages a base received.
    std::vector<std::string> names(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : platform::find_files(dir, "*", platform::Attr::any)) out.push_back(e.name);
        return out;
    }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
};

TEST_F(AreafixResponses, ANetmailResponseIsPackedForItsFirstAddressWithTheDefaults) {
    // The lines are direction, addresses, from name, to name and subject, and the rest is text.
    // Both name lines are empty here, which brings in the defaults "QIR Response" and "SysOp".
    response("00000000.res", "OUT\r\n2:250/10.0@fidonet\r\n\r\n\r\nRe: your request\r\nDone.\r\n");
    send_areafix_responses(*ctx);

    const ftn_test::WrittenPacket p = packet_of({2, 250, 10, 0});
    ASSERT_TRUE(p.terminated);
    ASSERT_EQ(p.messages.size(), 1u);
    const ftn_test::WrittenMessage& m = p.messages[0];
    EXPECT_EQ(m.from, "QIR Response");
    EXPECT_EQ(m.to, "SysOp");
    EXPECT_EQ(m.subject, "Re: your request");
    EXPECT_EQ(m.text.substr(m.text.size() - 6), "Done.\r");
    // The CR LF line ends of the response become the bare CR of packed messages.
    EXPECT_EQ(m.text.find('\n'), std::string::npos);
    EXPECT_EQ(u16_at(m.fixed, 2), 1u);    // from our node 2:250/1
    EXPECT_EQ(u16_at(m.fixed, 4), 10u);   // to 2:250/10
    EXPECT_EQ(u16_at(m.fixed, 10), 0x010Au);
    EXPECT_EQ(m.date, std::string("23 Dec 26  01:30:18") + '\0');
    EXPECT_TRUE(names(ctx->settings.fixpath).empty());
    EXPECT_TRUE(logged("RES OUT: Re: your request\r\n")) << log();
}

TEST_F(AreafixResponses, ANetmailResponseGoesToTheFirstAddressOnceForEveryAddress) {
    // An empty direction line is handled as netmail too. The address line holds two addresses, the
    // second with a letter in front.
    response("a.res", "\r\n2:250/10.0@fidonet s2:250/11.0@fidonet\r\nArea Manager\r\nJoe\r\nYour areas\r\nList\r\n");
    send_areafix_responses(*ctx);
    const ftn_test::WrittenPacket p = packet_of({2, 250, 10, 0});
    // The number of addresses sets the number of copies, but each copy goes to the first address:
    // two messages for node 10 and none for node 11.
    ASSERT_EQ(p.messages.size(), 2u);
    for (const ftn_test::WrittenMessage& m : p.messages) {
        EXPECT_EQ(m.from, "Area Manager");
        EXPECT_EQ(m.to, "Joe");
        EXPECT_EQ(m.subject, "Your areas");
        EXPECT_EQ(u16_at(m.fixed, 4), 10u);
    }
    EXPECT_FALSE(has_packet({2, 250, 11, 0}));
}

TEST_F(AreafixResponses, AnEchomailResponseIsStoredInEveryAreaOfItsTagAndSentOnceToTheFirstsLinks) {
    ctx->current.packet_kind = ftn::pkt::kType22;  // left over from no packet: no origin test
    // The first and third tags differ only in case and both match the response; OTHER shows that
    // unrelated areas are left alone. Each area has links of its own, so a packet tells which
    // area's links were used.
    add_area("MYECHO", area_type::kStoredMsg, path("a1"), links({{2, 250, 20, 0}, {2, 250, 30, 0}}),
             area_flag::kLog);
    add_area("OTHER", area_type::kStoredMsg, path("o"), links({{2, 250, 50, 0}}));
    add_area("myecho", area_type::kStoredMsg, path("a2"), links({{2, 250, 40, 0}}));
    // The direction word is accepted in lower case, and the empty subject line turns into "Misc".
    response("1.res", "in MYECHO\r\n2:250/20.0@fidonet\r\n\r\n\r\n\r\nWelcome\r\n");
    send_areafix_responses(*ctx);

    for (ftn::FtnAddress to : {ftn::FtnAddress{2, 250, 20, 0}, ftn::FtnAddress{2, 250, 30, 0}}) {
        const ftn_test::WrittenPacket p = packet_of(to);
        ASSERT_EQ(p.messages.size(), 1u);
        // The AREA line has the spelling of the first matching area.
        EXPECT_EQ(p.messages[0].text.rfind("AREA:MYECHO\r", 0), 0u) << p.messages[0].text;
        EXPECT_NE(p.messages[0].text.find("Welcome\r"), std::string::npos);
        EXPECT_EQ(p.messages[0].text.find('\n'), std::string::npos);
        EXPECT_EQ(p.messages[0].subject, "Misc");
        EXPECT_EQ(u16_at(p.messages[0].fixed, 4), to.node);
    }
    // Node 40 is linked to the second matching area, which stores the message but sends nothing to
    // its links.
    EXPECT_FALSE(has_packet({2, 250, 40, 0}));
    EXPECT_FALSE(has_packet({2, 250, 50, 0}));
    EXPECT_EQ(names(path("a1")), std::vector<std::string>{"3.msg"});
    EXPECT_EQ(names(path("a2")), std::vector<std::string>{"3.msg"});
    // The directory was not made beforehand, so its absence shows that nothing was stored there.
    EXPECT_FALSE(platform::directory_exists(path("o")));
    EXPECT_EQ(area("MYECHO").area_flags, area_flag::kLog);  // the news treatment was for one call
    EXPECT_TRUE(logged("RES IN-MYECHO: \"Misc\"\r\n")) << log();
    EXPECT_TRUE(logged("Exported 1 msgs from MYECHO\r\n"));
    // The second area gets its summary line although no packet was written for its link.
    EXPECT_TRUE(logged("Exported 1 msgs from myecho\r\n"));
    EXPECT_FALSE(logged("from OTHER"));
}

TEST_F(AreafixResponses, FilesThatSendNothingAreDeletedAllTheSameExceptOneThatCannotBeOpened) {
    add_area("MYECHO", area_type::kStoredMsg, path("a1"), links({{2, 250, 20, 0}}));
    // One file for each way to fail: a bad address, an unknown area, no content, bare LF line
    // ends, and a file held open elsewhere.
    response("a.res", "OUT\r\nnot-an-address\r\nFrom\r\nTo\r\nSubject\r\nText\r\n");
    response("b.res", "IN NOSUCH\r\n2:250/20.0@fidonet\r\n\r\n\r\nNowhere\r\nText\r\n");
    response("c.res", "");
    response("d.res", "OUT\n2:250/10.0@fidonet\n\nText after the skipped empty line\n");
    response("held.res", "OUT\r\n2:250/10.0@fidonet\r\n\r\n\r\nHeld\r\nText\r\n");
    const std::string held = platform::join_path(ctx->settings.fixpath, "held.res");
    // The handle has to stay in scope until the run is over, or held.res could be opened and sent
    // like the others.
    auto lock = platform::share_open(held, "rb");
    ASSERT_TRUE(lock);
    send_areafix_responses(*ctx);

    EXPECT_EQ(names(ctx->settings.fixpath), std::vector<std::string>{"held.res"});
    EXPECT_TRUE(logged("No address in " + platform::join_path(ctx->settings.fixpath, "a.res")));
    EXPECT_TRUE(logged("No address in " + platform::join_path(ctx->settings.fixpath, "c.res")));
    EXPECT_TRUE(logged("RES IN-NOSUCH: \"Nowhere\""));
    EXPECT_FALSE(has_packet({2, 250, 20, 0}));
    // MYECHO exists and is linked to node 20, yet the response for the unknown tag must not end up
    // there.
    EXPECT_FALSE(platform::directory_exists(path("a1")));
    // With bare LF ends an empty line is skipped, so the text line is taken as the from name.
    const ftn_test::WrittenPacket p = packet_of({2, 250, 10, 0});
    // d.res and held.res are both addressed to node 10, so a single message means the held one was
    // not sent.
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].from, "Text after the skipped empty line");
    EXPECT_FALSE(logged("Held"));
}

TEST_F(AreafixResponses, NamesAndSubjectAreCutToTheirFields) {
    // Each line is longer than its field. Names keep 35 characters and the subject 71, which
    // leaves room for the closing null in the packed message's 36- and 72-byte fields.
    response("a.res", "OUT\r\n2:250/10.0@fidonet\r\n" + std::string(40, 'f') + "\r\n" + std::string(40, 't') +
                          "\r\n" + std::string(80, 's') + "\r\nText\r\n");
    send_areafix_responses(*ctx);
    const ftn_test::WrittenPacket p = packet_of({2, 250, 10, 0});
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].from, std::string(35, 'f'));
    EXPECT_EQ(p.messages[0].to, std::string(35, 't'));
    EXPECT_EQ(p.messages[0].subject, std::string(71, 's'));
}


// A run stopped at any write while it sends an answer, then run again: the answer goes out
// once, and nothing of it stays in the fix directory.
class AreafixResponsesStopped : public ftn_test::ExportTest {
protected:
    AreafixResponsesStopped() : ExportTest(ftn_test::Disk::memory) {}
    // Called before the first run and again after restart(), so that both runs have the same fix
    // path, packet writer, driver and open journal.
    void start_run() {
        ctx->settings.fixpath = path("fix");
        writer = &qir::install_packet_writer(*ctx);
        qir::install_driver(*ctx, area_type::kStoredMsg, std::make_shared<MsgBaseDriver>());
        // The "r+b" mode does not empty the file, so what a stopped run wrote can still be parsed
        // afterwards.
        ctx->journal.open(share_open(*ctx, path("qir.jnl"), "r+b"));
        ASSERT_TRUE(ctx->journal.is_open());
    }
    bool run() {
        try {
            // Closing the writer belongs inside the try block, since its writes can be stopped as
            // well.
            send_areafix_responses(*ctx);
            writer->close(*ctx);
            return true;
        } catch (const RunEnded&) {
            return false;
        }
    }
};

TEST_F(AreafixResponsesStopped, AnAnswerGoesOutOnceHoweverTheRunIsStopped) {
    // Each round stops the run one write later, until k is past the last write and the run ends
    // undisturbed.
    for (unsigned k = 1;; ++k) {
        SCOPED_TRACE("stopped at write " + std::to_string(k));
        // Ends the setup made by the test framework or by the previous round, so each k begins
        // with an empty disk. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        ASSERT_TRUE(fs().make_directories(path("fix")));
        ASSERT_TRUE(fs_write(path("fix/a.res"), "OUT\r\n2:250/10.0@fidonet\r\n\r\n\r\nRe: areas\r\nDone.\r\n"));
        start_run();
        faults().kill_at_write(k, 3);
        const bool finished = run();
        // Kept apart from finished: one decides whether to run again, the other whether the loop
        // is over. Both are taken before restart().
        const bool killed = faults().killed();
        restart();
        start_run();
        const std::optional<JournalState> st = parse_journal(fs_read(path("qir.jnl")));
        ASSERT_TRUE(st);
        // The half-made changes are undone before the second run; otherwise that run would add to
        // a partly written packet. The callback accepts every name it is asked about.
        ASSERT_TRUE(undo_changes(*ctx, st->unfinished, [](const std::string&) { return true; }));
        ctx->journal.discard(*ctx);
        // A finished run has already sent the answer and deleted its file, so it is not repeated.
        if (!finished) {
            ASSERT_TRUE(run());
        }
        const ftn_test::WrittenPacket p = packet_of({2, 250, 10, 0});
        EXPECT_TRUE(p.terminated);
        // No message would mean the answer was lost, and two that it was sent again after the
        // restart.
        ASSERT_EQ(p.messages.size(), 1u);
        EXPECT_EQ(p.messages[0].subject, "Re: areas");
        EXPECT_TRUE(fs().find_files(path("fix"), "*", platform::Attr::any).empty());
        if (!killed) break;
    }
}

}  // namespace
}  // namespace qir
