// The real disk behind the FileSystem interface: open(2) with flock(LOCK_EX | LOCK_NB),
// and the free functions of dir_search.h and paths.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace platform {
namespace {

OpenError classify(int e) {
    switch (e) {
        case ENOENT: case ENOTDIR: return OpenError::not_found;
        case EACCES: case EPERM: case EWOULDBLOCK: case EROFS: return OpenError::access_denied;
        case EMFILE: case ENFILE: return OpenError::too_many_open;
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
        ::flock(fd_, LOCK_UN);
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
        const int flags = access | O_CLOEXEC | (mode.create ? O_CREAT : 0);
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

    std::vector<DirEntry> find_files(const std::string& dir, std::string_view pattern,
                                     Attr attr) override {
        return platform::find_files(dir, pattern, attr);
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
};

}  // namespace

FileSystem& posix_file_system() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace platform
