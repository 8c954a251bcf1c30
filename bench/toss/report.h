#pragma once
// The benchmark's tables: one per base format comparing the programs on one workload, and
// one for qir's cost per message as the batch grows.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bench/toss/runner.h"
#include "bench/toss/workload.h"

namespace toss_bench {

struct ProgramResult {
    std::string name;             // "qir I", "crashmail TOSS", "file-system floor"
    std::string not_run;          // why it did not run; empty when it did
    RunResult timed;
    std::size_t messages = 0;     // the workload's
    std::size_t stored = 0;
    std::size_t areas_short = 0;  // areas holding another number than they should
    std::optional<std::size_t> sent_on;  // echomail in the outbound packets; none for the floor
    std::optional<std::size_t> bad;      // messages put to bad mail; none for the floor
    std::optional<SyscallCount> syscalls;
    std::string syscalls_note;    // why there is no count
    std::string log_note;         // a line of the program's log that tells why mail went astray
    std::size_t full_messages = 0;  // set when only the first packet was tossed: the workload's size

    bool all_arrived() const { return stored == messages && areas_short == 0; }
    bool probe_only() const { return full_messages != 0; }
    // Ran the whole workload, stored every message and sent every one on.
    bool did_it_all() const {
        return not_run.empty() && !probe_only() && all_arrived() && (!sent_on || *sent_on == messages);
    }
};

void print_workload(const Workload& w, const std::string& base_shown);

// The table of one base format; rows in the order given. The ratio lines compare the first
// row (qir) with the others.
void print_comparison(const Workload& w, const std::vector<ProgramResult>& rows);

struct ScalePoint {
    std::size_t messages = 0;
    ProgramResult qir;
    // Its cost against the first point's, when measured apart from the two costs shown.
    std::optional<double> vs_first;
};
void print_scaling(const std::string& base_shown, const std::vector<ScalePoint>& points);
// The same batch over more and more areas (the point's `messages` being its area count),
// each cost per message also told against the first one's (vs_first when it is given).
void print_area_scaling(const std::string& base_shown, std::size_t messages, bool fast_search,
                        const std::vector<ScalePoint>& points);

std::string with_commas(std::size_t n);

}  // namespace toss_bench
