#pragma once
// Find first / find next over a wildcard, carried onto POSIX: the pattern matches without
// regard to letter case, and the result is sorted by name so every run is deterministic.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

enum class Attr {
    normal,       // regular files only
    directories,  // directories only (never "." or "..")
    any,          // both
};

struct DirEntry {
    std::string name;  // as it is on disk
    bool is_directory = false;
    long long size = 0;
    std::time_t mtime = 0;
};

// DOS wildcard match without regard to case: '*' any run of characters, '?' any one
// character. "*.*" matches every name, with or without a dot.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The entries of `dir` whose names match `pattern`, sorted by name (byte order).
// A missing directory gives an empty list.
std::vector<DirEntry> find_files(const std::string& dir, std::string_view pattern,
                                 Attr attr = Attr::normal);

// The names matching `pattern` that find_files passes by although they are no
// directories: symbolic links to anything but a directory, pipes, devices, sockets. A
// scanner names them in its log.
std::vector<std::string> refused_files(const std::string& dir, std::string_view pattern);

// As find_files, with the directory and the pattern in one path such as "out/*.?ut".
std::vector<DirEntry> find_files(const std::string& path_pattern, Attr attr = Attr::normal);

// The names of one directory, read once, for asking about many names without regard to
// letter case: a case-blind lookup of a name that is missing reads the whole directory,
// so a search for the first free name would read it once per name tried. Every kind of
// entry counts, so a name held by a link or a device is not handed out either. A missing
// directory holds no names.
class DirectoryNames {
public:
    explicit DirectoryNames(const std::string& dir);
    bool holds(std::string_view name) const;

private:
    std::unordered_set<std::string> folded_;
};

}  // namespace platform
