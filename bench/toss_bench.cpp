// qir I on a large generated batch: Type 2.2 packets from one uplink, echomail spread over
// many *.MSG areas with dupe checking and one downlink each, so the run reads, checks,
// stores and forwards every message.
//
//   toss_bench [packets] [messages per packet] [areas]     (default 100 200 200)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/command.h"
#include "tests/test_support/packet_builder.h"

namespace fs = std::filesystem;

namespace {
std::string area_tag(unsigned a) { return "BENCH.AREA" + std::to_string(a); }

std::size_t count_files(const std::string& dir, const std::string& extension) {
    std::size_t n = 0;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().extension() == extension) ++n;
    }
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    unsigned packets = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 100;
    unsigned per_packet = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 200;
    unsigned areas = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 200;
    if (areas == 0) areas = 1;
    char tmpl[] = "/tmp/toss-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    fs::create_directories(dir + "/inbound");

    std::string config =
        "address 2:250/10.0@fidonet\nlogfile qir.log\ninbound inbound\noutbound out\nbadmaildir bad\n";
    for (unsigned a = 0; a < areas; ++a) {
        config += "dupe " + area_tag(a) + " 5000 dupes/" + std::to_string(a) + ".dup\n";
        config += "*echo " + area_tag(a) + " msg/" + std::to_string(a) + " 2:250/1.0@fidonet +2:250/2.0@fidonet\n";
    }
    fs::create_directories(dir + "/dupes");
    if (!ftn_test::write_file(dir + "/qir.cfg", config)) return 1;

    std::string body(900, 'x');
    for (std::size_t i = 70; i < body.size(); i += 71) body[i] = '\r';
    unsigned serial = 0;
    for (unsigned p = 0; p < packets; ++p) {
        ftn_test::PacketBuilder packet(ftn_test::header_spec(ftn::pkt::kType22, {2, 250, 1, 0}, {2, 250, 10, 0}));
        for (unsigned m = 0; m < per_packet; ++m, ++serial) {
            ftn_test::PackedMessageSpec msg;
            msg.orig = {2, 250, 1, 0};
            msg.dest = {2, 250, 10, 0};
            msg.date = "22 Dec 26  18:04:11";
            msg.subject = "Benchmark message " + std::to_string(serial);
            char msgid[48];
            std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:250/1 %08x\r", serial);
            msg.text = ftn_test::echo_text(area_tag(serial % areas), msgid + body +
                                                                          "\r--- bench\r * Origin: bench (2:250/1)\r"
                                                                          "SEEN-BY: 250/1 10\r\x01PATH: 250/1\r");
            packet.add(msg);
        }
        char name[32];
        std::snprintf(name, sizeof name, "%08x.pkt", p + 1);
        if (!packet.write(dir + "/inbound/" + name)) return 1;
    }

    std::string command = "cd " + platform::shell_quote(dir) + " && " +
                          platform::shell_quote(std::string(FTN_BIN_DIR) + "/qir") +
                          " I qir.cfg >/dev/null 2>stderr.txt </dev/null";
    auto start = std::chrono::steady_clock::now();
    int code = platform::run_command(command);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::size_t stored = count_files(dir + "/msg", ".msg");
    std::size_t left = count_files(dir + "/inbound", ".pkt");
    std::size_t messages = std::size_t(packets) * per_packet;
    std::printf("qir I: %u packets of %u messages into %u areas, exit code %d\n", packets, per_packet, areas, code);
    std::printf("  %zu messages stored, %zu packets left in inbound\n", stored, left);
    std::printf("  %.3f s, %.0f messages/s\n", seconds, double(messages) / seconds);
    fs::remove_all(dir);
    return stored == messages && left == 0 ? 0 : 1;
}
