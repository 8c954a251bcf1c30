#pragma once
// A number for every area tag the run meets (the letters a-z without regard to case),
// counted from 0 in the order they are first met. The tables looked up by tag keep what
// they have found in vectors by that number: with thousands of areas, a hash table of
// their own would cost each of them a walk through memory the cache no longer holds for
// every message; with the numbers, a message costs one lookup of its tag.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qir {

class TagNumbers {
public:
    // The tag's number, given now when the tag is new.
    std::uint32_t of(std::string_view tag);
    // The tag of a number given, in capitals.
    const std::string& tag(std::uint32_t number) const { return tags_[number]; }
    // How many numbers have been given: every number is below it.
    std::size_t size() const { return tags_.size(); }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr std::size_t kInSlot = 23;          // the longest tag a slot holds itself
    static constexpr std::uint8_t kLong = 0xFF;          // the tag is in tags_ only
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t number = kEmpty;
        std::uint8_t length = kLong;
        char text[kInSlot] = {};  // in capitals
    };
    // Puts number `n` with its hash part into a free slot.
    static void fill(Slot& s, std::uint32_t part, std::uint32_t n, const std::string& capitals);

    void grow();

    // Open addressing: the slots hold a part of each tag's hash beside its number and,
    // for the usual tags, the tag itself, so that a lookup reads one slot alone.
    std::vector<Slot> slots_;
    std::vector<std::string> tags_;  // by number, in capitals
    // The tag asked last: a message asks for its own tag once from each table.
    std::string last_tag_;
    std::uint32_t last_number_ = kEmpty;
};

}  // namespace qir
