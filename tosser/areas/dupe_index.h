#pragma once
// Where the keys of an open dupe file are found without reading the file: an open-addressing
// table of 32-bit slots, each holding a key's position in the file (modulo the table size)
// and a few bits of its hash. That is a fifth of what the keys themselves would take, so a
// few hundred dupe files of ten thousand keys each fit in a few megabytes. Two keys can
// share those bits, so a slot that matches names only a candidate, which the caller
// confirms by reading the key at that position.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qir {

struct DupeKey;

// The hash the index is kept by.
std::uint64_t dupe_key_hash(const DupeKey& k);

class DupeIndex {
public:
    // Empties the table and sizes it for `keys` keys.
    void reset(std::size_t keys);
    // Can one more key go in without a reset?
    bool has_room() const { return (used_ + 1) * 4 <= slots_.size() * 3; }
    std::size_t size() const { return live_; }
    // Its slots, for AreaLines.
    const void* memory() const { return slots_.data(); }
    std::size_t bytes() const { return slots_.capacity() * sizeof(std::uint32_t); }

    // Positions are counted from the start of the file's life in this run and must all lie
    // within one table's width of the oldest: the caller never holds more keys than that.
    void insert(std::uint64_t hash, std::uint64_t position);
    // Takes out the key at that position, which must be in.
    void erase(std::uint64_t hash, std::uint64_t position);
    // Calls is_key(position) for the candidates of the hash, given the position of the
    // oldest key in, until one returns true; returns whether one did.
    template <typename IsKey>
    bool find(std::uint64_t hash, std::uint64_t oldest, IsKey&& is_key) const;

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kErased = 1;  // a tombstone: searches go on past it

    std::uint32_t slot_of(std::uint64_t hash, std::uint64_t position) const {
        return tag_of(hash) << shift_ | std::uint32_t(position & mask_);
    }
    // The high bits of the hash, never 0, so that no slot in use reads as empty or erased.
    std::uint32_t tag_of(std::uint64_t hash) const {
        const std::uint32_t t = shift_ >= 32 ? 1 : std::uint32_t(hash >> (32 + shift_));
        return t ? t : 1;
    }
    bool same_tag(std::uint32_t slot, std::uint64_t hash) const {
        return (slot >> shift_) == tag_of(hash);
    }

    std::vector<std::uint32_t> slots_;
    std::uint64_t mask_ = 0;   // slots_.size() - 1
    unsigned shift_ = 0;       // log2 of slots_.size()
    std::size_t live_ = 0;
    std::size_t used_ = 0;     // live and erased slots
};

template <typename IsKey>
bool DupeIndex::find(std::uint64_t hash, std::uint64_t oldest, IsKey&& is_key) const {
    if (slots_.empty()) return false;
    for (std::uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint32_t s = slots_[i];
        if (s == kEmpty) return false;
        if (s == kErased || !same_tag(s, hash)) continue;
        const std::uint64_t position = oldest + ((s - oldest) & mask_);
        if (is_key(position)) return true;
    }
}

}  // namespace qir
