/*
 * Checks that AreaLines keeps, per tag, the 64-byte lines noted by the last message of that tag.
 * begin() opens a message and returns a Noting whose lifetime bounds it; note() adds lines to that
 * message, and noted() is read here once the scope has closed. Addresses count by line, so the
 * tests draw them from an aligned buffer.
 */
#include "tosser/core/area_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace qir {
namespace {

// Memory of many lines, each line's start at hand.
struct Lines {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(64 * 200);
    const void* line(std::size_t n) const {
        // Rounds the buffer up to a 64-byte boundary, so that n counts whole lines. That skips up
        // to 63 bytes and leaves 199 full lines; the largest use here, 150, fits.
        const auto base = (reinterpret_cast<std::uintptr_t>(bytes.data()) + 63) & ~std::uintptr_t(63);
        return reinterpret_cast<const void*>(base + 64 * n);
    }
};

TEST(AreaLines, AMessageNotesInPlaceOfItsAreasLastOneAndNothingOutsideAMessage) {
    Lines m;
    AreaLines lines;
    {
        const AreaLines::Noting noting = lines.begin(3);
        lines.note(m.line(0));
        lines.note(m.line(1));
        lines.note(static_cast<const unsigned char*>(m.line(1)) + 10);  // the same line again
        lines.note(nullptr);
    }
    EXPECT_EQ(lines.noted(3), 2u);
    EXPECT_EQ(lines.noted(1), 0u);
    lines.note(m.line(5));  // no message: goes nowhere
    EXPECT_EQ(lines.noted(3), 2u);
    {
        const AreaLines::Noting noting = lines.begin(3);
        lines.fetch(5000);  // the next message's tag, read meanwhile
        lines.note(m.line(7), 3 * 64 + 1);  // four lines
        lines.note(nullptr, 3 * 64);
    }
    EXPECT_EQ(lines.noted(3), 4u);
    EXPECT_EQ(lines.noted(5000), 0u);
}

TEST(AreaLines, TagsOfNoAreaTakeNoRoom) {
    Lines m;
    AreaLines lines;
    for (std::uint32_t n = 0; n < 100000; n += 7) {
        lines.fetch(n);
        const AreaLines::Noting noting = lines.begin(n);  // nothing found, nothing noted
    }
    EXPECT_EQ(lines.room(), 0u);
    {
        const AreaLines::Noting noting = lines.begin(9);
        lines.note(m.line(0));
    }
    // Room reaches one past the tag: a line noted under tag 9 makes ten slots.
    EXPECT_EQ(lines.room(), 10u);
    EXPECT_EQ(lines.noted(9), 1u);
}

TEST(AreaLines, AMessageReadingMoreThanItKeepsKeepsTheFirst) {
    Lines m;
    AreaLines lines;
    {
        const AreaLines::Noting noting = lines.begin(0);
        lines.note(m.line(0), 150 * 64);
    }
    EXPECT_EQ(lines.noted(0), AreaLines::kMost);
    {
        const AreaLines::Noting noting = lines.begin(0);  // fetches what was noted
    }
    EXPECT_EQ(lines.noted(0), 0u);
}

}  // namespace
}  // namespace qir
