// A run stopped at any write while it tosses a Type 3 packet, or while it writes one for a
// link, and then run again, leaves the files of a run that was never stopped.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/stored_message_format.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text_screen.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"
#include "tests/test_support/stop_and_rerun.h"
#include "tests/test_support/type3_builder.h"
#include "tosser/core/shutdown.h"
#include "tosser/startup/qir_phases.h"
#include "tosser/startup/recovery.h"
#include "tosser/startup/run_modes.h"

namespace qir {
namespace {

using ftn_test::FaultyFileSystem;
using ftn_test::MemoryFileSystem;

// Seeds a node held in memory, runs qir on it in one mode and looks at the files left behind. A
// seed function and a mode make up a scenario, which StopAndRerun replays with a fault set at one
// write after another. The sweeps only show that a stopped run agrees with an undisturbed one, so
// the first test checks the undisturbed import and export by file name and content.
constexpr std::time_t kNow = 1797989418;
const ftn::FtnAddress kUs{2, 250, 1, 0}, kUplink{2, 250, 2, 0}, kDownlink{2, 250, 3, 0};

using Files = ftn_test::NodeFiles;

// The MSGID follows from n, so echo("AREA.A", 1) called twice gives the same message with MSGID
// 2:250/2 1001, which is what makes the second one a duplicate.
ftn_test::Type3MessageSpec echo(const std::string& area, int n) {
    ftn_test::Type3MessageSpec m;
    m.area = area;
    m.subject = "Message " + std::to_string(n);
    m.msgid = "2:250/2 " + std::to_string(1000 + n);
    m.body = "Body of message " + std::to_string(n) + "\r";
    return m;
}

void seed_import(MemoryFileSystem& fs) {
    for (const char* d : {"/n/in", "/n/out", "/n/bad", "/n/a", "/n/b"}) ASSERT_TRUE(fs.make_directories(d));
    ftn_test::Type3Builder p("fidonet#2:250/2.0", "fidonet#2:250/1.0");
    p.add(echo("AREA.A", 1)).add(echo("AREA.B", 2)).add(echo("UNKNOWN", 3));
    p.add(echo("AREA.A", 1));  // a duplicate of the first
    ftn_test::Type3MessageSpec long_one = echo("AREA.B", 4);
    // The body is 18 + 300 + 1 = 319 characters, more than one part of 199 and less than two, so
    // the message ends up as two files.
    long_one.body += std::string(300, 'x') + "\r";  // parts of 199
    p.add(long_one);
    ASSERT_TRUE(fs.put("/n/in/00000001.3kt", p.bytes()));
}

void seed_export(MemoryFileSystem& fs) {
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
        const std::string text = "\x01MSGID: 2:250/1 " + std::to_string(n) + "\rLocal text\r";
        // n = 1, 2, 3 become /n/a/2.msg, /n/b/3.msg and /n/a/4.msg, so the export has messages in
        // two areas to find.
        ASSERT_TRUE(fs.put("/n/" + std::string(n == 2 ? "b/" : "a/") + std::to_string(n + 1) + ".msg",
                           std::string(b.begin(), b.end()) + text + '\0'));
    }
}

// One run of qir in `mode`: the uplink sends Type 3 packets, the downlink gets them.
void run(platform::FileSystem& fs, char mode) {
    ftn_test::run_qir_on_node(fs, mode, kUs, kNow, [](RunContext& ctx) {
        ftn_test::add_node_echo_areas(ctx, kUplink, kDownlink, link_type::kType3);
    });
}

// The node seeded by `seed`, run in `mode`.
ftn_test::StopAndRerun node(void (*seed)(MemoryFileSystem&), char mode) {
    // mode is captured by value because the lambda is called after this function has returned.
    return {seed, [mode](platform::FileSystem& fs) { run(fs, mode); }};
}

Files reference(void (*seed)(MemoryFileSystem&), char mode, unsigned* writes) {
    return node(seed, mode).reference(writes);
}

void every_write(void (*seed)(MemoryFileSystem&), char mode, void (*stop)(FaultyFileSystem&, unsigned)) {
    node(seed, mode).every_write(stop);
}

TEST(Type3Recovery, TheReferenceRunStoresForwardsAndFilesWhatItShould) {
    unsigned writes = 0;
    const Files files = reference(seed_import, 'I', &writes);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    // The whole list is compared, so a packet left in /n/in would fail here. The downlink 2:250/3
    // gives 00fa0003: net 250 is 00fa in hex, node 3 is 0003.
    EXPECT_EQ(names, (std::vector<std::string>{"/n/a.dup", "/n/a/3.msg", "/n/b.dup", "/n/b/3.msg",
                                               "/n/b/4.msg", "/n/b/5.msg", "/n/bad/00000000.bkt",
                                               "/n/bad/00000000.dkt", "/n/out/00fa0003.3ut"}));
    const std::string& out = files.at("/n/out/00fa0003.3ut");
    EXPECT_EQ(out.find("3ASCII\r"), 0u);
    // Messages 1, 2 and the two parts of 4 for the downlink, each once.
    for (const char* body : {"Body of message 1\r", "Body of message 2\r", "Body of message 4\r"}) {
        // Should the body be missing, at + 1 wraps from npos to 0 and the second search finds
        // nothing either, so only the first check fails.
        const std::size_t at = out.find(body);
        EXPECT_NE(at, std::string::npos) << body;
        EXPECT_EQ(out.find(body, at + 1), std::string::npos) << body;
    }
    EXPECT_EQ(files.at("/n/bad/00000000.bkt").find("3ASCII\r"), 0u);

    const Files sent = reference(seed_export, 'E', &writes);
    const std::string& exported = sent.at("/n/out/00fa0003.3ut");
    // The \r on both sides makes the match cover a whole line, so 2:250/1 1 is not found inside a
    // longer serial.
    for (const char* msgid : {"\r2:250/1 1\r", "\r2:250/1 2\r", "\r2:250/1 3\r"})
        EXPECT_NE(exported.find(msgid), std::string::npos) << msgid;
}

TEST(Type3Recovery, AnImportKilledAtAnyWriteEndsAsIfNeverStopped) {
    // The second argument puts the kill inside write k, so the next run meets a partly written
    // piece, not just a missing one.
    every_write(seed_import, 'I', [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k, 5); });
}

TEST(Type3Recovery, AnImportWhoseWriteFailsEndsAndTheNextRunFinishes) {
    every_write(seed_import, 'I', [](FaultyFileSystem& f, unsigned k) { f.fail_write(k); });
}

TEST(Type3Recovery, AnExportKilledAtAnyWriteSendsEachMessageOnce) {
    every_write(seed_export, 'E', [](FaultyFileSystem& f, unsigned k) { f.kill_at_write(k, 3); });
}

}  // namespace
}  // namespace qir
