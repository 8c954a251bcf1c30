/*
 * Turns area tags into dense numbers through an open-addressing table with linear probing. A
 * lookup tries the tag asked last, then probes from the low bits of the hash, comparing the hash's
 * high half before any letters. A tag not found is appended to tags_, and its index there is its
 * number, so numbers stay the same when the table grows.
 */
#include "tosser/areas/tag_numbers.h"

#include "tosser/core/text_format.h"

namespace qir {

namespace {

char capital(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::uint64_t hash_in_capitals(std::string_view tag) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : tag) {
        h ^= static_cast<unsigned char>(capital(c));
        h *= 1099511628211ull;
    }
    // FNV's low bits alone, as the slot's place, would follow the last letter too closely.
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

bool same_in_capitals(std::string_view capitals, std::string_view tag) {
    if (capitals.size() != tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (capitals[i] != capital(tag[i])) return false;
    return true;
}

}  // namespace

std::uint32_t TagNumbers::of(std::string_view tag) {
    // The kEmpty test matters before the first lookup, when last_tag_ is empty and would equal an
    // empty tag.
    if (last_number_ != kEmpty && last_tag_ == tag) return last_number_;
    // Kept at most half full, so probing always reaches an empty slot and ends. With 64 slots, the
    // call made when 32 tags are held grows the table first.
    if (slots_.empty() || (tags_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = hash_in_capitals(tag);
    const auto part = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(h) & mask;
    for (;; at = (at + 1) & mask) {
        Slot& s = slots_[at];
        if (s.number == kEmpty) {
            tags_.push_back(in_capitals(tag));
            fill(s, part, static_cast<std::uint32_t>(tags_.size() - 1), tags_.back());
            break;
        }
        if (s.hash != part) continue;
        const std::string_view held =
            s.length == kLong ? std::string_view(tags_[s.number]) : std::string_view(s.text, s.length);
        if (same_in_capitals(held, tag)) break;
    }
    // Kept as spelled by the caller: another spelling misses this shortcut but finds the same
    // number in the table.
    last_tag_.assign(tag);
    last_number_ = slots_[at].number;
    return last_number_;
}

void TagNumbers::fill(Slot& s, std::uint32_t part, std::uint32_t n, const std::string& capitals) {
    s.hash = part;
    s.number = n;
    if (capitals.size() > kInSlot) {
        s.length = kLong;
        return;
    }
    s.length = static_cast<std::uint8_t>(capitals.size());
    // No terminator is written; length alone bounds the text, so 23 letters fit exactly.
    capitals.copy(s.text, capitals.size());
}

void TagNumbers::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t n = 0; n < tags_.size(); ++n) {
        // Hashed again because a slot keeps just the high half, while its place comes from the low
        // bits. The tags are distinct, so no comparison is needed.
        const std::uint64_t h = hash_in_capitals(tags_[n]);
        std::size_t at = static_cast<std::size_t>(h) & mask;
        while (slots_[at].number != kEmpty) at = (at + 1) & mask;
        fill(slots_[at], static_cast<std::uint32_t>(h >> 32), n, tags_[n]);
    }
}

}  // namespace qir
