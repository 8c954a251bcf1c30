#include "router/busy_flag.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <climits>
#include <optional>
#include <string_view>

#include "platform/paths.h"

namespace yarp {

namespace {

// The process id a flag holds: decimal digits at its start, ended by its end or a blank
// or line end; nothing for anything else.
std::optional<pid_t> pid_in(std::string_view text) {
    long long value = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    if (i == 0 || value == 0) return std::nullopt;
    if (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) return std::nullopt;
    return pid_t(value);
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Makes the flag with this process's id in it in one step: a run killed between making
// it and writing into it would leave an empty flag, which keeps the node waiting. An
// unnamed file is written and then linked to the name (which fails on an existing
// name, as O_EXCL does); where the file system has none, the flag is made, then written.
// False with errno set when no flag was made.
bool create_flag(const std::string& path) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    std::string dir = platform::dir_name(path);
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY, 0644);
    if (fd >= 0) {
        bool written = ::write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
        const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
        int linked = written ? ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) : -1;
        int why = errno;
        ::close(fd);
        errno = why;
        if (linked == 0) return true;
        if (why == EEXIST) return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    ssize_t written = ::write(fd, pid.data(), pid.size());
    (void)written;  // an empty flag still keeps the mailer away
    ::close(fd);
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

BusyFlag::BusyFlag(std::string path, std::time_t now) : path_(std::move(path)) {
    // A few times at most: again after a stale flag is gone, or when one vanished while
    // being looked at.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string existing = platform::resolve_case(path_);
        if (!platform::exact_entry_exists(existing)) {
            if (create_flag(path_)) {
                held_ = true;
                return;
            }
            if (errno != EEXIST) return;
            existing = path_;
        }
        switch (examine(existing, now)) {
            case Found::live: busy_ = true; return;
            case Found::stale:
            case Found::vanished: break;
        }
    }
    busy_ = !held_ && platform::exact_entry_exists(platform::resolve_case(path_));
}

BusyFlag::~BusyFlag() {
    if (held_) ::unlink(path_.c_str());
}

BusyFlag::Found BusyFlag::examine(const std::string& existing, std::time_t now) {
    Fd fd(::open(existing.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    std::string text;
    if (fd.get() >= 0) {
        // Another yarp looking at the same flag holds this lock: it decides.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0) return Found::live;
        char buf[32];
        ssize_t n = S_ISREG(st.st_mode) ? ::read(fd.get(), buf, sizeof buf) : -1;
        if (n > 0) text.assign(buf, std::size_t(n));
    } else if (errno == ENOENT) {
        return Found::vanished;
    } else if (::lstat(existing.c_str(), &st) != 0) {
        return errno == ENOENT ? Found::vanished : Found::live;
    }

    std::string why;
    if (auto pid = pid_in(text)) {
        if (*pid == ::getpid()) {
            why = "it names process " + std::to_string(*pid) + ", this run itself";
        } else if (process_alive(*pid)) {
            holder_ = "process " + std::to_string(*pid);
            return Found::live;
        } else {
            why = "process " + std::to_string(*pid) + " is gone";
        }
    } else {
        std::time_t age = now - st.st_mtime;
        if (age < kNamelessBusyFlagAge) return Found::live;
        why = "it names no process and is " + std::to_string(age / 60) + " minutes old";
    }
    // Removed only while it is still the file looked at: a flag made meanwhile is live.
    struct stat again {};
    if (::lstat(existing.c_str(), &again) != 0) return Found::vanished;
    if (again.st_ino != st.st_ino || again.st_dev != st.st_dev) return Found::live;
    if (::unlink(existing.c_str()) != 0) return Found::live;
    removed_stale_ = why;
    return Found::stale;
}

}  // namespace yarp
