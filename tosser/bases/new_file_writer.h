#pragma once
// New files of a numbered series made and written by a helper thread: making a file is most
// of what storing a message in a *.MSG area costs, and the messages after it can be read,
// checked and forwarded meanwhile. The caller records each file in the journal before it
// hands the file over, and waits for every file (wait) before the journal may record the
// messages as done.
//
// The helper works only on the file system it is given, which must be safe to use from a
// second thread (FileSystem::usable_from_threads); nothing of the run is touched there.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace qir {

class NewFileWriter {
public:
    struct File {
        std::string path;   // made in exactly this case, only if no file has the name
        std::string bytes;  // the whole file
        // What the caller needs to make it again elsewhere (an area's path, a number).
        std::string owner;
        std::uint32_t number = 0;
    };
    struct Failed {
        File file;
        platform::OpenError error = platform::OpenError::none;  // none: made, not all written
    };

    explicit NewFileWriter(platform::FileSystem& fs) : fs_(fs) {}
    NewFileWriter(const NewFileWriter&) = delete;
    NewFileWriter& operator=(const NewFileWriter&) = delete;
    // Waits for the files in hand.
    ~NewFileWriter();

    // Hands a file over. Waits while the files not yet made hold more than a few megabytes.
    void write(File file);
    // Waits until every file handed over is made or has failed; returns those that failed
    // since the last wait, in the order they were handed over.
    std::vector<Failed> wait();

private:
    void run();

    platform::FileSystem& fs_;
    std::mutex mutex_;
    std::condition_variable work_;  // a file was handed over, or the writer is to stop
    std::condition_variable done_;  // the helper has made what it took
    std::deque<File> queue_;
    std::size_t queued_bytes_ = 0;
    bool busy_ = false;  // the helper holds files taken from the queue
    bool stop_ = false;
    std::vector<Failed> failed_;
    std::thread thread_;  // started with the first file
};

}  // namespace qir
