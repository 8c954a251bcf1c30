/*
 * Holds the parts of FileSystem built on its virtual calls, so an implementation supplies only the
 * primitives.
 */
#include "platform/file_system.h"

#include "platform/paths.h"

namespace platform {

std::unique_ptr<SharedFile> FileSystem::share_open(const std::string& path, std::string_view mode,
                                                   OpenError* err, NameCase name_case) {
    const std::optional<OpenMode> m = parse_open_mode(mode);
    OpenError e = OpenError::other;
    std::string found;
    std::unique_ptr<FileHandle> handle;
    // A mode that does not parse opens nothing and leaves the error at other.
    if (m) handle = open_handle(path, *m, name_case, found, e);
    if (err) *err = handle ? OpenError::none : e;
    if (!handle) return nullptr;
    return std::make_unique<SharedFile>(std::move(handle), std::move(found), *m);
}

std::optional<std::vector<std::string>> FileSystem::file_names(const std::string& dir, std::string_view pattern) {
    // directory_exists ignores letter case, so the exact test comes first.
    if (!exact_entry_exists(dir) || !directory_exists(dir)) return std::nullopt;
    std::vector<std::string> names;
    for (DirEntry& e : find_files(dir, pattern, Attr::normal)) names.push_back(std::move(e.name));
    return names;
}

bool FileSystem::make_directories(const std::string& path) {
    std::string p = strip_trailing_separator(path);
    if (p.empty() || directory_exists(p)) return true;
    std::string parent = dir_name(p);
    // The parent of "/" is "/" again, and the comparison ends the recursion there. "a/b/c" makes
    // a, then a/b, then a/b/c.
    if (!parent.empty() && parent != p && !make_directories(parent)) return false;
    return make_directory(p);
}

}  // namespace platform
