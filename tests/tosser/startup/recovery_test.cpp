// A run of qir stopped at any write, or whose write fails, and then run again, leaves the
// same files as a run that was never stopped: every message stored once, forwarded or
// exported once, the dupe files holding exactly the keys of what was stored.
#include "tosser/startup/recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/crc32.h"
#include "common/stored_message_format.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text_screen.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"
#include "tests/test_support/stop_and_rerun.h"
#include "tests/test_support/packet_builder.h"
#include "tests/test_support/qwk_builder.h"
#include "tosser/core/shutdown.h"
#include "tosser/startup/qir_phases.h"
#include "tosser/startup/run_modes.h"

namespace qir {
namespace {

using ftn_test::FaultyFileSystem;
using ftn_test::MemoryFileSystem;
using ftn_test::PackedMessageSpec;
using ftn_test::PacketBuilder;
namespace pkt = ftn::pkt;

constexpr std::time_t kNow = 1797989418;
const ftn::FtnAddress kUs{2, 250, 1, 0}, kUplink{2, 250, 2, 0}, kDownlink{2, 250, 3, 0};

using Files = ftn_test::NodeFiles;

PackedMessageSpec echo(const std::string& tag, int n) {
    PackedMessageSpec m;
    m.orig = kUplink;
    m.dest = kUs;
    m.subject = "Message " + std::to_string(n);
    m.text = ftn_test::echo_text(tag, "\x01MSGID: 2:250/2 " + std::to_string(1000 + n) +
                                           "\rBody of message " + std::to_string(n) + "\r");
    return m;
}

// One node in memory: an uplink's packet to toss, or local messages to send.
class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    static void seed_import(MemoryFileSystem& fs) {
        for (const char* d : {"/n/in", "/n/out", "/n/bad", "/n/a", "/n/b"}) ASSERT_TRUE(fs.make_directories(d));
        PacketBuilder p(ftn_test::header_spec(pkt::kType22, kUplink, kUs));
        p.add(echo("AREA.A", 1)).add(echo("AREA.B", 2)).add(echo("UNKNOWN", 3));
        p.add(echo("AREA.A", 1));  // a duplicate of the first
        PackedMessageSpec long_one = echo("AREA.B", 4);
        long_one.text += std::string(300, 'x') + "\r";  // three parts of 200
        p.add(long_one);
        ASSERT_TRUE(fs.put("/n/in/00000001.pkt", p.bytes()));
    }

    // Three packets, each read while the one before may still wait for its files: a
    // message of the second is a duplicate of one of the first.
    static void seed_packets(MemoryFileSystem& fs) {
        for (const char* d : {"/n/in", "/n/out", "/n/bad", "/n/a", "/n/b"}) ASSERT_TRUE(fs.make_directories(d));
        const std::vector<std::vector<std::pair<const char*, int>>> packets = {
            {{"AREA.A", 1}, {"AREA.B", 2}}, {{"AREA.A", 3}, {"AREA.A", 1}, {"AREA.B", 4}}, {{"AREA.B", 5}, {"AREA.A", 6}}};
        for (std::size_t i = 0; i < packets.size(); ++i) {
            PacketBuilder p(ftn_test::header_spec(pkt::kType22, kUplink, kUs));
            for (const auto& [tag, n] : packets[i]) p.add(echo(tag, n));
            ASSERT_TRUE(fs.put("/n/in/0000000" + std::to_string(i + 1) + ".pkt", p.bytes()));
        }
    }

    // A QWK packet in the inbound for the QWK area QWK.C: a message, its duplicate, a long
    // one in three parts, one of a conference not listed (netmail, and no netmail area).
    static void seed_qwk(MemoryFileSystem& fs) {
        for (const char* d : {"/n/in", "/n/out", "/n/bad", "/n/a", "/n/b"}) ASSERT_TRUE(fs.make_directories(d));
        ftn_test::QwkMessageSpec m;
        m.conference = 1;
        m.text = "A QWK message\n";
        ftn_test::QwkMessageSpec long_one = m;
        long_one.subject = "Long";
        long_one.text.clear();
        for (int n = 0; n < 40; ++n) long_one.text += "Line " + std::to_string(n) + " of it\n";
        long_one.text.resize(600);  // five blocks: parts of 256, 256, 128
        ftn_test::QwkMessageSpec lost = m;
        lost.conference = 9;
        ftn_test::QwkBuilder q;
        q.add(m).add(long_one).add(m).add(lost);
        ASSERT_TRUE(fs.put("/n/in/messages.dat", q.messages_dat()));
        ASSERT_TRUE(fs.put("/n/in/control.dat", ftn_test::control_dat({{0, "MAIN"}, {1, "QWK.C"}})));
    }

