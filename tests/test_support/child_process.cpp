/*
 * Starts a program with fork and execv and ends it again, with pid_ as the shared state. wait()
 * polls every 50 ms and sets pid_ to -1 once the program is reaped; stop() uses the same wait() as
 * a grace time of 10 seconds before it sends SIGKILL. With pid_ no longer positive both return at
 * once, so the destructor may follow an explicit stop().
 */
#include "tests/test_support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace ftn_test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& output,
                           const std::vector<std::string>& env) {
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Opened before chdir, so a relative output path counts from the test's directory and not
        // from dir.
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (const auto& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Set on both sides, so the group exists whichever of the two runs first.
    if (pid_ > 0) ::setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    // Kept because a successful wait() clears pid_, and the signal to the whole group at the end
    // still needs the number.
    const pid_t group = pid_;
    ::kill(pid_, SIGTERM);
    if (!wait(std::chrono::seconds(10)) && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ::kill(-group, SIGKILL);
}

}  // namespace ftn_test
