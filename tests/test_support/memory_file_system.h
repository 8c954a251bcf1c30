#pragma once
// Files held in memory with the contract of the real disk, so that a test of the tosser's
// logic leaves nothing on the disk: an open file is held exclusively (a second open of it
// fails as access denied, in this process too, as flock does), a name is found without
// regard to letter case where the disk would find it, listings come sorted by name, a
// file cannot be made in a missing directory, one that must be new refuses a name that is
// there (as O_EXCL does), and a rename never replaces a file. A read-
// only open of a directory succeeds and its reads fail, as on Linux.
//
// Paths are split at '/'; "." and empty components are dropped and ".." goes up, and a
// relative path starts at the root. Only the root "/" exists at first.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace ftn_test {

// Where a test fixture keeps its files: on the disk, or in a MemoryFileSystem.
enum class Disk { real, memory };

struct MemoryFile;  // one file's bytes and lock

class MemoryFileSystem : public platform::FileSystem {
public:
    MemoryFileSystem();

    std::unique_ptr<platform::FileHandle> open_handle(const std::string& path,
                                                      const platform::OpenMode& mode,
                                                      platform::NameCase name_case,
                                                      std::string& found,
                                                      platform::OpenError& err) override;
    std::vector<platform::DirEntry> find_files(const std::string& dir, std::string_view pattern,
                                               platform::Attr attr) override;
    std::string resolve_case(std::string_view path) override;
    bool file_exists(const std::string& path) override;
    bool exact_entry_exists(const std::string& path) override;
    bool directory_exists(const std::string& path) override;
    bool make_directory(const std::string& path) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    bool replace_file(const std::string& from, const std::string& to) override;
    bool delete_file(const std::string& path) override;
    // Nothing to read ahead in memory: the paths asked for are noted, in order.
    void read_ahead(const std::string& path, std::int64_t bytes) override {
        (void)bytes;
        read_ahead_asked_.push_back(path);
    }
    const std::vector<std::string>& read_ahead_asked() const { return read_ahead_asked_; }

    // What the file of exactly this name holds, read without its lock, as a test looks
    // at a file on the disk; nothing when there is no such file.
    std::optional<std::string> contents(const std::string& path) const;
    // Writes a whole file under exactly this name, created or truncated and without
    // regard to its lock, as a test writes one on the disk. False when its directory is
    // missing or the name is a directory.
    bool put(const std::string& path, const std::string& bytes);
    // Every file below `dir`, by its whole path, with what it holds: what a test compares
    // between two runs.
    std::map<std::string, std::string> files_under(const std::string& dir);

private:
    struct Node {
        bool is_directory = false;
        // Directories have one too, for their lock. Shared with the handles that hold the
        // file open, so that a file deleted or renamed while open stays theirs, as an
        // inode does.
        std::shared_ptr<MemoryFile> file;
    };

    // The node of a path (no case lookup), or null; an empty path names nothing.
    Node* find(std::string_view path);
    const Node* find(std::string_view path) const;
    bool is_directory(std::string_view path) const;
    // The names of a directory's entries, sorted.
    std::vector<std::string> children(const std::string& dir_key) const;
    // Moves a node and everything below it; the target must be free and its parent a
    // directory.
    bool move(const std::string& from, const std::string& to);

    std::map<std::string, Node> nodes_;  // by the path in its canonical form
    std::vector<std::string> read_ahead_asked_;
};

}  // namespace ftn_test
