#include "tosser/areas/tag_numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace qir {
namespace {

TEST(TagNumbers, EachTagKeepsTheNumberItWasFirstGivenWhateverItsCaseAndHoweverManyFollow) {
    TagNumbers numbers;
    // Enough tags that the table grows several times; tags that differ in one letter.
    const int n = 3000;
    for (int i = 0; i < n; ++i) EXPECT_EQ(numbers.of("Area." + std::to_string(i)), std::uint32_t(i));
    EXPECT_EQ(numbers.size(), std::size_t(n));
    for (int i = n - 1; i >= 0; --i) {
        EXPECT_EQ(numbers.of("AREA." + std::to_string(i)), std::uint32_t(i)) << i;
        EXPECT_EQ(numbers.of("area." + std::to_string(i)), std::uint32_t(i)) << i;
    }
    EXPECT_EQ(numbers.size(), std::size_t(n));
    // Only the letters a-z are folded; an empty tag is a tag like any other.
    EXPECT_EQ(numbers.of("AREA.1\xE4"), std::uint32_t(n));
    EXPECT_EQ(numbers.of("area.1\xC4"), std::uint32_t(n + 1));
    EXPECT_EQ(numbers.of(""), std::uint32_t(n + 2));
    EXPECT_EQ(numbers.of("area.1\xe4"), std::uint32_t(n));
}

}  // namespace
}  // namespace qir
