#pragma once
// A program that a test runs beside itself (a mailer, a news server): started in a process
// group of its own with its output in a file, and ended by its process id.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ftn_test {

class ChildProcess {
public:
    // Runs argv[0] (a path) in `dir`, standard input from /dev/null, standard output and
    // error into `output`; `env` holds "NAME=value" settings added to the environment.
    // The program is killed when the test process dies, so none outlives a crashed test.
    ChildProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& output,
                 const std::vector<std::string>& env = {});
    ~ChildProcess();  // stop()
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The exit code (128 + signal for a killed program) once the program has ended by
    // itself within `limit`; nothing while it still runs. A zero limit only looks.
    std::optional<int> wait(std::chrono::milliseconds limit);

    // Terminates the program, kills it if it lingers, and with it whatever it left running
    // in its group.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace ftn_test
