#pragma once
// Removing the bench's scratch trees.
#include <string>

namespace toss_bench {

// Removes `dir` and everything under it, the files of its directories by several threads
// at once: on a disk mounted with discard each unlink waits for the device, so a tree of a
// million *.MSG files takes a quarter of an hour one file at a time.
void remove_tree(const std::string& dir);

}  // namespace toss_bench