    static void seed_export(MemoryFileSystem& fs) {
        for (const char* d : {"/n/in", "/n/out", "/n/bad", "/n/a", "/n/b"}) ASSERT_TRUE(fs.make_directories(d));
        for (int n = 1; n <= 3; ++n) {
            ftn::StoredMessageHeader h;
            h.from = "Local Sysop";
            h.to = "All";
            h.subject = "Local " + std::to_string(n);
            h.date = "22 Dec 26  20:00:00";
            h.orig_zone = 2, h.orig_net = 250, h.orig_node = 1;
            h.attributes = 0x0100;
            const ftn::StoredMessageBytes b = ftn::serialize_stored_header(h);
            const std::string text = "Local text " + std::to_string(n) + "\r";
            ASSERT_TRUE(fs.put("/n/" + std::string(n == 2 ? "b/" : "a/") + std::to_string(n + 1) + ".msg",
                               std::string(b.begin(), b.end()) + text + '\0'));
        }
    }

    // One run of qir in `mode` on the node's files, as the program runs it after reading
    // its configuration; whatever ends it ends it.
    static void run(platform::FileSystem& fs, char mode) {
        ftn_test::run_qir_on_node(fs, mode, kUs, kNow, [](RunContext& ctx) {
            ctx.settings.qwkdir = "/n/in";
            const LinkList* kept = ftn_test::add_node_echo_areas(ctx, kUplink, kDownlink, link_type::kType22);
            AreaRecord q;
            q.tag = q.alt_name = "QWK.C";
            q.has_alt_name = true;
            q.area_flags = area_flag::kQwk;
            q.area_type = area_type::kStoredMsg;
            q.path = "/n/c";
            q.has_path = true;
            q.links = kept;
            ctx.tables.areas.add_area(ctx, q);
            ctx.tables.dupe_areas.push_back({"QWK.C", "/n/c.dup", 10});
        });
    }

    // The node seeded by `seed`, run in `mode`.
    static ftn_test::StopAndRerun node(void (*seed)(MemoryFileSystem&), char mode) {
        return {seed, [mode](platform::FileSystem& fs) { run(fs, mode); }};
    }
    static Files reference(void (*seed)(MemoryFileSystem&), char mode, unsigned* writes) {
        return node(seed, mode).reference(writes);
    }
    static void every_write(void (*seed)(MemoryFileSystem&), char mode,
                            const std::function<void(FaultyFileSystem&, unsigned)>& stop) {
        node(seed, mode).every_write(stop);
    }
};

TEST_F(Recovery, AnImportKilledAtAnyWriteEndsAsIfNeverStopped) {
    every_write(seed_import, 'I', [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k); });
}

TEST_F(Recovery, AnImportKilledInTheMiddleOfAWriteEndsAsIfNeverStopped) {
    every_write(seed_import, 'I', [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k, 5); });
}

TEST_F(Recovery, AnImportWhoseWriteFailsEndsAndTheNextRunFinishes) {
    every_write(seed_import, 'I', [](FaultyFileSystem& f, unsigned k) { f.fail_write(k); });
}

TEST_F(Recovery, AnImportWithOneDupeFileOpenAtATimeKilledAtAnyWriteEndsAsIfNeverStopped) {
    // Each change of area closes the other area's dupe file, with the keys it holds back.
    every_write(seed_import, 'I', [](FaultyFileSystem& f, unsigned k) {
        f.set_handle_budget(65);
        f.kill_at_write(k);
    });
}

TEST_F(Recovery, PacketsTossedWhileTheOneBeforeWaitsForItsFilesEndAsIfNeverStopped) {
    const std::function<void(FaultyFileSystem&, unsigned)> stops[] = {
        [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k); },
        [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k, 5); },
        [](FaultyFileSystem& f, unsigned k) { f.fail_write(k); },
    };
    for (const auto& stop : stops) every_write(seed_packets, 'I', stop);
    // What they are held to: every message stored once, the duplicate filed as one.
    unsigned writes = 0;
    const Files files = reference(seed_packets, 'I', &writes);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"/n/a.dup", "/n/a/3.msg", "/n/a/4.msg", "/n/a/5.msg",
                                               "/n/b.dup", "/n/b/3.msg", "/n/b/4.msg", "/n/b/5.msg",
                                               "/n/bad/00000000.dkt", "/n/out/00fa0003.out"}));
}

