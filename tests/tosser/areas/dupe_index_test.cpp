#include "tosser/areas/dupe_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tosser/areas/dupe.h"

namespace qir {
namespace {

std::vector<std::uint64_t> candidates(const DupeIndex& index, std::uint64_t hash, std::uint64_t oldest) {
    std::vector<std::uint64_t> seen;
    index.find(hash, oldest, [&](std::uint64_t p) {
        seen.push_back(p);
        return false;
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST(DupeIndex, KeysSharingAHashAreEachACandidateAndAreTakenOutOneByOne) {
    DupeIndex index;
    index.reset(8);
    const std::uint64_t h = 0x123456789ABCDEF0ull;
    // Positions far past the table's width, as in a file held open for long.
    for (std::uint64_t p = 1000; p < 1010; ++p) index.insert(h, p);
    for (std::uint64_t p = 1000; p < 1004; ++p) index.erase(h, p);
    EXPECT_EQ(index.size(), 6u);
    EXPECT_EQ(candidates(index, h, 1004), (std::vector<std::uint64_t>{1004, 1005, 1006, 1007, 1008, 1009}));
    // The first candidate that the caller confirms ends the search.
    int asked = 0;
    EXPECT_TRUE(index.find(h, 1004, [&](std::uint64_t p) { return ++asked, p == 1007; }));
    EXPECT_LE(asked, 6);
    EXPECT_TRUE(candidates(index, h ^ (0xFFFull << 52), 1004).empty());
}

TEST(DupeIndex, ASlidingWindowFindsExactlyTheKeysInIt) {
    // As a trimmed dupe file uses it: the newest five keys, the oldest dropped as one is
    // added, the table made anew whenever it is full of erased slots.
    constexpr std::uint64_t kWindow = 5;
    DupeIndex index;
    index.reset(kWindow);
    auto hash_of = [](std::uint64_t p) { return dupe_key_hash({1, 0x83338E83u, std::uint32_t(p)}); };
    for (std::uint64_t p = 0; p < 3000; ++p) {
        if (p >= kWindow) index.erase(hash_of(p - kWindow), p - kWindow);
        const std::uint64_t oldest = p >= kWindow ? p - kWindow + 1 : 0;
        if (!index.has_room()) {
            index.reset(kWindow);
            for (std::uint64_t q = oldest; q < p; ++q) index.insert(hash_of(q), q);
        }
        index.insert(hash_of(p), p);
        ASSERT_EQ(index.size(), p - oldest + 1);
        for (std::uint64_t q = oldest; q <= p; ++q)
            ASSERT_EQ(candidates(index, hash_of(q), oldest), std::vector<std::uint64_t>{q}) << p;
        if (p >= kWindow) {
            ASSERT_TRUE(candidates(index, hash_of(p - kWindow), oldest).empty()) << p;
        }
    }
}

}  // namespace
}  // namespace qir
