#include "tosser/areas/dupe_index.h"

#include "tosser/areas/dupe.h"

namespace qir {

std::uint64_t dupe_key_hash(const DupeKey& k) {
    // splitmix64's finaliser: the serial numbers of one origin differ in their low bits only.
    std::uint64_t x = (std::uint64_t(k.first) << 32 | k.second) ^ (std::uint64_t(k.kind) << 56);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

void DupeIndex::reset(std::size_t keys) {
    // At most two thirds full after a reset, so that a window that stays the same size
    // (a trimmed file) gets many erasures in before the next.
    std::size_t n = 16;
    shift_ = 4;
    while (keys * 3 > n * 2) {
        n *= 2;
        ++shift_;
    }
    slots_.assign(n, kEmpty);
    slots_.shrink_to_fit();
    mask_ = n - 1;
    live_ = used_ = 0;
}

void DupeIndex::insert(std::uint64_t hash, std::uint64_t position) {
    for (std::uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
        std::uint32_t& s = slots_[i];
        if (s != kEmpty && s != kErased) continue;
        if (s == kEmpty) ++used_;
        s = slot_of(hash, position);
        ++live_;
        return;
    }
}

void DupeIndex::erase(std::uint64_t hash, std::uint64_t position) {
    const std::uint32_t want = slot_of(hash, position);
    for (std::uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
        std::uint32_t& s = slots_[i];
        if (s == kEmpty) return;
        if (s != want) continue;
        s = kErased;
        --live_;
        return;
    }
}

}  // namespace qir
