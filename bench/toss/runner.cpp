/*
 * Starts programs as child processes and measures them, with a long-lived helper process standing
 * between the bench and those children. A Launcher sends each request down one pipe and blocks on
 * the other until the result comes back, so requests run one at a time. In the helper,
 * launcher_loop rebuilds the request and hands it to run_measured, which forks again, execs the
 * program and fills in the figures from wait4. count_syscalls takes the same route with strace put
 * in front of the command, then parses the summary file strace leaves behind.
 */
#include "bench/toss/runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

#include "tests/test_support/packet_builder.h"

namespace toss_bench {

namespace {

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// The pipe between the bench and its launcher carries a request as a count of strings,
// each a length and its bytes (argv..., directory, output file), and the RunResult back
// as it lies in memory: both ends are the same program.
bool write_all(int fd, const void* data, std::size_t size) {
    // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
    // stopped; a write cut short by a signal (EINTR) is tried again.
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // End of file gives n == 0 and counts as failure, even between requests: that is how
        // launcher_loop learns that the bench has closed its end.
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool write_strings(int fd, const std::vector<std::string>& strings) {
    std::uint32_t count = std::uint32_t(strings.size());
    if (!write_all(fd, &count, sizeof count)) return false;
    for (const std::string& s : strings) {
        std::uint32_t size = std::uint32_t(s.size());
        if (!write_all(fd, &size, sizeof size) || !write_all(fd, s.data(), s.size())) return false;
    }
    return true;
}

bool read_strings(int fd, std::vector<std::string>& strings) {
    std::uint32_t count = 0;
    if (!read_all(fd, &count, sizeof count)) return false;
    strings.assign(count, "");
    for (std::string& s : strings) {
        std::uint32_t size = 0;
        if (!read_all(fd, &size, sizeof size)) return false;
        s.resize(size);
        if (!read_all(fd, s.data(), size)) return false;
    }
    return true;
}

[[noreturn]] void launcher_loop(int requests, int results) {
    std::vector<std::string> request;
    while (read_strings(requests, request) && request.size() >= 2) {
        // Strings come off in the reverse of the order Launcher::run pushed them: output file,
        // then directory, and what is left is argv.
        std::string output_file = request.back();
        request.pop_back();
        std::string dir = request.back();
        request.pop_back();
        RunResult r = run_measured(request, dir, output_file);
        if (!write_all(results, &r, sizeof r)) break;
    }
    ::_exit(0);
}

}  // namespace

Launcher::Launcher() {
    // Close-on-exec, so no program it starts holds on to them.
    int to_launcher[2], from_launcher[2];
    if (::pipe2(to_launcher, O_CLOEXEC) != 0) return;
    if (::pipe2(from_launcher, O_CLOEXEC) != 0) {
        ::close(to_launcher[0]);
        ::close(to_launcher[1]);
        return;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(to_launcher[1]);
        ::close(from_launcher[0]);
        // Does not return, so the child cannot fall through into the bench's code.
        launcher_loop(to_launcher[0], from_launcher[1]);
    }
    ::close(to_launcher[0]);
    ::close(from_launcher[1]);
    if (pid < 0) {
        ::close(to_launcher[1]);
        ::close(from_launcher[0]);
        return;
    }
    // Set only once both pipes and the fork have succeeded; on the early returns pid_ stays -1 and
    // ok() is false.
    requests_ = to_launcher[1];
    results_ = from_launcher[0];
    pid_ = pid;
}

Launcher::~Launcher() {
    // Closing the request pipe comes first: it ends the launcher's read and so its loop. Waiting
    // before that would block for ever.
    if (requests_ >= 0) ::close(requests_);
    if (results_ >= 0) ::close(results_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

RunResult Launcher::run(const std::vector<std::string>& argv, const std::string& dir,
                        const std::string& output_file) {
    RunResult r;
    std::vector<std::string> request = argv;
    request.push_back(dir);
    request.push_back(output_file);
    if (!ok() || !write_strings(requests_, request) || !read_all(results_, &r, sizeof r)) return RunResult{};
    return r;
}

RunResult run_measured(const std::vector<std::string>& argv, const std::string& dir,
                       const std::string& output_file) {
    RunResult r;
    if (argv.empty()) return r;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        // Opened before the chdir, so a relative output_file is resolved against the launcher's
        // current directory, not against dir.
        int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return r;
    r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The child exits with 126 when its setup fails and 127 when execv returns; death by a signal
    // still counts as started, and SIGKILL (9) gives exit_code 137.
    r.started = !(WIFEXITED(status) && WEXITSTATUS(status) >= 126);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.user_seconds = seconds_of(usage.ru_utime);
    r.system_seconds = seconds_of(usage.ru_stime);
    r.peak_kb = usage.ru_maxrss;
    return r;
}

std::optional<SyscallCount> parse_strace_summary(const std::string& text) {
    // "% time  seconds  usecs/call  calls  [errors]  syscall": the calls are always the
    // fourth column, the name the last; the errors column is blank where there were none.
    SyscallCount count;
    bool have_total = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // Drops the heading, which starts with %, and the rules of dashes; a row such as "50.00
        // 0.001 10 100 read" passes, with its calls, 100, in w[3].
        if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
        std::uint64_t calls = 0;
        try {
            calls = std::stoull(w[3]);
        } catch (...) {
            continue;
        }
        if (w.back() == "total") {
            count.total = calls;
            have_total = true;
        } else {
            count.by_name.emplace_back(w.back(), calls);
        }
    }
    if (!have_total) return std::nullopt;
    // Stable, so names with equal counts keep the order strace listed them in.
    std::stable_sort(count.by_name.begin(), count.by_name.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return count;
}

std::optional<SyscallCount> count_syscalls(Launcher& launcher, const std::string& strace_binary,
                                           const std::vector<std::string>& argv,
                                           const std::string& dir, const std::string& output_file) {
    std::string summary = dir + "/strace.txt";
    // -o keeps the summary apart from the program's own output, and -- stops strace from taking
    // the program's arguments as its options.
    std::vector<std::string> traced = {strace_binary, "-f", "-c", "-o", summary, "--"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    RunResult r = launcher.run(traced, dir, output_file);
    if (!r.started) return std::nullopt;
    return parse_strace_summary(ftn_test::read_file(summary));
}

}  // namespace toss_bench
