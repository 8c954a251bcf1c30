// The packet writer: one open packet at a time, appending to packets of an earlier run,
// the password of a new packet, locked packets, a disk that refuses a write, the end of a
// run, the kind writers plugged in per link type, and what it holds in memory: written in
// blocks, the same packet as written message by message, and on the disk before the
// journal says a message is done.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "tests/test_support/export_fixture.h"
#include "tosser/core/held_writes.h"

namespace {

using ftn::FtnAddress;
using ftn_test::u16_at;
using ftn_test::WrittenPacket;
namespace lt = qir::link_type;
namespace pkt = ftn::pkt;

class PacketWriter : public ftn_test::ExportTest {};

TEST_F(PacketWriter, NewPacketTakesThePasswordOfTheConfiguredLinkRecord) {
    struct Case {
        const char* name;
        std::string configured_domain, asked_domain;
        bool passworded;
    };
    for (const Case& c : std::vector<Case>{{"same domain, any case", "FidoNet", "fidonet", true},
                                            {"other domain", "othernet", "fidonet", false},
                                            {"asked without a domain", "fidonet", "", true}}) {
        const FtnAddress to{2, 250, 20, 0};
        ctx->tables.links.clear();
        link(to, lt::kType20, c.configured_domain, "PW");
        qir::LinkRecord asked;
        asked.address = to;
        asked.link_type = lt::kType20;
        asked.domain = c.asked_domain;
        std::remove(packet_path(to).c_str());
        writer->open_packet(*ctx, asked);
        EXPECT_EQ(writer->current_link().password, c.passworded ? "PW" : "") << c.name;
        const WrittenPacket p = packet_of(to);
        EXPECT_EQ(p.header.substr(pkt::kPassword, 3), c.passworded ? std::string("PW\0", 3) : std::string(3, '\0'))
            << c.name;
    }
}

TEST_F(PacketWriter, TwoMessagesShareOnePacketAndALaterRunAppendsToIt) {
    const FtnAddress to{2, 250, 10, 0};
    add_area("TEST", qir::area_type::kXbbs, "", links({to}), qir::area_flag::kLog);
    ctx->current.current_area = &area("TEST");
    for (const char* body : {"one\r", "two\r"}) {
        message("TEST", body);
        ctx->pack_for_link(*ctx, *area("TEST").links->front());
    }
    const std::string first_run = ftn_test::read_file(packet_path(to));
    WrittenPacket p = packet_of(to);
    ASSERT_EQ(p.messages.size(), 2u);
    EXPECT_TRUE(p.terminated);

    // The next run: a writer of its own, the packet already on disk.
    writer = &qir::install_packet_writer(*ctx);
    message("TEST", "three\r");
    ctx->pack_for_link(*ctx, *area("TEST").links->front());
    writer->close(*ctx);
    const std::string second_run = ftn_test::read_file(packet_path(to));
    p = ftn_test::parse_written_packet(second_run);
    ASSERT_EQ(p.messages.size(), 3u);
    EXPECT_EQ(second_run.compare(0, first_run.size() - 2, first_run, 0, first_run.size() - 2), 0);
    EXPECT_EQ(p.messages[2].text.substr(0, 16), "AREA:TEST\rthree\r");

    const std::string log = this->log();
    const std::string created = "Creating packet " + packet_path(to);
    EXPECT_NE(log.find(created), std::string::npos);
    EXPECT_EQ(log.find(created, log.find(created) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Type 2.2: To:2:250/10.0@fidonet From:2:250/1.0@fidonet"), std::string::npos) << log;
}

TEST_F(PacketWriter, OneOpenPacketPerLinkAndPacketKind) {
    const FtnAddress a{2, 250, 10, 0}, b{2, 250, 20, 0};
    add_area("TEST", qir::area_type::kXbbs, "", links({a, b}));
    ctx->current.current_area = &area("TEST");
    message("TEST", "hi\r");
    const qir::LinkRecord& plus = link(a, lt::kType2Plus);
    for (const qir::LinkRecord* l : {area("TEST").links->front(), area("TEST").links->back(), &plus,
                                     area("TEST").links->front()})
        ctx->pack_for_link(*ctx, *l);
    // a as Type 2.2 and as Type 2+ share the file name: three messages in one packet.
    EXPECT_EQ(packet_of(a).messages.size(), 3u);
    EXPECT_EQ(packet_of(b).messages.size(), 1u);
}

TEST_F(PacketWriter, APacketThatStaysLockedIsNeverTruncatedAndEndsTheRun) {
    const FtnAddress to{2, 250, 10, 0};
    add_area("TEST", qir::area_type::kXbbs, "", links({to}));
    ctx->current.current_area = &area("TEST");
    message("TEST", "one\r");
    ctx->pack_for_link(*ctx, *area("TEST").links->front());
    writer->close(*ctx);
    const std::string before = ftn_test::read_file(packet_path(to));
    ctx->settings.shareretries = 3;

    auto holder = platform::share_open(packet_path(to), "r+b");
    ASSERT_TRUE(holder);
    message("TEST", "two\r");
    try {
        ctx->pack_for_link(*ctx, *area("TEST").links->front());
        ADD_FAILURE() << "the run went on";
    } catch (const qir::RunEnded&) {
    }
    holder.reset();
    EXPECT_EQ(ftn_test::read_file(packet_path(to)), before);
    const std::string log = this->log();
    EXPECT_NE(log.find("Unable to open/create " + packet_path(to) + "=5"), std::string::npos) << log;
    EXPECT_NE(log.find("Ending-Ick!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Creating packet"), log.rfind("Creating packet")) << log;
}

TEST_F(PacketWriter, AWriteTheDiskRefusesLeavesThePacketWholeAndEndsTheRun) {
    const FtnAddress to{2, 250, 10, 0};
    add_area("TEST", qir::area_type::kXbbs, "", links({to}));
    ctx->current.current_area = &area("TEST");
    message("TEST", "one\r");
    ctx->pack_for_link(*ctx, *area("TEST").links->front());
    writer->close(*ctx);
    const std::string before = ftn_test::read_file(packet_path(to));

    // A file size limit a little above the packet stands in for a full disk.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = before.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    message("TEST", std::string(3000, 'x'));
    bool ended = false;
    try {
        ctx->pack_for_link(*ctx, *area("TEST").links->front());
    } catch (const qir::RunEnded&) {
        ended = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(ended);
    EXPECT_EQ(ftn_test::read_file(packet_path(to)), before);
    EXPECT_NE(log().find("Unable to write " + packet_path(to)), std::string::npos) << log();
}

TEST_F(PacketWriter, EndRunClosesTheOpenPacketWithItsTerminator) {
    const FtnAddress to{2, 250, 10, 0};
    add_area("TEST", qir::area_type::kXbbs, "", links({to}));
    ctx->current.current_area = &area("TEST");
    message("TEST", "one\r");
    ctx->pack_for_link(*ctx, *area("TEST").links->front());
    EXPECT_TRUE(writer->is_open());
    EXPECT_NE(end_run(), -1);
    EXPECT_FALSE(writer->is_open());
    // Closed: another program can take it at once, and it parses whole.
    EXPECT_TRUE(platform::share_open(packet_path(to), "r+b"));
    EXPECT_TRUE(ftn_test::parse_written_packet(ftn_test::read_file(packet_path(to))).terminated);
}

TEST_F(PacketWriter, ZoneZeroLinkIsWrittenAsZoneOne) {
    add_own_address({1, 250, 1, 0}, "fidonet");
    qir::LinkRecord l;
    l.address = {0, 250, 30, 0};
    message("*NETMAIL*", "x\r", {2, 250, 1, 0}, {0, 250, 30, 0});
    ctx->pack_for_link(*ctx, l);
    const WrittenPacket p = packet_of({1, 250, 30, 0});
    EXPECT_EQ(u16_at(p.header, pkt::kDestZone), 1);
    EXPECT_EQ(p.messages.size(), 1u);
}

TEST_F(PacketWriter, APluggedInKindWriterGivesEachNewPacketItsHeaderOnceAndWritesEveryMessage) {
    // A kind of packet of the test's own: the link's password in angle brackets as its
    // header, every message in square brackets, and one NUL at the end that each message
    // writes over.
    const qir::KindWriter toy{
        [](qir::RunContext& c, qir::PacketWriter& w) {
            w.write_at_end(c, "<" + w.current_link().password + ">" + std::string(1, '\0'), 0);
        },
        [](qir::RunContext& c, qir::PacketWriter& w, const qir::AreaRecord* a) {
            w.write_at_end(c, "[" + a->tag + ":" + c.current.text + "]" + std::string(1, '\0'), 1);
        }};
    qir::KindWriter headless = toy;
    headless.write_header = nullptr;
    struct Case {
        std::uint8_t type;
        const qir::KindWriter& kind;
        std::string header;
    };
    add_area("TOY", qir::area_type::kXbbs);
    // A kind without a header (as a news batch is) starts its packet with the first message.
    for (const Case& c : std::vector<Case>{{lt::kType3, toy, "<PW>"}, {lt::kNews, headless, ""}}) {
        SCOPED_TRACE("link type " + std::to_string(c.type));
        const FtnAddress to{2, 250, std::uint16_t(60 + c.type), 0};
        const qir::LinkRecord& l = link(to, c.type, "fidonet", "PW");
        ctx->current.current_area = &area("TOY");
        writer->set_kind_writer(c.type, c.kind);
        EXPECT_TRUE(writer->has_writer(c.type));
        for (const char* text : {"one", "two"}) {
            message("TOY", text);
            ctx->pack_for_link(*ctx, l);
        }
        // The next run: a writer of its own, the packet already on disk.
        writer->close(*ctx);
        writer = &qir::install_packet_writer(*ctx);
        writer->set_kind_writer(c.type, c.kind);
        message("TOY", "three");
        ctx->pack_for_link(*ctx, l);
        writer->close(*ctx);
        EXPECT_EQ(ftn_test::read_file(packet_path(to, c.type)),
                  c.header + "[TOY:one][TOY:two][TOY:three]" + std::string(1, '\0'));
    }
}

TEST_F(PacketWriter, LinksWithoutAWriterYetAreLoggedAndGetNoPacket) {
    writer->set_kind_writer(lt::kType3, {});
    writer->set_kind_writer(lt::kNews, {});
    for (std::uint8_t type : {lt::kType3, lt::kNews}) {
        const FtnAddress to{2, 250, std::uint16_t(40 + type), 0};
        message("*NETMAIL*", "x\r", {2, 250, 1, 0}, to);
        ctx->pack_for_link(*ctx, link(to, type));
        EXPECT_FALSE(has_packet(to, type));
    }
    EXPECT_NE(log().find("No packet writer for FTN 3 links yet: message to 2:250/43.0 not sent"),
              std::string::npos)
        << log();
}

// Files in memory, so that a run can be stopped at any write and started again.
class HeldPackets : public ftn_test::ExportTest {
protected:
    HeldPackets() : ExportTest(ftn_test::Disk::memory) {}

    static constexpr FtnAddress kFirst{2, 250, 10, 0}, kSecond{2, 250, 20, 0};

    // A fresh run: the area with its links, and (unless none) the journal open.
    void start(bool journal = true) {
        const std::vector<FtnAddress> both = {kFirst, kSecond};
        add_area("ECHO", qir::area_type::kXbbs, "", links(both));
        if (journal) {
            ctx->journal.open(qir::share_open(*ctx, path("qir.jnl"), "r+b"));
            ASSERT_TRUE(ctx->journal.is_open());
        }
    }
    // The message numbered n, forwarded to the first link or, with `both`, to each in turn.
    void forward(int n, std::size_t size, bool both) {
        std::string text = "\x01MSGID: 2:250/2 " + std::to_string(n) + "\r";
        while (text.size() < size) text += "Line of message " + std::to_string(n) + ".\r";
        message("ECHO", text);
        ctx->current.current_area = &area("ECHO");
        for (const qir::LinkRecord* l : *area("ECHO").links) {
            ctx->pack_for_link(*ctx, *l);
            if (!both) break;
        }
    }
    std::string packet(FtnAddress a) { return fs_read(packet_path(a)); }
};

TEST_F(HeldPackets, APacketWrittenInBlocksIsTheOneWrittenMessageByMessage) {
    struct Case {
        const char* name;
        int messages;
        std::size_t size;
        unsigned breaklen;
        bool earlier_run;  // the packet is there from a run before
        bool both_links;   // the open packet changes with every copy
    };
    const Case cases[] = {
        {"short messages into a new packet", 30, 200, 0, false, false},
        {"into the packet of an earlier run", 30, 200, 0, true, false},
        {"messages of many parts", 12, 1000, 90, false, false},
        {"more than a block", 80, 4000, 0, true, false},
        {"two links in turn", 20, 300, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // one_message: every forward inside one journalled message, so nothing but a full
        // block or the commit at the end makes the writer write.
        std::string first[2], second[2];
        for (const bool one_message : {false, true}) {
            TearDown();
            SetUp();
            ctx->settings.breaklen = c.breaklen;
            if (c.earlier_run) {
                start(false);
                forward(0, 100, c.both_links);
                writer->close(*ctx);
                restart();
                writer = &qir::install_packet_writer(*ctx);
            }
            start();
            const std::string before = packet(kFirst);
            if (one_message) ctx->journal.begin();
            for (int n = 1; n <= c.messages; ++n) {
                if (!one_message) ctx->journal.begin();
                forward(n, c.size, c.both_links);
                if (!one_message) qir::commit_message(*ctx);
            }
            if (one_message) {
                const std::string held = packet(kFirst);
                const std::size_t written = c.size * std::size_t(c.messages);
                if (written < qir::PacketWriter::kBlockSize && !c.both_links) {
                    EXPECT_EQ(held, before) << "nothing written before the commit";
                } else if (written > qir::PacketWriter::kBlockSize) {
                    EXPECT_GE(held.size(), qir::PacketWriter::kBlockSize) << "a full block is written";
                }
                if (!held.empty()) {
                    EXPECT_TRUE(ftn_test::parse_written_packet(held).terminated);
                }
                qir::commit_message(*ctx);
            }
            std::string* out = one_message ? second : first;
            out[0] = packet(kFirst);
            out[1] = packet(kSecond);
            writer->close(*ctx);
            EXPECT_EQ(packet(kFirst), out[0]) << "closing writes nothing more";
        }
        EXPECT_EQ(second[0], first[0]);
        EXPECT_EQ(second[1], first[1]);
        const WrittenPacket p = ftn_test::parse_written_packet(first[0]);
        const std::size_t parts = c.breaklen ? (c.size + c.breaklen + 40) / c.breaklen : 1;
        EXPECT_GE(p.messages.size(), std::size_t(c.messages) * parts + (c.earlier_run ? 1 : 0));
        EXPECT_EQ(has_packet(kSecond), c.both_links);
    }
}

TEST_F(HeldPackets, AForwardStoppedAtAnyWriteIsUndoneAndSentOnceByTheNextRun) {
    constexpr int kMessages = 4;
    // n to the last: each message its own journalled change, as the reader commits them.
    auto forward_all = [&](int from) {
        try {
            for (int n = from; n <= kMessages; ++n) {
                ctx->journal.begin();
                forward(n, 600, true);
                qir::commit_message(*ctx);
            }
            writer->close(*ctx);
            return true;
        } catch (const qir::RunEnded&) {
            return false;
        }
    };
    start();
    ASSERT_TRUE(forward_all(1));
    const std::string whole[2] = {packet(kFirst), packet(kSecond)};
    ASSERT_EQ(ftn_test::parse_written_packet(whole[0]).messages.size(), std::size_t(kMessages));

    for (unsigned k = 1;; ++k) {
        SCOPED_TRACE("stopped at write " + std::to_string(k));
        TearDown();
        SetUp();
        start();
        faults().kill_at_write(k, 7);
        const bool finished = forward_all(1);
        const bool killed = faults().killed();
        // The next run: the unfinished message undone, and the messages read on from the
        // first one the journal does not call done.
        restart();
        writer = &qir::install_packet_writer(*ctx);
        const std::string journal = fs_read(path("qir.jnl"));
        const std::optional<qir::JournalState> state = qir::parse_journal(journal);
        ASSERT_TRUE(state);
        ASSERT_TRUE(qir::undo_changes(*ctx, state->unfinished, [](const std::string&) { return true; }));
        int done = 0;
        for (std::size_t at = 0; (at = journal.find("\nE ", at)) != std::string::npos; ++at)
            if (journal.find('\n', at + 1) != std::string::npos) ++done;
        if (journal.rfind("E ", 0) == 0) ++done;
        ASSERT_TRUE(fs_write(path("qir.jnl"), ""));
        start();
        ASSERT_TRUE(forward_all(done + 1));
        EXPECT_EQ(packet(kFirst), whole[0]);
        EXPECT_EQ(packet(kSecond), whole[1]);
        if (finished && !killed) break;  // k is past the last write of the run
    }
}

}  // namespace
