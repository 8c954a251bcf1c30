/*
 * Wraps the handles of another file system so that each write asks the owning FaultyFileSystem
 * what becomes of it before it reaches the file. The owner keeps one write count and one space
 * limit for all its handles, so faults strike by order of writes across files. Reads, size and
 * close pass straight through.
 */
#include "tests/test_support/faulty_file_system.h"

#include <algorithm>

namespace ftn_test {

namespace {

class FaultyHandle final : public platform::FileHandle {
public:
    FaultyHandle(FaultyFileSystem& owner, std::unique_ptr<platform::FileHandle> inner)
        : owner_(owner), inner_(std::move(inner)) {}

    long long read_at(void* buf, std::size_t n, std::int64_t offset) override {
        return inner_->read_at(buf, n, offset);
    }
    long long write_at(const void* buf, std::size_t n, std::int64_t offset) override {
        bool fails = false;
        // The admitted bytes are written even when the call then returns -1, so a failed write can
        // leave a partial tail on the file.
        const std::size_t landing = owner_.admit_write(n, fails);
        const long long written = landing ? inner_->write_at(buf, landing, offset) : 0;
        return fails ? -1 : written;
    }
    std::int64_t size() override { return inner_->size(); }
    bool truncate(std::int64_t length) override {
        return !owner_.killed() && inner_->truncate(length);
    }
    bool close() override { return inner_->close(); }

private:
    FaultyFileSystem& owner_;
    std::unique_ptr<platform::FileHandle> inner_;
};

}  // namespace

std::size_t FaultyFileSystem::admit_write(std::size_t n, bool& fails) {
    ++writes_;
    fails = false;
    std::size_t landing = n;
    if (killed_) {
        fails = true;
        return 0;
    }
    if (writes_ == kill_at_) {
        killed_ = true;
        fails = true;
        return std::min(n, kill_keep_);
    }
    if (writes_ == fail_write_at_) {
        fails = true;
        landing = 0;
    } else if (writes_ == cut_write_at_) {
        fails = true;
        landing = std::min(n, cut_keep_);
    }
    // The space limit also applies to a cut write. With 10 bytes left, two writes of 6 land 6 and
    // then 4, the second returning 4 and not -1; the next write finds 0 left and fails.
    if (space_left_) {
        if (*space_left_ == 0) {
            fails = true;
            landing = 0;
        }
        landing = std::size_t(std::min<std::uint64_t>(landing, *space_left_));
        *space_left_ -= landing;
    }
    return landing;
}

std::unique_ptr<platform::FileHandle> FaultyFileSystem::open_handle(
    const std::string& path, const platform::OpenMode& mode, platform::NameCase name_case,
    std::string& found, platform::OpenError& err) {
    // A dead process makes no file; it may still read what is there.
    if (killed_ && (mode.write || mode.create || mode.truncate)) {
        err = platform::OpenError::other;
        return nullptr;
    }
    // The inner file system sets `found` and `err`, and a failed open is handed on as null,
    // unwrapped.
    auto inner = inner_.open_handle(path, mode, name_case, found, err);
    if (!inner) return nullptr;
    return std::make_unique<FaultyHandle>(*this, std::move(inner));
}

}  // namespace ftn_test
