#pragma once
// New files of a numbered series made and written by a helper thread: making a file is most
// of what storing a message in a *.MSG area costs, and the messages after it can be read,
// checked and forwarded meanwhile. The caller records each file in the journal before it
// hands the file over, and waits for every file (wait) before the journal may record the
// messages as done. On a file system that allows no second thread the files are made at
// the wait, on the caller's.
#include <atomic>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "tosser/core/helper_thread.h"
#include "tosser/core/side_write.h"

namespace qir {

class NewFileWriter {
public:
    struct NewFile {
        std::string path;   // made in exactly this case, only if no file has the name
        std::string bytes;  // the whole file
        // What the caller needs to make it again elsewhere (an area's path, a number).
        std::string owner;
        std::uint32_t number = 0;
        // Writes into other files taken along (side_write.h), made before the file.
        std::vector<SideWrite> along;
    };
    struct Failed {
        NewFile file;
        platform::OpenError error = platform::OpenError::none;  // none: made, not all written
        // A write taken along that failed (the file itself was then not tried).
        std::optional<SideWrite> along;
    };

    // `fs` must allow other threads (FileSystem::usable_from_threads). Each directory has its
    // own lock in the kernel, so files made in several at once go faster than one after
    // another, most of all once the directories hold thousands (each new name then costs
    // more).
    // With no helpers the files are made on the caller's thread, at the wait.
    explicit NewFileWriter(platform::FileSystem& fs, std::size_t helpers = HelperThread::for_this_machine());

    // Hands a file over. The files of one owner are made one after another, in order: a
    // file whose owner still has one waiting goes to the same helper. Any other goes to the
    // first helper that is keeping up, so that the work stays with the few helpers it
    // needs and they watch for the next file awake: waking a helper that sleeps costs the
    // run's thread a system call and, on a virtual machine, much more.
    void write(NewFile file);
    // Is the helper this owner's next file would go to keeping up (nothing of its queue
    // waiting)? Only then is it worth handing it more work than the file (writes taken
    // along): a helper that falls behind is what the run waits for.
    bool keeps_up(const std::string& owner);
    // Waits until every file handed over is made or has failed; returns those that failed
    // since the last wait, in the order they were handed over.
    std::vector<Failed> wait();
    // Is any file handed over not yet made?
    bool busy() const;
    // An empty text for the bytes of a file to come, holding the memory of one a helper has
    // written when there is one: freed by the helper, a message's bytes would make it and
    // the run's thread take turns at the lock of the memory they came from.
    std::string spare_bytes();

private:
    // Where an owner's files have gone last, kept by a part of its name's hash: owners that
    // share a place follow each other, which never breaks the order of either.
    struct Placed {
        std::size_t helper = 0;
        std::uint64_t job = 0;  // that helper's count of jobs handed over, this one counted
    };
    static constexpr std::size_t kPlaces = 1024;
    // A helper with fewer jobs than this not yet done takes new owners.
    static constexpr std::uint64_t kKeepingUp = 2;

    std::size_t helper_for(const std::string& owner, Placed*& place);
    std::uint64_t not_done(std::size_t helper) const {
        return handed_to_[helper] - done_by_[helper].load(std::memory_order_acquire);
    }
    void keep_spare(std::string& bytes);

    platform::FileSystem& fs_;
    std::mutex failed_mutex_;
    std::vector<std::pair<std::uint64_t, Failed>> failed_;  // with the order handed over
    std::uint64_t handed_ = 0;
    std::vector<Placed> places_ = std::vector<Placed>(kPlaces);
    std::vector<std::uint64_t> handed_to_;  // by helper
    // By helper, counted by it as each job ends (its file made and closed).
    std::unique_ptr<std::atomic<std::uint64_t>[]> done_by_;
    std::mutex spare_mutex_;
    std::vector<std::string> spare_;  // room for kMostSpare, made before any helper uses it
    std::vector<std::function<void()>> at_wait_;  // with no helpers: made at the wait
    // Last: stopped first, while what their jobs use is still there.
    std::vector<std::unique_ptr<HelperThread>> helpers_;
};

}  // namespace qir
