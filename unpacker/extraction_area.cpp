/*
 * Gives the archiver a private directory beneath the packet directory and hands over its results
 * by rename. For each archive the calls go prepare, move_packets, clear. The descriptor that the
 * first successful prepare opens stays in lock_fd_ until the destructor closes it, so later
 * archives run under the same lock. move_packets collects and checks the whole list of names
 * before its first rename, and clear removes whatever is still there, whether or not the moves
 * worked.
 */
#include "unpacker/extraction_area.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/dir_search.h"
#include "platform/paths.h"

namespace unpacker {

namespace fs = std::filesystem;

namespace {

std::string without_separator(const std::string& dir) { return platform::strip_trailing_separator(dir); }

// Everything inside `dir`, not following links; how many entries went.
std::size_t remove_contents(const std::string& dir) {
    std::error_code ec;
    std::size_t removed = 0;
    // The error_code forms report through ec instead of throwing; a directory that cannot be
    // opened ends the loop at once with a count of 0.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code gone;
        fs::remove_all(it->path(), gone);
        // Only direct entries are counted, so a subdirectory is one however much it holds.
        ++removed;
    }
    return removed;
}

bool sync_path(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed fsync; the result is
    // true only when both worked.
    return ::close(fd) == 0 && synced;
}

// rename(2) that fails rather than replace an entry; where the file system cannot say
// so, a hard link (which fails on an existing name) does the same.
bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL comes from a file system without RENAME_NOREPLACE and ENOSYS from a kernel without
    // the call. Any other errno, EEXIST among them, is a real refusal and must not reach the
    // fallbacks.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST) return false;
    return platform::rename_file(from, to);
}

}  // namespace

// path_ is built from the packet_directory_ member, already case-resolved, which works because
// members are initialized in the order the class declares them. Swapping the two declarations
// would break it.
ExtractionArea::ExtractionArea(std::string packet_directory)
    : packet_directory_(platform::resolve_case(packet_directory)),
      path_(packet_directory_ + kExtractionDirectoryName + platform::kSeparator) {}

ExtractionArea::~ExtractionArea() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

ExtractionArea::Ready ExtractionArea::prepare(std::FILE* err) {
    // The lock lives as long as this descriptor, so it is taken once and kept; a failed attempt
    // leaves lock_fd_ at -1 and the next call tries again.
    if (lock_fd_ < 0) {
        const std::string dir = platform::resolve_case(packet_directory_);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return Ready::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // close may overwrite errno, which the caller reads to explain a failure.
            int why = errno;
            ::close(fd);
            errno = why;
            return why == EWOULDBLOCK ? Ready::held_by_another : Ready::failed;
        }
        lock_fd_ = fd;
    }
    const std::string dir = without_separator(path_);
    struct stat st {};
    // When lstat fails, control falls through to mkdir, whose own errno then tells the caller what
    // is wrong.
    if (::lstat(dir.c_str(), &st) == 0) {
        // A link there is never followed: emptying it would empty what it points at.
        if (!S_ISDIR(st.st_mode)) {
            if (::unlink(dir.c_str()) != 0) return Ready::failed;
        } else if (std::size_t left = remove_contents(dir)) {
            std::fprintf(err, "tavishen: %s: removed %zu file(s) an interrupted run left\n", dir.c_str(), left);
            return Ready::ready;
        } else {
            return Ready::ready;
        }
    }
    // Reached when nothing was there or a non-directory was just unlinked. Mode 0700 keeps other
    // users out of half-written packets.
    return ::mkdir(dir.c_str(), 0700) == 0 ? Ready::ready : Ready::failed;
}

bool ExtractionArea::move_packets(std::FILE* err) {
    const std::string dir = without_separator(path_);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // is_regular_file follows links, so a link to a plain file passes it; the is_symlink test
        // is what turns that away.
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) {
            std::fprintf(err, "tavishen: the archiver made %s, which is no plain file; nothing is moved\n",
                         it->path().c_str());
            return false;
        }
        names.push_back(it->path().filename().string());
    }
    // An error also ends the loop above, so without this test a listing broken off halfway would
    // pass for the complete one.
    if (ec) {
        std::fprintf(err, "tavishen: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(names.begin(), names.end());
    // All names are compared before the first rename: if the third of three is taken, the first
    // two have not been moved either.
    const platform::DirectoryNames taken(packet_directory_);
    for (const std::string& name : names) {
        if (taken.holds(name)) {
            std::fprintf(err, "tavishen: %s is in %s already; nothing of the archive is moved\n", name.c_str(),
                         packet_directory_.c_str());
            return false;
        }
    }
    for (const std::string& name : names) {
        const std::string from = platform::join_path(dir, name);
        const std::string to = platform::join_path(packet_directory_, name);
        // The archive goes once the packets are in place; power may fail right after.
        sync_path(from, O_RDONLY);
        if (!rename_without_replacing(from, to)) {
            std::fprintf(err, "tavishen: cannot move %s to %s\n", from.c_str(), to.c_str());
            return false;
        }
    }
    sync_path(platform::resolve_case(packet_directory_), O_RDONLY | O_DIRECTORY);
    return true;
}

void ExtractionArea::clear() {
    const std::string dir = without_separator(path_);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return;
    // rmdir removes only an empty directory, hence the emptying first; a link or plain file under
    // this name is just unlinked.
    if (S_ISDIR(st.st_mode)) {
        remove_contents(dir);
        ::rmdir(dir.c_str());
    } else {
        ::unlink(dir.c_str());
    }
}

}  // namespace unpacker
