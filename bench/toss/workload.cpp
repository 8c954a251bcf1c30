/*
 * Makes the benchmark's mail from a seed and writes it out as numbered packets, remembering the
 * area and text length given to each message. That record, the Workload, drives the rest:
 * copy_packets rebuilds the packet names from the count alone, and write_floor_plan turns the
 * per-message lists into file sizes. Area tags and directory names come from the same index, which
 * ties the packets to the directories where their messages are counted.
 */
#include "bench/toss/workload.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/test_support/packet_builder.h"

namespace fs = std::filesystem;

namespace toss_bench {

namespace {

constexpr std::size_t kStoredHeader = 190;  // a *.MSG file's header, for the floor's sizes
constexpr std::size_t kLinePool = 4096;

const char* const kWords[] = {
    "the",    "node",    "packet", "echo",    "mail",   "sysop",   "board",  "reply",  "net",
    "point",  "message", "tosser", "modem",   "zone",   "area",    "link",   "uplink", "feed",
    "about",  "which",   "would",  "could",   "there",  "their",   "other",  "again",  "after",
    "before", "system",  "nodelist", "binkd", "archive", "session", "call",  "night",  "weekly",
};

// Lines of 40 to 76 characters, each ending in CR as a reader writes them.
std::vector<std::string> line_pool(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<std::size_t> width(40, 76);
    std::vector<std::string> pool;
    pool.reserve(kLinePool);
    for (std::size_t i = 0; i < kLinePool; ++i) {
        std::size_t w = width(rng);
        std::string line;
        // Whole words can overshoot the width, so the line is then cut back to exactly w
        // characters, perhaps in mid-word; the CR comes on top.
        while (line.size() < w) {
            if (!line.empty()) line += ' ';
            line += kWords[word(rng)];
        }
        line.resize(w);
        line += '\r';
        pool.push_back(std::move(line));
    }
    return pool;
}

std::string packet_name(std::size_t n) {
    // Eight hex digits and the extension: packet 255 is 000000ff.pkt.
    char name[16];
    std::snprintf(name, sizeof name, "%08zx.pkt", n);
    return name;
}

}  // namespace

std::string area_tag(std::size_t area) {
    char tag[24];
    // %03zu pads but does not cut: area 7 is BENCH.A007, area 1000 is BENCH.A1000.
    std::snprintf(tag, sizeof tag, "BENCH.A%03zu", area);
    return tag;
}

std::string area_dir_name(std::size_t area) {
    char name[16];
    std::snprintf(name, sizeof name, "a%03zu", area);
    return name;
}

Workload generate_workload(const WorkloadShape& shape, const std::string& packet_dir) {
    Workload w;
    w.shape = shape;
    // Zero is raised to one: pick_area's upper bound, areas - 1, would wrap round, and with no
    // messages per packet serial would never advance.
    if (w.shape.areas == 0) w.shape.areas = 1;
    if (w.shape.per_packet == 0) w.shape.per_packet = 1;
    w.packet_dir = packet_dir;
    w.per_area.assign(w.shape.areas, 0);
    w.area_of.reserve(w.shape.messages);
    w.text_bytes.reserve(w.shape.messages);

    // One generator feeds every draw in sequence, so adding or reordering a draw changes what
    // follows for the same seed.
    std::mt19937 rng(w.shape.seed);
    const std::vector<std::string> pool = line_pool(rng);
    std::uniform_int_distribution<std::size_t> pick_line(0, pool.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_area(0, w.shape.areas - 1);
    // Body length: with the header fields and kludges the packed message averages 1.7 KB.
    std::uniform_int_distribution<std::size_t> body_length(1330, 1730);
    const std::string tail = "--- bench\r * Origin: A bench of mail (2:250/1)\r"
                             "SEEN-BY: 250/1 10\r\x01PATH: 250/1\r";

    // Counts across packets, which keeps the MSGIDs distinct; 250 messages at 100 per packet give
    // packets of 100, 100 and 50.
    std::size_t serial = 0;
    while (serial < w.shape.messages) {
        ftn_test::PacketHeaderSpec header =
            ftn_test::header_spec(ftn::pkt::kType2Plus, kUplink, kOurs);
        header.year = 2025;
        header.month = 2;  // March: the header counts months from 0
        header.day = 1;
        ftn_test::PacketBuilder packet(header);
        for (std::size_t m = 0; m < w.shape.per_packet && serial < w.shape.messages; ++m, ++serial) {
            std::size_t area = pick_area(rng);
            char kludges[80];
            std::snprintf(kludges, sizeof kludges, "\x01MSGID: 2:250/1 %08zx\r\x01PID: bench\r", serial);
            std::string body = kludges;
            // Measured with the kludges but without the tail; whole lines are added, so the body
            // can pass it by up to 76 bytes.
            std::size_t want = body_length(rng);
            while (body.size() < want) body += pool[pick_line(rng)];
            body += tail;

            ftn_test::PackedMessageSpec msg;
            msg.orig = kUplink;
            msg.dest = kOurs;
            char date[24];
            // Serial read as seconds of the day: 3661 gives 01:01:01, and 86400 starts again at
            // midnight.
            std::snprintf(date, sizeof date, "01 Mar 25  %02zu:%02zu:%02zu", serial / 3600 % 24,
                          serial / 60 % 60, serial % 60);
            msg.date = date;
            msg.from = "Bench Writer";
            msg.to = "All";
            msg.subject = "Bench message " + std::to_string(serial);
            msg.text = ftn_test::echo_text(area_tag(area), body);

            w.area_of.push_back(std::uint32_t(area));
            w.text_bytes.push_back(std::uint32_t(msg.text.size()));
            ++w.per_area[area];
            packet.add(msg);
        }
        std::string path = packet_dir + "/" + packet_name(w.packets + 1);
        std::string bytes = packet.bytes();
        if (!ftn_test::write_file(path, bytes)) {
            w.packets = 0;
            return w;
        }
        ++w.packets;
        w.packet_bytes += bytes.size();
    }
    return w;
}

bool copy_packets(const Workload& w, const std::string& inbound) {
    std::error_code ec;
    for (std::size_t p = 1; p <= w.packets; ++p) {
        // With no overwrite option an existing target is an error, so the inbound must not already
        // hold these names.
        fs::copy_file(w.packet_dir + "/" + packet_name(p), inbound + "/" + packet_name(p), ec);
        if (ec) return false;
    }
    return true;
}

bool write_floor_plan(const Workload& w, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    // The 1 is for the NUL that text_bytes leaves out: 1700 bytes of text give 190 + 1700 + 1 =
    // 1891.
    for (std::size_t i = 0; i < w.area_of.size(); ++i)
        out << "bases/" << area_dir_name(w.area_of[i]) << ' ' << kStoredHeader + w.text_bytes[i] + 1
            << '\n';
    return bool(out);
}

}  // namespace toss_bench
