#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tosser/core/helper_thread.h"
#include "tosser/core/shared_access.h"

namespace qir {

struct CoreContext;

// The bytes that many files hold, written when the journal commits: a hundred bases' writes
// taking their turns in one thread are most of a Squish or JAM toss, so where the file system
// allows, helper threads make them side by side, each lane's writes (one base's, one dupe
// file's) in order by one helper. The held bytes must stay as they are until run returns.
class HeldWriteBatch {
public:
    void add(std::size_t lane, File& f, const std::string& name, std::int64_t offset, const void* data,
             std::size_t n);
    bool empty() const { return writes_.empty(); }
    // Makes every write added and forgets them; the name of the file of the first one that
    // failed (in the order added), or nullptr.
    const std::string* run(CoreContext& ctx);

private:
    struct Write {
        std::size_t lane;
        platform::SharedFile* file;
        const std::string* name;
        std::int64_t offset;
        const void* data;
        std::size_t size;
    };
    std::vector<Write> writes_;
    std::vector<std::unique_ptr<HelperThread>> helpers_;  // started with the first large batch
};

}  // namespace qir
