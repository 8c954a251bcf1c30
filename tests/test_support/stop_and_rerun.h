#pragma once
// What the tests of an interrupted run share: a node in memory seeded with its files, one run
// of the program on it, and the check that a run stopped (or failed) at any one of its writes
// and then run again leaves the files of a run that was never stopped.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"

namespace ftn_test {

using NodeFiles = std::map<std::string, std::string>;

// Every file under `dir` with what it holds, but the log (whose lines differ from run to run)
// and the journal (which only a stopped run leaves).
inline NodeFiles node_files(MemoryFileSystem& fs, const std::string& dir = "/n") {
    NodeFiles out = fs.files_under(dir);
    std::erase_if(out, [](const auto& f) {
        const std::string name = platform::base_name(f.first);
        return name == "qir.log" || name == "qir.jnl";
    });
    return out;
}

struct StopAndRerun {
    std::function<void(MemoryFileSystem&)> seed;
    std::function<void(platform::FileSystem&)> run;
    std::string dir = "/n";

    // The files an uninterrupted run leaves, and how many writes it makes.
    NodeFiles reference(unsigned* writes) const {
        MemoryFileSystem mem;
        seed(mem);
        FaultyFileSystem counting(mem);
        run(counting);
        *writes = counting.writes();
        return node_files(mem, dir);
    }

    // For each write of the uninterrupted run: stop (or fail) there, run again, compare.
    // `stop` makes the fault on the fresh node's file system.
    void every_write(const std::function<void(FaultyFileSystem&, unsigned)>& stop) const {
        unsigned writes = 0;
        const NodeFiles want = reference(&writes);
        ASSERT_GT(writes, 10u);
        for (unsigned k = 1; k <= writes; ++k) {
            SCOPED_TRACE("stopped at write " + std::to_string(k));
            MemoryFileSystem mem;
            seed(mem);
            {
                FaultyFileSystem faulty(mem);
                stop(faulty, k);
                run(faulty);
            }
            run(mem);
            ASSERT_EQ(node_files(mem, dir), want);
            EXPECT_FALSE(mem.contents(dir + "/qir.jnl")) << "the run that finished leaves no journal";
        }
    }
};

}  // namespace ftn_test
