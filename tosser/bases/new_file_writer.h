#pragma once
// New files of a numbered series made and written by a helper thread: making a file is most
// of what storing a message in a *.MSG area costs, and the messages after it can be read,
// checked and forwarded meanwhile. The caller records each file in the journal before it
// hands the file over, and waits for every file (wait) before the journal may record the
// messages as done.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tosser/core/helper_thread.h"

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

    // `fs` must allow a second thread (FileSystem::usable_from_threads).
    explicit NewFileWriter(platform::FileSystem& fs) : fs_(fs) {}

    // Hands a file over.
    void write(File file);
    // Waits until every file handed over is made or has failed; returns those that failed
    // since the last wait, in the order they were handed over.
    std::vector<Failed> wait();

private:
    platform::FileSystem& fs_;
    std::mutex failed_mutex_;
    std::vector<Failed> failed_;
    HelperThread helper_;  // last: stopped first, while what its jobs use is still there
};

}  // namespace qir
