#pragma once
// Paths and the file-system operations of DOS, carried onto POSIX. Names are case-blind
// in the DOS sense: an existing file is found whatever the case of the name asked for.
#include <string>
#include <string_view>

namespace platform {

constexpr char kSeparator = '/';

// dir + "/" + name, tolerating a trailing separator on dir; an empty dir gives name.
std::string join_path(std::string_view dir, std::string_view name);
// The directory without its trailing separator(s) ("/" stays "/").
std::string strip_trailing_separator(std::string_view dir);
// The last component of a path.
std::string base_name(std::string_view path);
// Everything before the last separator ("" when there is none).
std::string dir_name(std::string_view path);

// The path with each component that does not exist as written replaced by an existing
// entry of the same name in another letter case (the first in sorted order). Components
// that exist in no case are kept as written.
std::string resolve_case(std::string_view path);

bool file_exists(const std::string& path);       // a regular file (case-blind)
// Any entry under exactly this name (no directory read, however large the directory).
bool exact_entry_exists(const std::string& path);
bool directory_exists(const std::string& path);  // a directory (case-blind)
// Creates one directory; true if it exists afterwards.
bool make_directory(const std::string& path);
// Creates the directory and every missing parent, outermost first.
bool make_directories(const std::string& path);
// rename(2) with the source found case-blind; fails (false) if the target exists.
bool rename_file(const std::string& from, const std::string& to);
// unlink(2) with the name found case-blind.
bool delete_file(const std::string& path);
// Size in bytes, or -1.
long long file_size(const std::string& path);

}  // namespace platform
