#pragma once
// Starting the built qir in a node's tree and ending it with SIGKILL: before its k-th call
// that changes a file (through the preloaded kill_at_write module), or after a delay.
#include <string>

#include "crash/tree.h"

namespace crash {

struct KillPlan {
    enum class Kind { none, at_call, after_delay };
    Kind kind = Kind::none;
    unsigned long call = 0;    // at_call: killed just before this call (1 is the first)
    double delay_seconds = 0;  // after_delay: from the start of the process

    std::string describe() const;  // "before call 5123", "after 4.250 ms", "no kill"
};

struct RunResult {
    bool killed = false;     // ended by SIGKILL (ours or the preloaded module's)
    bool timed_out = false;  // killed by us for taking too long
    int exit_code = -1;      // when it exited
    double seconds = 0;
    unsigned long calls = 0;  // file-changing calls, when counted
    std::string ending;       // what the log's last "Ending-" line of this run says, or ""
    std::string killed_call;  // the call the preloaded module killed it before, as it named it
};

struct QirRunner {
    std::string qir;      // the built program
    std::string preload;  // the kill_at_write module
    double timeout_seconds = 120;

    // Runs `qir <mode> qir.cfg` in `node` with TZ=UTC0, standard input from /dev/null and
    // standard output and error into `output`. With `count_calls` the preloaded module
    // counts the file-changing calls of a run that ends normally.
    RunResult run(const std::string& node, Mode mode, const KillPlan& plan, const std::string& output,
                  bool count_calls = false) const;
};

}  // namespace crash
