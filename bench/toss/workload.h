#pragma once
// The toss benchmark's workload: echomail from one uplink in Type 2+ packets, spread at
// random over many areas, every area forwarding to one downlink. Generated once per size,
// then copied into each program's inbound, so every program tosses the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ftn_address.h"

namespace toss_bench {

// Who is who on the bench: the uplink sends, we toss, the downlink gets every message.
inline const ftn::FtnAddress kUplink{2, 250, 1, 0};
inline const ftn::FtnAddress kOurs{2, 250, 10, 0};
inline const ftn::FtnAddress kDownlink{2, 250, 2, 0};

struct WorkloadShape {
    std::size_t messages = 100000;
    std::size_t per_packet = 100;
    std::size_t areas = 100;
    std::uint32_t seed = 1;
    // Not the packets but how qir finds the areas: by binary search over area tables kept
    // in buffer files held in memory (fast_search, diskbuftag, diskbufecho, use_xms), the
    // way a hub of thousands of areas sets it up, instead of by its index of the tags.
    bool fast_search = false;
};

struct Workload {
    WorkloadShape shape;
    std::string packet_dir;                   // the packets, *.pkt
    std::vector<std::uint32_t> area_of;       // area index of each message, in toss order
    std::vector<std::uint32_t> text_bytes;    // each message's text length (NUL not counted)
    std::vector<std::size_t> per_area;        // messages each area must end up holding
    std::size_t packets = 0;
    std::uint64_t packet_bytes = 0;           // all packets together, as they lie in the inbound
};

std::string area_tag(std::size_t area);       // "BENCH.A007"
std::string area_dir_name(std::size_t area);  // "a007": the area's own directory under bases/

// Writes the packets into `packet_dir` (which must exist) and returns what they hold.
// Messages are about 1.7 KB, each with a MSGID of its own, so none is a dupe.
// Returns a workload with packets == 0 when a packet could not be written.
Workload generate_workload(const WorkloadShape& shape, const std::string& packet_dir);

// Copies every packet of the workload into `inbound` (which must exist).
bool copy_packets(const Workload& w, const std::string& inbound);

// The file-system floor's plan: one line per message, "<area directory> <bytes>", in toss
// order, the bytes being what a *.MSG file of it would hold.
bool write_floor_plan(const Workload& w, const std::string& path);

}  // namespace toss_bench
