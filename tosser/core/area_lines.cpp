#include "tosser/core/area_lines.h"

namespace qir {

AreaLines::Lines* AreaLines::lines_of(std::uint32_t number) {
    if (by_number_.size() <= number) by_number_.resize(std::size_t(number) + 1);
    return &by_number_[number];
}

void AreaLines::fetch(std::uint32_t number) {
    const Lines& l = *lines_of(number);
    // A prefetch never faults, so a place freed since costs nothing but the fetch.
    for (std::uint8_t i = 0; i < l.count; ++i) __builtin_prefetch(l.at[i]);
    fetched_ = number;
}

AreaLines::Noting AreaLines::begin(std::uint32_t number) {
    if (fetched_ != number) fetch(number);
    fetched_ = 0xFFFFFFFFu;
    lines_of(number)->count = 0;
    current_ = number;
    noting_ = true;
    last_line_ = 0;
    return Noting(*this);
}

void AreaLines::note(const void* p, std::size_t bytes) {
    const auto* first = static_cast<const unsigned char*>(p);
    const auto end = reinterpret_cast<std::uintptr_t>(first) + bytes;
    for (auto at = reinterpret_cast<std::uintptr_t>(first) & ~kLineMask; at < end; at += kLineMask + 1)
        note(reinterpret_cast<const void*>(at));
}

}  // namespace qir
