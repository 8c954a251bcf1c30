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

// Runs the measured programs from a small process of its own, forked before the bench
// grows. Linux counts what a child holds at fork into its peak memory (the copied pages
// are its until exec, and exec keeps their mark), so a child of the bench itself would show
// the bench's own size, not the program's.
class Launcher {
public:
    Launcher();   // forks the launching process: make one early, while the bench is small
    ~Launcher();  // ends it
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    bool ok() const { return pid_ > 0; }
    // As run_measured, run by the launching process; started is false when it is gone.
    RunResult run(const std::vector<std::string>& argv, const std::string& dir,
                  const std::string& output_file);

private:
    int pid_ = -1;
    int requests_ = -1;  // to the launcher
    int results_ = -1;   // from it
};

struct SyscallCount {
    std::uint64_t total = 0;
    std::vector<std::pair<std::string, std::uint64_t>> by_name;  // most called first
};

// Reads the summary that `strace -c` writes; nullopt when it holds no total line.
std::optional<SyscallCount> parse_strace_summary(const std::string& text);

// Runs the command under `strace -f -c`; nullopt when strace could not run it.
std::optional<SyscallCount> count_syscalls(Launcher& launcher, const std::string& strace_binary,
                                           const std::vector<std::string>& argv,
                                           const std::string& dir, const std::string& output_file);

}  // namespace toss_bench
