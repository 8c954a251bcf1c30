/*
 * Runs command lines through a shell and looks programs up on disk. Both ways of running fork a
 * child and wait for it to end; capturing sends its output to a temporary file, read back
 * afterwards. Lookup tries name variants, in PATH order for a bare name, and gives an empty string
 * when nothing fits.
 */
#include "platform/command.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace platform {

namespace {

int run_with_output_to(const std::string& command_line, int output_fd) {
    const char* comspec = std::getenv("COMSPEC");
    std::string shell = comspec && *comspec ? comspec : "/bin/sh";
    // Text still in our stdio buffers would otherwise appear after the command's own output.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (output_fd >= 0) {
            ::dup2(output_fd, STDOUT_FILENO);
            ::dup2(output_fd, STDERR_FILENO);
            ::close(output_fd);
        }
        ::execl(shell.c_str(), shell.c_str(), "-c", command_line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal is reported as a shell does: signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int run_command(const std::string& command_line) { return run_with_output_to(command_line, -1); }

int run_command_captured(const std::string& command_line, std::string* output, std::size_t limit) {
    // An unnamed file, not a pipe: a chatty command never blocks on a full pipe.
    char name[] = "/tmp/ftn-output-XXXXXX";
    const int fd = ::mkstemp(name);
    // Without a temporary file the command still runs, but uncaptured, and *output keeps its old
    // content.
    if (fd < 0) return run_command(command_line);
    ::unlink(name);
    const int status = run_with_output_to(command_line, fd);
    if (output) {
        // The child's writes moved the file offset it shares with us, so reading must first go
        // back to the start.
        output->clear();
        ::lseek(fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while (output->size() < limit && (n = ::read(fd, buf, sizeof buf)) > 0)
            output->append(buf, std::min<std::size_t>(std::size_t(n), limit - output->size()));
    }
    ::close(fd);
    return status;
}

std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped one
        // and reopens: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

namespace {
bool is_executable_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string try_variants(const std::string& base) {
    for (const char* ext : {"", ".exe", ".com"}) {
        std::string p = resolve_case(base + ext);
        if (is_executable_file(p)) return p;
    }
    return "";
}
}  // namespace

std::string find_program(std::string_view name) {
    if (name.empty()) return "";
    std::string n(name);
    if (n.find('/') != std::string::npos) return try_variants(n);
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string all = path;
    std::size_t i = 0;
    while (i <= all.size()) {
        std::size_t j = all.find(':', i);
        if (j == std::string::npos) j = all.size();
        std::string dir = all.substr(i, j - i);
        // An empty PATH entry is skipped, not taken as the current directory.
        if (!dir.empty()) {
            std::string hit = try_variants(join_path(dir, n));
            if (!hit.empty()) return hit;
        }
        i = j + 1;
    }
    return "";
}

bool file_sharing_installed() { return true; }

}  // namespace platform