TEST_F(Recovery, AQwkImportKilledAtAnyWriteEndsAsIfNeverStopped) {
    every_write(seed_qwk, 'I', [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k); });
}

TEST_F(Recovery, AQwkImportWhoseWriteFailsEndsAndTheNextRunFinishes) {
    every_write(seed_qwk, 'I', [](FaultyFileSystem& f, unsigned k) { f.fail_write(k); });
}

TEST_F(Recovery, AnImportKilledTwiceEndsAsIfNeverStopped) {
    // The second run stopped at its first writes, before it finished a message: it must
    // not forget how far the first one had read.
    for (auto seed : {seed_import, seed_qwk}) {
        unsigned writes = 0;
        const Files want = reference(seed, 'I', &writes);
        for (unsigned k = 1; k <= writes; ++k) {
            for (unsigned j = 1; j <= 3; ++j) {
                SCOPED_TRACE("stopped at write " + std::to_string(k) + ", then at write " +
                             std::to_string(j));
                MemoryFileSystem mem;
                seed(mem);
                for (unsigned at : {k, j}) {
                    FaultyFileSystem faulty(mem);
                    faulty.kill_at_write(at);
                    run(faulty, 'I');
                }
                run(mem, 'I');
                ASSERT_EQ(ftn_test::node_files(mem), want);
            }
        }
    }
}

TEST_F(Recovery, AQwkPacketLeftForAMissingControlDatGoesOnWhereTheStoppedRunWas) {
    unsigned writes = 0;
    const Files want = reference(seed_qwk, 'I', &writes);
    for (unsigned k = 1; k <= writes; ++k) {
        SCOPED_TRACE("stopped at write " + std::to_string(k));
        MemoryFileSystem mem;
        seed_qwk(mem);
        {
            FaultyFileSystem faulty(mem);
            faulty.kill_at_write(k);
            run(faulty, 'I');
        }
        const std::string control = mem.contents("/n/in/control.dat").value_or("");
        ASSERT_TRUE(mem.delete_file("/n/in/control.dat"));
        run(mem, 'I');
        ASSERT_TRUE(mem.put("/n/in/control.dat", control));
        run(mem, 'I');
        ASSERT_EQ(ftn_test::node_files(mem), want);
    }
}

TEST_F(Recovery, TheQwkReferenceRunStoresForwardsAndDropsWhatItShould) {
    unsigned writes = 0;
    const Files files = reference(seed_qwk, 'I', &writes);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    // The message and the long one in three parts stored and sent to both links, the
    // duplicate filed as a dupe, the one of conference 9 dropped; messages.dat gone,
    // control.dat kept.
    EXPECT_EQ(names, (std::vector<std::string>{"/n/bad/00000000.dkt", "/n/c.dup", "/n/c/3.msg",
                                               "/n/c/4.msg", "/n/c/5.msg", "/n/c/6.msg",
                                               "/n/in/control.dat", "/n/out/00fa0002.out",
                                               "/n/out/00fa0003.out"}));
    EXPECT_EQ(files.at("/n/c.dup").size(), 4 * 9u);
}

TEST_F(Recovery, AnExportKilledAtAnyWriteSendsEachMessageOnce) {
    every_write(seed_export, 'E', [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k, 3); });
}

TEST_F(Recovery, AnExportWhoseWriteFailsEndsAndTheNextRunFinishes) {
    every_write(seed_export, 'E', [](FaultyFileSystem& f, unsigned k) { f.fail_write(k); });
}

TEST_F(Recovery, TheReferenceRunStoresForwardsAndFilesWhatItShould) {
    // What the comparisons above hold the stopped runs to.
    unsigned writes = 0;
    const Files files = reference(seed_import, 'I', &writes);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    // Messages 1, 2 and the long 4 (in two parts) stored and forwarded, 3 for an area not
    // carried here in bad mail, the second copy of 1 as a dupe.
    EXPECT_EQ(names, (std::vector<std::string>{"/n/a.dup", "/n/a/3.msg", "/n/b.dup", "/n/b/3.msg",
                                               "/n/b/4.msg", "/n/b/5.msg", "/n/bad/00000000.bkt",
                                               "/n/bad/00000000.dkt", "/n/out/00fa0003.out"}));
    EXPECT_EQ(files.at("/n/b.dup").size(), 3 * 9u);  // 2, and 4 by its MSGID and its part
}

