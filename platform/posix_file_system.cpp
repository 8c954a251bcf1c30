// The real disk behind the FileSystem interface: open(2) with flock(LOCK_EX | LOCK_NB),
// and the free functions of dir_search.h and paths.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <fstream>
#include <set>
#include <map>
#include <string>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace platform {
namespace {

OpenError classify(int e) {
    switch (e) {
        case ENOENT: case ENOTDIR: return OpenError::not_found;
        case EACCES: case EPERM: case EWOULDBLOCK: case EROFS: return OpenError::access_denied;
        case EMFILE: case ENFILE: return OpenError::too_many_open;
        case EEXIST: return OpenError::exists;
        default: return OpenError::other;
    }
}

class PosixHandle final : public FileHandle {
public:
    explicit PosixHandle(int fd) : fd_(fd) {}
    ~PosixHandle() override { close(); }

    long long read_at(void* buf, std::size_t n, std::int64_t offset) override {
        for (;;) {
            ssize_t r = ::pread(fd_, buf, n, offset);
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }
    long long write_at(const void* buf, std::size_t n, std::int64_t offset) override {
        for (;;) {
            ssize_t w = ::pwrite(fd_, buf, n, offset);
            if (w < 0 && errno == EINTR) continue;
            return w;
        }
    }
    std::int64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return -1;
        return st.st_size;
    }
    bool truncate(std::int64_t length) override { return ::ftruncate(fd_, length) == 0; }
    bool close() override {
        if (fd_ < 0) return true;
        // The lock goes with the last descriptor of the open file, and this is the only
        // one: every open is close-on-exec and none is duplicated, so close alone frees it.
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<FileHandle> open_handle(const std::string& path, const OpenMode& mode,
                                            NameCase name_case, std::string& found,
                                            OpenError& err) override {
        found = name_case == NameCase::exact ? path : platform::resolve_case(path);
        const int access = mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
        // Truncation waits until the lock is held: truncating a file that another process
        // holds would destroy its data.
        const int flags = access | O_CLOEXEC | (mode.create ? O_CREAT : 0) |
                          (mode.exclusive ? O_EXCL : 0);
        const int fd = ::open(found.c_str(), flags, 0666);
        if (fd < 0) {
            err = classify(errno);
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            err = e == EWOULDBLOCK ? OpenError::access_denied : classify(e);
            return nullptr;
        }
        auto handle = std::make_unique<PosixHandle>(fd);
        if (mode.truncate && !handle->truncate(0)) {
            err = classify(errno);
            return nullptr;
        }
        return handle;
    }

    std::vector<std::string> refused_files(const std::string& dir, std::string_view pattern) override {
        return platform::refused_files(dir, pattern);
    }
    std::vector<DirEntry> find_files(const std::string& dir, std::string_view pattern,
                                     Attr attr) override {
        return platform::find_files(dir, pattern, attr);
    }
    std::optional<std::vector<std::string>> file_names(const std::string& dir, std::string_view pattern) override {
        const std::string where = dir.empty() ? "." : dir;
        const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::vector<std::string> names;
        alignas(8) char buf[32768];
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                // getdents64 lays its records out as dirent64, each d_reclen long.
                const auto* e = reinterpret_cast<const dirent64*>(buf + at);
                if (e->d_reclen == 0) break;
                at += e->d_reclen;
                const std::string_view name = e->d_name;
                if (name == "." || name == ".." || !wildcard_match(pattern, name)) continue;
                // As find_files: only plain files, never a link in a file's place.
                bool plain = e->d_type == DT_REG;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    plain = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
                }
                if (plain) names.emplace_back(name);
            }
        }
        ::close(fd);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string resolve_case(std::string_view path) override { return platform::resolve_case(path); }
    bool file_exists(const std::string& path) override { return platform::file_exists(path); }
    bool exact_entry_exists(const std::string& path) override {
        return platform::exact_entry_exists(path);
    }
    bool directory_exists(const std::string& path) override {
        return platform::directory_exists(path);
    }
    bool make_directory(const std::string& path) override { return platform::make_directory(path); }
    bool rename_file(const std::string& from, const std::string& to) override {
        return platform::rename_file(from, to);
    }
    bool replace_file(const std::string& from, const std::string& to) override {
        return std::rename(platform::resolve_case(from).c_str(),
                           platform::resolve_case(to).c_str()) == 0;
    }
    bool delete_file(const std::string& path) override { return platform::delete_file(path); }
    bool remove_directory(const std::string& path) override {
        return ::rmdir(platform::resolve_case(path).c_str()) == 0;
    }
    // Every call is the system's own, on nothing but its arguments.
    bool usable_from_threads() const override { return true; }

