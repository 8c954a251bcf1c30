#pragma once
// A write of a few bytes into a file the run keeps open (a dupe file's new keys) that a
// helper thread may make for the run: storing a message in a *.MSG area hands a helper the
// message's new file anyway, after the journal's records are on the disk, and the writes
// that wait go along. A toss over thousands of areas, where nearly every message appends
// to another dupe file, then does not pay for them in the run's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shared_file.h"

namespace qir {

struct SideWrite {
    // The file's own handle: its owner keeps it open, and writes nothing else over these
    // bytes, until the journal's commit has waited for the helper.
    platform::FileHandle* handle = nullptr;
    std::int64_t offset = 0;
    std::string bytes;
    std::string kind;  // what the file is, for the log ("dupe file")
    std::string path;
};

// Makes the writes one after another (in a helper); the first that failed, or null.
const SideWrite* make_side_writes(const std::vector<SideWrite>& writes);

}  // namespace qir