// A journal line as the journal writes it: text, blank, its CRC-32, LF.
std::string line(const std::string& body) {
    char crc[16];
    std::snprintf(crc, sizeof crc, " %08lx\n", (unsigned long)ftn::crc32(body));
    return body + crc;
}

TEST(JournalText, DamageIsNeverTrustedAndATornLastLineIsNoRecord) {
    const std::string begun = line("B") + line("C /n/a/3.msg") + line("A 58 /n/out/00fa0003.out");
    const struct {
        const char* name;
        std::string text;
        bool readable;
        std::size_t unfinished;
    } cases[] = {
        {"empty", "", true, 0},
        {"one unfinished message", begun, true, 2},
        {"finished", begun + line("E 200"), true, 0},
        {"undone", begun + line("U"), true, 0},
        {"torn last line", begun + "W 12 00", true, 2},
        {"not created after all", begun + line("N /n/a/3.msg"), true, 1},
        {"bad checksum", begun + "E 200 00000000\n", false, 0},
        {"damage before the end", "B\n" + begun, false, 0},
        {"change outside a message", line("C /n/a/3.msg"), false, 0},
        {"negative size", line("B") + line("A -5 /n/x"), false, 0},
        {"odd hex", line("B") + line("W 0 abc /n/x"), false, 0},
        {"unknown record", line("Q what"), false, 0},
        {"begun twice", begun + line("B"), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<JournalState> st = parse_journal(c.text);
        ASSERT_EQ(st.has_value(), c.readable);
        if (st) {
            EXPECT_EQ(st->unfinished.size(), c.unfinished);
        }
    }
}

TEST(JournalText, TheInboundFileKeepsItsLastFinishedOffset) {
    const std::string text = line("F 900 0000abcd /n/in/00000001.pkt") + line("B") +
                             line("A 0 /n/a.dup") + line("E 300") + line("B") + line("C /n/a/4.msg");
    const std::optional<JournalState> st = parse_journal(text);
    ASSERT_TRUE(st && st->inbound);
    EXPECT_EQ(st->inbound->file, (InboundIdentity{"/n/in/00000001.pkt", 900, 0xabcd}));
    EXPECT_EQ(st->inbound->next_offset, 300u);
    EXPECT_FALSE(st->inbound->finished);
    ASSERT_EQ(st->unfinished.size(), 1u);
    EXPECT_EQ(st->unfinished[0].path, "/n/a/4.msg");
    EXPECT_TRUE(parse_journal(text + line("U") + line("X"))->inbound->finished);
}

TEST_F(Recovery, AJournalThatCannotBeTrustedIsSetAsideAndNothingIsUndone) {
    const struct {
        const char* name;
        std::string journal;
    } cases[] = {
        {"damaged", line("B") + "A 10 /n/b/3.msg 12345678\n"},
        {"outside the configured places", line("B") + line("A 10 /n/elsewhere/keep.txt")},
        {"climbing out", line("B") + line("A 10 /n/a/../../n/elsewhere/keep.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem mem;
        seed_import(mem);
        ASSERT_TRUE(mem.make_directories("/n/elsewhere"));
        ASSERT_TRUE(mem.put("/n/elsewhere/keep.txt", std::string(100, 'k')));
        ASSERT_TRUE(mem.put("/n/qir.jnl", c.journal));
        run(mem, 'I');
        EXPECT_EQ(mem.contents("/n/elsewhere/keep.txt"), std::string(100, 'k'));
        EXPECT_EQ(mem.contents("/n/qir.jnl.bad"), c.journal);
        const std::string log = mem.contents("/n/qir.log").value_or("");
        EXPECT_NE(log.find("Journal /n/qir.jnl"), std::string::npos) << log;
        EXPECT_NE(log.find("set aside as /n/qir.jnl.bad; nothing undone"), std::string::npos) << log;
        EXPECT_TRUE(mem.contents("/n/a/3.msg"));  // and the toss went on
    }
}

TEST_F(Recovery, APacketThatLaterArrivesUnderTheSameNameIsReadWhole) {
    // The journal says the first two messages of 00000001.pkt were finished, but the file
    // under that name now is another one.
    MemoryFileSystem mem;
    seed_import(mem);
    ASSERT_TRUE(mem.put("/n/qir.jnl", line("F 123 00000000 /n/in/00000001.pkt") + line("B") +
                                             line("C /n/a/9.msg") + line("E 400")));
    run(mem, 'I');
    EXPECT_TRUE(mem.contents("/n/a/3.msg"));  // message 1 was not skipped
    EXPECT_FALSE(mem.contents("/n/in/00000001.pkt"));
}

TEST_F(Recovery, AJournalOfAPacketAlreadyGoneIsRemovedByTheNextRun) {
    // Stopped after the packet was read to its end and deleted, before the journal was
    // emptied.
    MemoryFileSystem mem;
    seed_import(mem);
    ASSERT_TRUE(mem.delete_file("/n/in/00000001.pkt"));
    ASSERT_TRUE(mem.put("/n/qir.jnl", line("F 900 0000abcd /n/in/00000001.pkt") + line("B") +
                                             line("C /n/a/3.msg") + line("E 300") + line("X")));
    run(mem, 'I');
    EXPECT_FALSE(mem.contents("/n/qir.jnl"));
    ASSERT_TRUE(mem.put("/n/qir.jnl", line("F 900 0000abcd /n/in/00000001.pkt") + line("B") +
                                             line("C /n/a/9.msg") + line("E 300")));
    run(mem, 'E');  // an export leaves a half-read packet's place for the next import
    EXPECT_TRUE(mem.contents("/n/qir.jnl"));
}

TEST_F(Recovery, AJournalThatArrivesInTheInboundIsNeverRead) {
    // A mailer receives whatever a stranger sends into the inbound, a file named qir.jnl too.
    MemoryFileSystem mem;
    seed_import(mem);
    const std::string forged = line("B") + line("C /n/bad/kept.bkt");
    ASSERT_TRUE(mem.put("/n/bad/kept.bkt", "kept"));
    ASSERT_TRUE(mem.put("/n/in/qir.jnl", forged));
    run(mem, 'I');
    EXPECT_EQ(mem.contents("/n/bad/kept.bkt"), "kept");  // not applied
    EXPECT_EQ(mem.contents("/n/in/qir.jnl"), forged);   // and left as it came
    EXPECT_TRUE(mem.contents("/n/a/3.msg"));
    EXPECT_FALSE(mem.contents("/n/qir.jnl"));  // the run's own, removed at its normal end
}

TEST(JournalPlaces, OnlyWhatTheConfigurationNamesMayBeUndone) {
    platform::TextScreen screen;
    platform::FixedClock clock{kNow};
    MemoryFileSystem mem;
    RunContext ctx(screen, clock, mem);
    ctx.settings.inbound = "/n/in";
    ctx.settings.outbound = "/n/out/";
    ctx.settings.badmaildir = "bad";
    ctx.tables.dupe_areas.push_back({"A", "/n/dupes/a.dup", 10});
    AreaRecord a;
    a.tag = "A";
    a.area_type = area_type::kStoredMsg;
    a.path = "/n/msgs/fido";
    a.has_path = true;
    ctx.tables.areas.add_area(ctx, a);
    a.tag = "S";
    a.area_type = area_type::kSquish;
    a.path = "/n/sq/general";
    ctx.tables.areas.add_area(ctx, a);
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/n/in/00000001.pkt", true},     {"/n/out/00fa0003.out", true},
        {"/n/out.003/00fa0003.out", true}, {"/n/out.003/00fa0003.pnt/00000001.out", true},
        {"/n/out.zzz/x", false},          {"/n/outgoing/x", false},
        {"bad/00000000.bkt", true},       {"/n/dupes/a.dup", true},
        {"/n/dupes/b.dup", false},        {"/n/Msgs/FIDO/3.msg", true},
        {"/n/sq/general.sqd", true},      {"/n/sq/other.sqd", false},
        {"/n/msgs/fido/../../../etc/passwd", false}, {"/etc/passwd", false},
        {"../n/in/x", false},             {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(inside_configured_places(ctx, c.path), c.allowed) << c.path;
}

}  // namespace
}  // namespace qir
