/*
 * Keeps, per area number, the places its last message read and prefetches them when that number
 * returns. fetch() may run ahead of begin(), which otherwise calls it itself.
 */
#include "tosser/core/area_lines.h"

namespace qir {

void AreaLines::make_room() { by_number_.resize(std::size_t(current_) + 1); }

void AreaLines::fetch(std::uint32_t number) {
    fetched_ = number;
    if (number >= by_number_.size()) return;
    const Lines& l = by_number_[number];
    // A prefetch never faults, so a place freed since costs nothing but the fetch.
    for (std::uint8_t i = 0; i < l.count; ++i) __builtin_prefetch(l.at[i]);
}

AreaLines::Noting AreaLines::begin(std::uint32_t number) {
    if (fetched_ != number) fetch(number);
    // Forgotten at once, so that a second message of the same area fetches again.
    fetched_ = kNone;
    if (number < by_number_.size()) by_number_[number].count = 0;
    current_ = number;
    noting_ = true;
    last_line_ = 0;
    return Noting(*this);
}

void AreaLines::note(const void* p, std::size_t bytes) {
    if (!p) return;
    const auto* first = static_cast<const unsigned char*>(p);
    const auto end = reinterpret_cast<std::uintptr_t>(first) + bytes;
    // 8 bytes from address 124 touch the lines at 64 and 128.
    for (auto at = reinterpret_cast<std::uintptr_t>(first) & ~kLineMask; at < end; at += kLineMask + 1)
        note(reinterpret_cast<const void*>(at));
}

}  // namespace qir
