// Two nodes on loopback, each with its own qir, carry one echo message the whole way:
// a packet from the uplink arrives at node A (2:250/10), qir tosses it and forwards it to
// node B (2:250/2), yarp packs it with zip and names the archive in A's flow file for B,
// binkd at A sends it to binkd at B over 127.0.0.1 (crash mail when A calls, hold mail when
// B polls), tavishen unpacks it at B and B's qir stores it. Runs Debian's binkd, zip and unzip; skipped where they are missing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/packet_format.h"
#include "common/stored_message_format.h"
#include "platform/command.h"
#include "platform/shared_file.h"
#include "tests/test_support/child_process.h"
#include "tests/test_support/packet_builder.h"
#include "tests/test_support/scratch_dir.h"

namespace {

using ftn_test::built_program;
using ftn_test::ChildProcess;
using ftn_test::run_in;
using ftn_test::ScratchDir;
using platform::shell_quote;

// How long a step may take before the test gives up on it; a session on loopback takes
// about a second.
constexpr auto kStepLimit = std::chrono::seconds(60);

std::string binkd_program() {
    std::string found = platform::find_program("binkd");
    if (found.empty() && ::access("/usr/sbin/binkd", X_OK) == 0) found = "/usr/sbin/binkd";
    return found;
}

// A port on 127.0.0.1 that nothing listens on just now.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Waits until the file holds `text`.
bool wait_for_text(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string s;
        if (platform::read_whole_file(path, s) && s.find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A node's binkd configuration: its outbound in zone 2, listening on 127.0.0.1 only,
// received files into `inbound`, one link with its host ("-" for one never called).
std::string binkd_config(const std::string& root, const std::string& address, int port, const std::string& inbound,
                         const std::string& link, const std::string& link_host) {
    return "domain fidonet " + root + "/out 2\n"
           "address " + address + "@fidonet\n"
           "sysname \"Node " + address + "\"\nsysop \"Test\"\nlocation \"Loopback\"\n"
           "nodeinfo 115200,TCP,BINKP\n"
           "listen 127.0.0.1:" + std::to_string(port) + "\n"
           "maxclients 1\ntry 1\ncall-delay 1\nrescan-delay 1\n"
           "inbound " + root + "/" + inbound + "\ninbound-nonsecure " + root + "/" + inbound + "\n"
           "log " + root + "/binkd.log\nloglevel 4\n"
           "node " + link + "@fidonet " + link_host + " loopback\n";
}

std::string run_log(const ftn_test::ProgramResult& r) { return r.out + r.err; }

// The one *.msg file of an area directory; empty when there is not exactly one.
std::string only_message(const ScratchDir& dir, const std::string& area) {
    std::vector<std::string> msgs;
    for (const auto& n : dir.names(area))
        if (n.size() > 4 && n.substr(n.size() - 4) == ".msg") msgs.push_back(n);
    return msgs.size() == 1 ? dir.read(area + "/" + msgs[0]) : "";
}

ftn::StoredMessageHeader header_of(const std::string& msg) {
    return ftn::parse_stored_header(
        ftn::Bytes(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
}

// The text of a stored message up to the SEEN-BY lines, which each node rewrites.
std::string travelling_text(const std::string& msg) {
    std::string text = msg.size() > ftn::stored_msg::kHeaderSize ? msg.substr(ftn::stored_msg::kHeaderSize) : "";
    return text.substr(0, text.find("SEEN-BY:"));
}

// How the archive gets from A to B: crash mail, for which A calls B; or hold mail, which
// A keeps until B polls it.
struct Delivery {
    const char* name;
    char flavour;
    bool a_calls;
};

void PrintTo(const Delivery& d, std::ostream* os) { *os << d.name; }

class TwoNodes : public ::testing::TestWithParam<Delivery> {};

TEST_P(TwoNodes, AnEchoMessageTravelsFromAToBThroughBinkd) {
    const Delivery& how = GetParam();
    const std::string flow_name = std::string("00fa0002.") + char(std::tolower(how.flavour)) + "lo";
    const std::string binkd = binkd_program();
    if (binkd.empty()) GTEST_SKIP() << "binkd is not installed (Debian package binkd); the two-node run needs it";
    for (const char* p : {"zip", "unzip"})
        if (platform::find_program(p).empty()) GTEST_SKIP() << p << " is not installed (Debian packages zip, unzip)";

    ScratchDir dir;
    for (const char* d : {"A/inbound", "A/out", "A/bad", "A/msg/fido.test", "A/received", "B/archives", "B/inbound",
                          "B/out", "B/bad", "B/msg/fido.test", "B/cfg"})
        dir.make_dir(d);
    const std::string a = dir / "A", b = dir / "B";

    // Node A takes FIDO.TEST from its uplink 2:250/1 and feeds it to B; B takes it from A.
    dir.write("A/qir.cfg",
              "address 2:250/10.0@fidonet\nlogfile qir.log\ninbound inbound\noutbound out\nbadmaildir bad\n"
              "*echo FIDO.TEST msg/fido.test 2:250/1.0@fidonet +2:250/2.0@fidonet\n");
    dir.write("B/qir.cfg",
              "address 2:250/2.0@fidonet\nlogfile qir.log\ninbound inbound\noutbound out\nbadmaildir bad\n"
              "*echo FIDO.TEST msg/fido.test +2:250/10.0@fidonet\n");
    dir.write("A/yarp.cfg", "MYADDR 2:250/10.0\nOUTBOUND " + a + "/out/\nLOGFILE yarp.log\nTYPE " + how.flavour +
                                  "\nCOMPRESS zip -j -q -m\n");

    ftn_test::PackedMessageSpec m;
    m.orig = {2, 250, 1, 0};
    m.dest = {2, 250, 10, 0};
    m.from = "Ana Uplink";
    m.to = "All";
    m.subject = "Across two nodes";
    m.date = "23 Dec 26  01:02:03";
    m.text = ftn_test::echo_text("FIDO.TEST",
                                 "\x01MSGID: 2:250/1 6a1f0001\rHello from the far side of the wire.\r\r"
                                 "--- hand-typed\r * Origin: The uplink (2:250/1)\rSEEN-BY: 250/1 10\r"
                                 "\x01PATH: 250/1\r");
    ftn_test::PacketBuilder packet(ftn_test::header_spec(ftn::pkt::kType2Plus, {2, 250, 1, 0}, {2, 250, 10, 0}));
    ASSERT_TRUE(packet.add(m).write(dir / "A/inbound/00000001.pkt"));

    // A: toss, which stores the message and writes B's packet.
    auto r = run_in(a, shell_quote(built_program("qir")) + " I qir.cfg");
    ASSERT_EQ(r.exit_code, 20) << run_log(r) << dir.read("A/qir.log");
    ASSERT_TRUE(dir.exists("A/out/00fa0002.out")) << "qir wrote no packet for 2:250/2\n" << dir.read("A/qir.log");

    // A: pack it and name the archive in B's flow file.
    r = run_in(a, shell_quote(built_program("yarp")) + " yarp.cfg");
    ASSERT_EQ(r.exit_code, 0) << run_log(r);
    EXPECT_FALSE(dir.exists("A/out/00fa0002.out"));
    const std::string flow = dir.read("A/out/" + flow_name);
    ASSERT_GT(flow.size(), 3u) << run_log(r);
    ASSERT_EQ(flow.substr(0, 1), "#");
    ASSERT_EQ(flow.substr(flow.size() - 2), "\r\n");
    const std::string archive = flow.substr(1, flow.size() - 3);
    ASSERT_EQ(archive.substr(0, a.size() + 5), a + "/out/");
    const std::string archive_name = archive.substr(a.size() + 5);

    // binkd: one node serves, the other calls it and quits when its queue is empty.
    const int port_a = free_port(), port_b = free_port();
    ASSERT_GT(port_a, 0);
    ASSERT_GT(port_b, 0);
    dir.write("A/binkd.cfg", binkd_config(a, "2:250/10", port_a, "received", "2:250/2",
                                          "127.0.0.1:" + std::to_string(port_b)));
    dir.write("B/binkd.cfg", binkd_config(b, "2:250/2", port_b, "archives", "2:250/10",
                                          "127.0.0.1:" + std::to_string(port_a)));
    {
        const std::string server_root = how.a_calls ? b : a, client_root = how.a_calls ? a : b;
        const int server_port = how.a_calls ? port_b : port_a;
        ChildProcess server({binkd, "-s", "binkd.cfg"}, server_root, server_root + "/binkd.out");
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(wait_for_text(server_root + "/binkd.log", "listen on 127.0.0.1:" + std::to_string(server_port),
                                  kStepLimit))
            << dir.read("A/binkd.log") << dir.read("B/binkd.log");
        std::vector<std::string> client_args{binkd, "-p", "binkd.cfg"};
        if (!how.a_calls) client_args = {binkd, "-p", "-P", "2:250/10@fidonet", "binkd.cfg"};
        ChildProcess client(client_args, client_root, client_root + "/binkd.out");
        ASSERT_TRUE(client.started());
        auto rc = client.wait(kStepLimit);
        ASSERT_TRUE(rc) << "the calling binkd did not finish\n" << dir.read("A/binkd.log") << dir.read("B/binkd.log");
        EXPECT_EQ(*rc, 0) << dir.read("A/binkd.log") << dir.read("B/binkd.log");
    }
    // "#" in the flow file: binkd truncates the sent archive and drops the flow file.
    EXPECT_EQ(dir.read("A/out/" + archive_name), "");
    EXPECT_FALSE(dir.exists("A/out/" + flow_name));
    ASSERT_EQ(dir.names("B/archives"), std::vector<std::string>{archive_name})
        << dir.read("A/binkd.log") << dir.read("B/binkd.log");

    // B: unpack with tavishen, configured from the sample by tavconf.
    std::string sample;
    ASSERT_TRUE(platform::read_whole_file(std::string(FTN_SOURCE_DIR) + "/sample/TAVISHEN.Cfg", sample));
    dir.write("B/cfg/TAVISHEN.Cfg", sample);
    r = run_in(b + "/cfg", shell_quote(built_program("tavconf")));
    ASSERT_EQ(r.exit_code, 0) << run_log(r);
    r = run_in(b, shell_quote(built_program("tavishen")) + " cfg archives inbound");
    ASSERT_EQ(r.exit_code, 0) << run_log(r);
    EXPECT_EQ(dir.names("B/archives"), std::vector<std::string>{});
    ASSERT_EQ(dir.names("B/inbound").size(), 1u) << run_log(r);

    // B: toss into its own area.
    r = run_in(b, shell_quote(built_program("qir")) + " I qir.cfg");
    ASSERT_EQ(r.exit_code, 20) << run_log(r) << dir.read("B/qir.log");
    EXPECT_EQ(dir.names("B/bad"), std::vector<std::string>{});

    const std::string at_a = only_message(dir, "A/msg/fido.test");
    const std::string at_b = only_message(dir, "B/msg/fido.test");
    ASSERT_FALSE(at_a.empty());
    ASSERT_FALSE(at_b.empty()) << dir.read("B/qir.log");
    const auto ha = header_of(at_a), hb = header_of(at_b);
    EXPECT_EQ(hb.from, m.from);
    EXPECT_EQ(hb.to, m.to);
    EXPECT_EQ(hb.subject, m.subject);
    EXPECT_EQ(hb.date, m.date);
    // Names, subject and date fields whole, padding included.
    EXPECT_EQ(at_b.substr(0, ftn::stored_msg::kTimesRead), at_a.substr(0, ftn::stored_msg::kTimesRead));
    // The packed message names the node that passed it on.
    EXPECT_EQ(ha.orig_node, 1u);
    EXPECT_EQ(hb.orig_node, 10u);
    // The body, kludges, tear and origin lines arrive byte for byte; A's PATH line is last.
    EXPECT_EQ(travelling_text(at_b), travelling_text(at_a));
    EXPECT_EQ(travelling_text(at_b),
              "\x01MSGID: 2:250/1 6a1f0001\rHello from the far side of the wire.\r\r"
              "--- hand-typed\r * Origin: The uplink (2:250/1)\r");
    const std::string b_text = at_b.substr(ftn::stored_msg::kHeaderSize);
    EXPECT_EQ(b_text.substr(b_text.rfind("\x01PATH:")), std::string("\x01PATH: 250/10\r") + '\0') << b_text;
}

INSTANTIATE_TEST_SUITE_P(Binkd, TwoNodes,
                         ::testing::Values(Delivery{"CrashMailACalls", 'C', true},
                                           Delivery{"HoldMailBPolls", 'H', false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
