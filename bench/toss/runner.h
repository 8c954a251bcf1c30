#pragma once
// Runs one program of the bench as a child process and takes what the kernel says of it:
// wall time around the whole process, its CPU time and its peak memory (wait4), and, in a
// second run under strace, the system calls it made.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toss_bench {

struct RunResult {
    bool started = false;
    int exit_code = -1;      // exit status, or 128 + signal
    double wall_seconds = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    long peak_kb = 0;        // ru_maxrss of the child
};

// Runs argv[0] (a path) with its arguments in `dir`, standard input empty and both output
// streams into `output_file`, and waits for it.
RunResult run_measured(const std::vector<std::string>& argv, const std::string& dir,
                       const std::string& output_file);

struct SyscallCount {
    std::uint64_t total = 0;
    std::vector<std::pair<std::string, std::uint64_t>> by_name;  // most called first
};

// Reads the summary that `strace -c` writes; nullopt when it holds no total line.
std::optional<SyscallCount> parse_strace_summary(const std::string& text);

// Runs the command under `strace -f -c`; nullopt when strace could not run it.
std::optional<SyscallCount> count_syscalls(const std::string& strace_binary,
                                           const std::vector<std::string>& argv,
                                           const std::string& dir, const std::string& output_file);

}  // namespace toss_bench
