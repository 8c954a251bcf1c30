/*
 * Deletes a directory tree in two passes: worker threads first unlink the files, each taking whole
 * directories from a shared list, then one remove_all clears what is left.
 */
#include "bench/toss/scratch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace toss_bench {

void remove_tree(const std::string& dir) {
    std::error_code ec;
    std::vector<fs::path> dirs = {dir};
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) dirs.push_back(it->path());

    // Each atomic increment gives an index to one thread alone, so no list entry is worked twice.
    std::atomic<std::size_t> next{0};
    auto unlink_files = [&] {
        for (std::size_t i = next++; i < dirs.size(); i = next++) {
            std::error_code e;
            for (const auto& entry : fs::directory_iterator(dirs[i], e))
                if (!entry.is_directory(e) || entry.is_symlink(e)) fs::remove(entry.path(), e);
        }
    };
    // hardware_concurrency may report 0 when it cannot tell, hence the lower bound of 1.
    std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(workers, dirs.size()); ++t) threads.emplace_back(unlink_files);
    for (std::thread& t : threads) t.join();
    fs::remove_all(dir, ec);  // the empty directories, and whatever a thread could not take
}

}  // namespace toss_bench
