#pragma once
// A file system that passes everything on to another one, except the faults it is told
// to make: a write that fails, a write cut short, a rename that fails, a disk that fills
// up. Writes are counted as they reach the file system: a SharedFile gathers its writes
// and passes them on when its buffer fills or when it flushes, reads, seeks, truncates or
// closes. Renames are the calls of rename_file and replace_file. Faults are counted from
// the moment they are asked for: 1 is the next one. The wrapped file system, and this
// one, must outlive every file opened through it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace ftn_test {

class FaultyFileSystem : public platform::FileSystem {
public:
    explicit FaultyFileSystem(platform::FileSystem& inner) : inner_(inner) {}

    // The nth write from now fails and writes nothing.
    void fail_write(unsigned nth) { fail_write_at_ = writes_ + nth; }
    // The nth write from now puts only its first `keep` bytes on the file, then fails.
    void cut_write(unsigned nth, std::size_t keep) {
        cut_write_at_ = writes_ + nth;
        cut_keep_ = keep;
    }
    // The nth rename from now fails and renames nothing.
    void fail_rename(unsigned nth) { fail_rename_at_ = renames_ + nth; }
    // From now on the disk takes `bytes` more bytes: the write that reaches the limit
    // puts what fits and is reported short, every write after it fails.
    void disk_full_after(std::uint64_t bytes) { space_left_ = bytes; }
    // The run is killed at the nth write from now: that write puts its first `keep` bytes
    // on the file, and from then on nothing reaches the files (no write, truncate, create,
    // rename, delete or new directory), as after a kill -9 or a power loss.
    void kill_at_write(unsigned nth, std::size_t keep = 0) {
        kill_at_ = writes_ + nth;
        kill_keep_ = keep;
    }
    bool killed() const { return killed_; }

    unsigned writes() const { return writes_; }  // writes seen so far

    // Decides the fate of one write of n bytes: how many bytes go to the file, and
    // whether the write then fails. Called by the handles this file system opens.
    std::size_t admit_write(std::size_t n, bool& fails);

    std::unique_ptr<platform::FileHandle> open_handle(const std::string& path,
                                                      const platform::OpenMode& mode,
                                                      platform::NameCase name_case,
                                                      std::string& found,
                                                      platform::OpenError& err) override;
    std::vector<platform::DirEntry> find_files(const std::string& dir, std::string_view pattern,
                                               platform::Attr attr) override {
        return inner_.find_files(dir, pattern, attr);
    }
    std::string resolve_case(std::string_view path) override { return inner_.resolve_case(path); }
    bool file_exists(const std::string& path) override { return inner_.file_exists(path); }
    bool exact_entry_exists(const std::string& path) override {
        return inner_.exact_entry_exists(path);
    }
    bool directory_exists(const std::string& path) override {
        return inner_.directory_exists(path);
    }
    bool make_directory(const std::string& path) override {
        return !killed_ && inner_.make_directory(path);
    }
    bool rename_file(const std::string& from, const std::string& to) override {
        return !killed_ && !rename_fails() && inner_.rename_file(from, to);
    }
    bool replace_file(const std::string& from, const std::string& to) override {
        return !killed_ && !rename_fails() && inner_.replace_file(from, to);
    }
    bool delete_file(const std::string& path) override { return !killed_ && inner_.delete_file(path); }
    std::set<std::string> written_by_other_processes(const std::string& dir) override {
        return inner_.written_by_other_processes(dir);
    }
    void read_ahead(const std::string& path, std::int64_t bytes) override { inner_.read_ahead(path, bytes); }
    std::size_t handle_budget() override { return budget_ ? budget_ : inner_.handle_budget(); }
    // A process that may hold only this many files.
    void set_handle_budget(std::size_t n) { budget_ = n; }

private:
    bool rename_fails() { return ++renames_ == fail_rename_at_; }

    platform::FileSystem& inner_;
    unsigned writes_ = 0;
    unsigned renames_ = 0;
    std::size_t budget_ = 0;
    unsigned fail_write_at_ = 0;  // 0: none
    unsigned cut_write_at_ = 0;
    std::size_t cut_keep_ = 0;
    unsigned fail_rename_at_ = 0;
    std::optional<std::uint64_t> space_left_;
    unsigned kill_at_ = 0;  // 0: none
    std::size_t kill_keep_ = 0;
    bool killed_ = false;
};

}  // namespace ftn_test
