/*
 * Splits and joins paths as plain text, and puts a case-blind layer over the POSIX calls. The
 * operations pass their names through resolve_case, which walks the path component by component
 * and asks find_in_dir only where a name does not exist as written; the system call then gets the
 * corrected path. Creation is the exception: make_directory hands mkdir the name as given.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_system.h"

namespace platform {

std::string join_path(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (out.back() != kSeparator) out.push_back(kSeparator);
    out.append(name);
    return out;
}

std::string strip_trailing_separator(std::string_view dir) {
    std::string out(dir);
    while (out.size() > 1 && out.back() == kSeparator) out.pop_back();
    return out;
}

std::string base_name(std::string_view path) {
    auto p = path.rfind(kSeparator);
    return std::string(p == path.npos ? path : path.substr(p + 1));
}

std::string dir_name(std::string_view path) {
    auto p = path.rfind(kSeparator);
    if (p == path.npos) return "";
    // Cutting at 0 would give "", which stands for a path without a separator, so "/etc" gives
    // "/".
    if (p == 0) return "/";
    return std::string(path.substr(0, p));
}

namespace {
bool exists(const std::string& p) {
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link counts as existing.
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` without regard to case, or "".
std::string find_in_dir(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::vector<std::string> hits;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) hits.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (hits.empty()) return "";
    // Several entries may differ only in case; sorting makes the choice independent of readdir
    // order.
    std::sort(hits.begin(), hits.end());
    return hits.front();
}
}  // namespace

std::string resolve_case(std::string_view path) {
    std::string whole(path);
    // A path that exists as written costs one lstat and no directory reading.
    if (whole.empty() || exists(whole)) return whole;
    std::string out;
    std::size_t i = 0;
    if (whole[0] == kSeparator) { out = "/"; i = 1; }
    bool still_resolving = true;
    // With "/srv/in/X.PKT" on disk, "/srv/IN/x.pkt" keeps "/srv", finds "in" for "IN", then looks
    // for "x.pkt" in "/srv/in" and gives the name on disk.
    while (i <= whole.size()) {
        std::size_t j = whole.find(kSeparator, i);
        if (j == std::string::npos) j = whole.size();
        std::string comp = whole.substr(i, j - i);
        // Doubled separators yield empty components, which are dropped.
        if (!comp.empty()) {
            std::string cand = out.empty() || out.back() == kSeparator ? out + comp : out + "/" + comp;
            if (still_resolving && !exists(cand) && comp != "." && comp != "..") {
                std::string dir = out.empty() ? "." : out;
                std::string hit = find_in_dir(dir, comp);
                if (!hit.empty()) {
                    cand = out.empty() || out.back() == kSeparator ? out + hit : out + "/" + hit;
                } else {
                    still_resolving = false;  // nothing below a missing directory exists
                }
            }
            out = cand;
        }
        if (j == whole.size()) break;
        i = j + 1;
    }
    // The loop rebuilds the path without its final separator, so "IN/" needs it put back to become
    // "in/".
    if (!whole.empty() && whole.back() == kSeparator && (out.empty() || out.back() != kSeparator))
        out.push_back(kSeparator);
    return out;
}

bool exact_entry_exists(const std::string& path) { return exists(path); }

bool file_exists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts here although find_files passes it
    // by.
    return ::stat(resolve_case(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(const std::string& path) {
    struct stat st {};
    return ::stat(resolve_case(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // mkdir also fails when the directory is already there, perhaps made by another process; that
    // is success. A plain file under the name is not.
    return directory_exists(path);
}

// The walk over the parents lives in FileSystem, which comes back to make_directory above for each
// level.
bool make_directories(const std::string& path) { return posix_file_system().make_directories(path); }

bool rename_file(const std::string& from, const std::string& to) {
    std::string src = resolve_case(from);
    std::string dst = resolve_case(to);
    // Renaming "foo" to "FOO" resolves both names to "foo"; without the literal target the rename
    // would succeed and change nothing.
    if (dst == src) dst = to;  // a change of letter case only
    else if (exists(dst)) return false;  // DOS rename never replaces a file
    return ::rename(src.c_str(), dst.c_str()) == 0;
}

// unlink removes a link itself, not what it leads to.
bool delete_file(const std::string& path) { return ::unlink(resolve_case(path).c_str()) == 0; }

long long file_size(const std::string& path) {
    struct stat st {};
    if (::stat(resolve_case(path).c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

}  // namespace platform
