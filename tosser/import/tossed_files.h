#pragma once
// The inbound files a scan has read to their end, deleted. On a disk whose file system frees
// and discards a file's blocks as it is deleted, one delete can take longer than storing a
// whole packet of messages; so, where the file system allows a second thread, the file is
// first moved at once into a directory beside it that no scan reads (".qir-tossed"), and
// deleted there by a helper thread while the next packets are read. A run stopped before
// the helper was done leaves files there, which the next scan deletes.
#include <set>
#include <string>

#include "tosser/core/helper_thread.h"

namespace qir {

struct RunContext;

class TossedFiles {
public:
    explicit TossedFiles(RunContext& ctx);

    // Deletes the file `name` of `dir`, which the journal records as read to its end.
    void remove(const std::string& dir, const std::string& name);
    // Deletes what a stopped run left aside in `dir`.
    void clear_left_over(const std::string& dir);
    // Waits for the deletes, then removes the directories they leave empty.
    void finish();

private:
    // The directory beside `dir` where files wait to be deleted; "" when none can be made.
    std::string aside(const std::string& dir);

    RunContext& ctx_;
    const bool background_;
    std::set<std::string> asides_;  // made or found this run
    HelperThread helper_;           // last: stopped first
};

}  // namespace qir
