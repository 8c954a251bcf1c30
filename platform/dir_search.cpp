/*
 * Reads directories through readdir, which gives names in no set order, so the lists are sorted
 * before they are returned. find_files and refused_files both filter with wildcard_match and split
 * the matches by kind: what the first drops as neither file nor directory, the second reports, so
 * their tests on links must stay in step. DirectoryNames instead takes one snapshot of lower-cased
 * names and answers from memory; later changes on disk are not seen.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/paths.h"

namespace platform {

bool wildcard_match(std::string_view p, std::string_view n) {
    // Matched character by character, this pattern would demand a dot and miss a name such as
    // README.
    if (p == "*.*") return true;
    // Iterative match with single-star backtracking.
    std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    auto eq = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    // With "*.pkt" on "a.b.pkt" the star first takes nothing; '.' fails on 'a', so the star takes
    // "a". The next '.' matches but 'p' fails on 'b', so the star grows again until it holds "a.b"
    // and the rest fits.
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && eq(p[pi], n[ni])))) {
            ++pi; ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            // Only the latest star is retried: it takes one character more and the pattern resumes
            // just behind it.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

std::vector<DirEntry> find_files(const std::string& dir, std::string_view pattern, Attr attr) {
    std::vector<DirEntry> out;
    std::string real = resolve_case(dir.empty() ? "." : dir);
    DIR* d = ::opendir(real.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcard_match(pattern, name)) continue;
        // A file is taken only as itself: a symbolic link in its place, a pipe or a device
        // would have the programs read, send or delete what another put there. A link to a
        // directory is a directory.
        struct stat st {};
        const std::string full = join_path(real, name);
        if (::lstat(full.c_str(), &st) != 0) continue;
        // For a link, stat overwrites st, so the size and time returned are those of the directory
        // it leads to. A dangling link fails here and is dropped.
        if (S_ISLNK(st.st_mode) && (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) continue;
        bool is_dir = S_ISDIR(st.st_mode);
        if (!is_dir && !S_ISREG(st.st_mode)) continue;
        if (attr == Attr::normal && is_dir) continue;
        if (attr == Attr::directories && !is_dir) continue;
        out.push_back({name, is_dir, (long long)st.st_size, st.st_mtime});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

std::vector<std::string> refused_files(const std::string& dir, std::string_view pattern) {
    std::vector<std::string> out;
    const std::string real = resolve_case(dir.empty() ? "." : dir);
    DIR* d = ::opendir(real.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !wildcard_match(pattern, name)) continue;
        struct stat st {};
        const std::string full = join_path(real, name);
        if (::lstat(full.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) continue;
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            // find_files lists a link to a directory as a directory, so it is not refused here.
            if (::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
        }
        out.push_back(name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
std::string folded(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, which bytes above 127 become where char is signed.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

DirectoryNames::DirectoryNames(const std::string& dir) {
    DIR* d = ::opendir(resolve_case(dir.empty() ? "." : dir).c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) folded_.insert(folded(e->d_name));
    ::closedir(d);
}

bool DirectoryNames::holds(std::string_view name) const { return folded_.count(folded(name)) != 0; }

std::vector<DirEntry> find_files(const std::string& path_pattern, Attr attr) {
    auto p = path_pattern.rfind(kSeparator);
    if (p == std::string::npos) return find_files(".", path_pattern, attr);
    return find_files(p == 0 ? "/" : path_pattern.substr(0, p), std::string_view(path_pattern).substr(p + 1), attr);
}

}  // namespace platform
