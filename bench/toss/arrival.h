#pragma once
// Whether every message got where it should: counted from the files each program left,
// the same way for both programs, without either program's help.
#include <cstddef>
#include <string>
#include <vector>

#include "bench/toss/tossers.h"

namespace toss_bench {

// Messages in one stored base: *.MSG files in the directory; Squish index records (12
// bytes each) in <path>.sqi; JAM index entries (8 bytes each) in <path>.jdx whose header
// offset is not 0xFFFFFFFF, the mark of an entry that stands for no message. Extensions
// are found in any letter case. A base that is not there holds 0.
std::size_t count_stored(Base b, const std::string& base_path);

// The same for every area of a run, in area order.
std::vector<std::size_t> count_stored_per_area(Base b, const std::string& run_dir, std::size_t areas);

// Echomail messages in all the packets under `dir` (sent on, or bad mail kept as packets):
// each one's text begins with its AREA line right after the NUL that ends its subject.
std::size_t count_packed_echomail(const std::string& dir);

// *.MSG files in a directory.
std::size_t count_msg_files(const std::string& dir);

}  // namespace toss_bench
