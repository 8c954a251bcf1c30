#pragma once
// The file system as the tosser reaches it: one small interface, so that a run works on
// the real disk and a test can run it on files held in memory. Every operation keeps the
// contract of the free function of the same name (shared_file.h, dir_search.h, paths.h);
// posix_file_system() is those functions.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_search.h"
#include "platform/shared_file.h"

namespace platform {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // As platform::share_open: the same modes, name lookup and failures. The file may
    // outlive neither the file system nor, for a wrapper, what it wraps.
    std::unique_ptr<SharedFile> share_open(const std::string& path, std::string_view mode,
                                           OpenError* err = nullptr,
                                           NameCase name_case = NameCase::blind);
    // The raw open beneath share_open: the handle, with the name the file was found under
    // in `found`, or nothing with the reason in `err`.
    virtual std::unique_ptr<FileHandle> open_handle(const std::string& path, const OpenMode& mode,
                                                    NameCase name_case, std::string& found,
                                                    OpenError& err) = 0;

    virtual std::vector<DirEntry> find_files(const std::string& dir, std::string_view pattern,
                                             Attr attr = Attr::normal) = 0;
    // The names of the plain files in `dir` that match `pattern`, as find_files gives them
    // but without their sizes and times (asking for those costs a call a file), and `dir`
    // taken exactly as named; nothing when it cannot be read as a directory.
    virtual std::optional<std::vector<std::string>> file_names(const std::string& dir, std::string_view pattern);
    // As platform::refused_files (dir_search.h); none on a file system without links.
    virtual std::vector<std::string> refused_files(const std::string& dir, std::string_view pattern) {
        (void)dir;
        (void)pattern;
        return {};
    }
    virtual std::string resolve_case(std::string_view path) = 0;
    virtual bool file_exists(const std::string& path) = 0;
    virtual bool exact_entry_exists(const std::string& path) = 0;
    virtual bool directory_exists(const std::string& path) = 0;
    virtual bool make_directory(const std::string& path) = 0;
    // Made of directory_exists and make_directory, one level at a time from the outside.
    bool make_directories(const std::string& path);
    virtual bool rename_file(const std::string& from, const std::string& to) = 0;
    // rename(2), both names found case-blind: unlike rename_file, a file already under
    // the new name is replaced, in one step.
    virtual bool replace_file(const std::string& from, const std::string& to) = 0;
    virtual bool delete_file(const std::string& path) = 0;
    // Removes an empty directory; false when it is not empty, missing, or the file system
    // keeps its directories.
    virtual bool remove_directory(const std::string& path) {
        (void)path;
        return false;
    }
    // The names of the files in `dir` that a process other than this one holds open for
    // writing: a program that writes without the suite's lock (an archiver, a mailer) may
    // still be filling them. A file system without other processes names none.
    virtual std::set<std::string> written_by_other_processes(const std::string& dir) {
        (void)dir;
        return {};
    }
    // A hint that the first `bytes` of the file will soon be read: the system may start
    // reading them from the disk now, while other work goes on. Nothing is changed, and
    // nothing is told when the file cannot be opened.
    virtual void read_ahead(const std::string& path, std::int64_t bytes) {
        (void)path;
        (void)bytes;
    }
    // How many files the process may hold open at once: what a caller that keeps files
    // open between uses sizes its share of by.
    virtual std::size_t handle_budget() { return 1024; }
    // May a second thread open, write and close files on it while the first goes on with
    // other calls? Only then does a run hand work to a helper thread.
    virtual bool usable_from_threads() const { return false; }
};

// The real disk. It holds no state, so it serves every run of the process.
FileSystem& posix_file_system();

// Lets the process hold as many files open as the system allows it (the soft limit raised
// to the hard one, at most 65,536): a tosser of thousands of areas keeps a file open for
// each. The soft limit is often far lower than the hard one only for the sake of old
// programs that cannot handle many. Returns the limit now in force.
std::size_t raise_open_file_limit();

// Makes room now in the process's table of handles for the first `count` of them (at most
// the limit in force). Grown later, while helper threads run, the table waits at each
// doubling until the kernel knows no thread still reads the old one: milliseconds each.
void reserve_open_files(std::size_t count);

}  // namespace platform
