#include "tosser/areas/tag_numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace qir {
namespace {

TEST(TagNumbers, EachTagKeepsTheNumberItWasFirstGivenWhateverItsCaseAndHoweverManyFollow) {
    TagNumbers numbers;
    // Enough tags that the table grows several times; tags that differ in one letter.
    int n = 3000;
    for (int i = 0; i < n; ++i) EXPECT_EQ(numbers.of("Area." + std::to_string(i)), std::uint32_t(i));
    EXPECT_EQ(numbers.size(), std::size_t(n));
    for (int i = n - 1; i >= 0; --i) {
        EXPECT_EQ(numbers.of("AREA." + std::to_string(i)), std::uint32_t(i)) << i;
        EXPECT_EQ(numbers.of("area." + std::to_string(i)), std::uint32_t(i)) << i;
    }
    EXPECT_EQ(numbers.size(), std::size_t(n));
    // Tags too long to be held in a slot, which differ only at their end.
    const std::string long_tag = "FIDONET.INTERNATIONAL.ENGLISH.";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(numbers.of(long_tag + std::to_string(i)), std::uint32_t(n + i));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(numbers.of("fidonet.international.english." + std::to_string(i)), std::uint32_t(n + i));
    EXPECT_EQ(numbers.tag(std::uint32_t(n + 7)), long_tag + "7");
    EXPECT_EQ(numbers.tag(7), "AREA.7");
    n += 100;
    // Only the letters a-z are folded; an empty tag is a tag like any other.
    EXPECT_EQ(numbers.of("AREA.1\xE4"), std::uint32_t(n));
    EXPECT_EQ(numbers.of("area.1\xC4"), std::uint32_t(n + 1));
    EXPECT_EQ(numbers.of(""), std::uint32_t(n + 2));
    EXPECT_EQ(numbers.of("area.1\xe4"), std::uint32_t(n));
}

}  // namespace
}  // namespace qir