    // Linux tells every process's open files under /proc: the descriptors that name a
    // file, and for each its open flags. One look at all of them answers for a whole
    // directory, as a scan of every process per file would cost thousands of calls each.
    std::set<std::string> written_by_other_processes(const std::string& dir) override {
        std::set<std::string> out;
        std::map<std::pair<dev_t, ino_t>, std::string> files;
        const std::string real = platform::resolve_case(dir.empty() ? "." : dir);
        if (DIR* d = ::opendir(real.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                struct stat st;
                if (e->d_name[0] != '.' && ::lstat((real + "/" + e->d_name).c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode))
                    files.emplace(std::pair{st.st_dev, st.st_ino}, e->d_name);
            }
            ::closedir(d);
        }
        if (files.empty()) return out;
        const std::string self = std::to_string(::getpid());
        DIR* proc = ::opendir("/proc");
        if (!proc) return out;
        while (const dirent* p = ::readdir(proc)) {
            const std::string pid = p->d_name;
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
                continue;
            const std::string fd_dir = "/proc/" + pid + "/fd";
            DIR* fds = ::opendir(fd_dir.c_str());
            if (!fds) continue;  // another user's process: not ours to see
            while (const dirent* f = ::readdir(fds)) {
                if (f->d_name[0] == '.') continue;
                struct stat st;
                if (::stat((fd_dir + "/" + f->d_name).c_str(), &st) != 0) continue;
                const auto file = files.find(std::pair{st.st_dev, st.st_ino});
                if (file == files.end()) continue;
                std::ifstream info("/proc/" + pid + "/fdinfo/" + f->d_name);
                std::string key;
                unsigned long flags = 0;
                while (info >> key)
                    if (key == "flags:" && (info >> std::oct >> flags)) break;
                if ((flags & O_ACCMODE) != O_RDONLY) out.insert(file->second);
            }
            ::closedir(fds);
        }
        ::closedir(proc);
        return out;
    }

    // Not through a link, and never held up by a pipe or a device: it is only a hint.
    void read_ahead(const std::string& path, std::int64_t bytes) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) return;
        ::posix_fadvise(fd, 0, off_t(bytes), POSIX_FADV_WILLNEED);
        ::close(fd);
    }

    std::size_t handle_budget() override {
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 1024;
        return std::size_t(lim.rlim_cur);
    }
};

}  // namespace

FileSystem& posix_file_system() {
    static PosixFileSystem fs;
    return fs;
}

std::size_t raise_open_file_limit() {
    constexpr rlim_t kMost = 65536;
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    const rlim_t want = lim.rlim_max == RLIM_INFINITY ? kMost : std::min(lim.rlim_max, kMost);
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
        rlimit raised = lim;
        raised.rlim_cur = want;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY ? std::size_t(kMost) : std::size_t(lim.rlim_cur);
}

void reserve_open_files(std::size_t count) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    if (lim.rlim_cur != RLIM_INFINITY) count = std::min<std::size_t>(count, std::size_t(lim.rlim_cur));
    count = std::min<std::size_t>(count, std::size_t(std::numeric_limits<int>::max()));
    // The kernel's table starts with room for 64 (and grows by doubling from there).
    if (count <= 64) return;
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0) return;
    // A copy at the highest number asked for grows the table to hold it, in one step.
    const int high = ::fcntl(any, F_DUPFD_CLOEXEC, int(count - 1));
    if (high >= 0) ::close(high);
    ::close(any);
}

}  // namespace platform
