/*
 * Runs one qir process and turns the way it ended into a RunResult. The parent prepares arguments
 * and environment, notes the length of the log and forks; the child redirects its streams, enters
 * the node and becomes qir. The parent then kills it after a delay, or polls until it is gone or
 * out of time. Log, output and count file are read only once the child has been reaped, when it
 * can write no more to them.
 */
#include "crash/qir_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/test_support/packet_builder.h"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace crash {

std::string KillPlan::describe() const {
    char s[64];
    switch (kind) {
        case Kind::none: return "no kill";
        case Kind::at_call: std::snprintf(s, sizeof s, "before call %lu", call); return s;
        // The delay is kept in seconds and shown in milliseconds: 0.0125 gives "after 12.500 ms".
        case Kind::after_delay: std::snprintf(s, sizeof s, "after %.3f ms", delay_seconds * 1000); return s;
    }
    return "?";
}

namespace {

// Opened at its end, so the position is the length. A log that doesn't exist yet counts as 0, and
// all of it is then new.
long long file_length(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<long long>(f.tellg()) : 0;
}

// The reason of the last "Ending-" line written to the log after `from`.
std::string ending_since(const std::string& log, long long from) {
    const std::string text = ftn_test::read_file(log);
    if (from > static_cast<long long>(text.size())) from = 0;  // the log was started afresh
    const std::string_view tail = std::string_view(text).substr(std::size_t(from));
    const std::size_t at = tail.rfind("Ending-");
    if (at == std::string_view::npos) return "";
    // 7 is the length of "Ending-". Without a line end after it, the count below stays huge and
    // substr takes the rest of the text.
    const std::size_t begin = at + 7;
    return std::string(tail.substr(begin, tail.find_first_of("\r\n", begin) - begin));
}

// The environment of a run: ours without anything that would change the run, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v = *e;
        // Removed rather than just added again: with two entries of one name, the inherited one
        // could win. It also keeps a CRASHTEST_ variable of the caller from killing or counting in
        // a plain run.
        if (v.starts_with("TZ=") || v.starts_with("LD_PRELOAD=") || v.starts_with("CRASHTEST_") ||
            v.starts_with("ASAN_OPTIONS="))
            continue;
        env.emplace_back(v);
    }
    env.push_back("TZ=UTC0");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged until execve; the null at
// the end is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

RunResult QirRunner::run(const std::string& node, Mode mode, const KillPlan& plan, const std::string& output,
                         bool count_calls) const {
    // qir opens this path after the chdir into the node, the parent from its own directory, so
    // `output` has to be absolute when calls are counted.
    const std::string count_file = output + ".calls";
    std::vector<std::string> extra;
    if (plan.kind == KillPlan::Kind::at_call || count_calls) {
        extra.push_back("LD_PRELOAD=" + preload);
        // A sanitized qir would refuse to start behind a preloaded module.
        extra.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        if (plan.kind == KillPlan::Kind::at_call)
            extra.push_back("CRASHTEST_KILL_AT=" + std::to_string(plan.call));
        if (count_calls) extra.push_back("CRASHTEST_COUNT_FILE=" + count_file);
    }
    std::vector<std::string> env = environment(extra);
    std::vector<std::string> args = {qir, mode_letter(mode), "qir.cfg"};
    // Everything the child needs is made before the fork: this process may run threads.
    std::vector<char*> envp = pointers(env), argv = pointers(args);
    const std::string log = node + "/qir.log";
    // Taken before the fork, so that an ending left by an earlier run isn't taken for this one's.
    const long long log_before = file_length(log);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit, not exit: the child must not flush stdio buffers or run exit handlers copied from
        // the parent. 126 means the setup failed, 127 below that execve did.
        if (in < 0 || out < 0 || ::chdir(node.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close(in);
        ::close(out);
        // The other threads' files (another trial's tree being copied) are no business of
        // this qir: held open in it, they would look to that trial's qir like a packet
        // another program is still writing.
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    RunResult r;
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int status = 0;
    bool done = false;
    if (plan.kind == KillPlan::Kind::after_delay) {
        std::this_thread::sleep_for(std::chrono::duration<double>(plan.delay_seconds));
        // qir may have finished during the delay; it is then reaped here and the loop below is
        // skipped. Otherwise the loop reaps it after the kill.
        done = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!done) ::kill(pid, SIGKILL);
    }
    // Polling instead of a blocking wait lets the timeout be checked. After a timeout the loop
    // goes on until the killed child is reaped, and timed_out keeps the signal from being sent
    // again.
    while (!done) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0) throw std::runtime_error("waitpid failed");
        if (elapsed() > timeout_seconds && !r.timed_out) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    r.seconds = elapsed();
    // Also true after a timeout. A kill after a delay can come too late: killed is then false and
    // exit_code is set.
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.ending = ending_since(log, log_before);
    if (plan.kind == KillPlan::Kind::at_call) {
        const std::string said = ftn_test::read_file(output);
        const std::size_t at = said.find("crashtest: killed before call ");
        // 11 is the length of "crashtest: ", so what is kept reads like "killed before call 42,
        // write(out/x)".
        if (at != std::string::npos) r.killed_call = said.substr(at + 11, said.find('\n', at) - at - 11);
    }
    if (count_calls) {
        // The module writes the count at a normal exit only; after a kill there is no file and
        // calls stays 0.
        std::ifstream f(count_file);
        f >> r.calls;
        std::remove(count_file.c_str());
    }
    return r;
}

}  // namespace crash
