#pragma once
// The memory a message of an area reads (its record, its dupe file, its directory and what
// they lead to), noted while the message is stored and fetched all at once when the next
// message of that area comes. With thousands of areas, nothing of an area is still in the
// processor's caches by then: read one after the other, each of these places would cost a
// wait for the memory; fetched together, they cost about one. Only a hint: what was noted
// may have moved or gone since, and is then fetched for nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qir {

class AreaLines {
public:
    // A message of the area numbered `number` (TagNumbers) is coming: starts fetching what
    // its last message read.
    void fetch(std::uint32_t number);
    // That message begins: what is noted while the Noting lasts replaces what its last
    // one read.
    class Noting {
    public:
        explicit Noting(AreaLines& lines) : lines_(lines) {}
        Noting(const Noting&) = delete;
        Noting& operator=(const Noting&) = delete;
        ~Noting() { lines_.noting_ = false; }

    private:
        AreaLines& lines_;
    };
    [[nodiscard]] Noting begin(std::uint32_t number);
    // Memory the message in hand reads: the line at `p`, or every line of `bytes` from it.
    // Nothing while no message is noting.
    void note(const void* p) {
        const auto line = reinterpret_cast<std::uintptr_t>(p) & ~kLineMask;
        if (!noting_ || !p || line == last_line_) return;
        if (current_ >= by_number_.size()) make_room();
        Lines& l = by_number_[current_];
        if (l.count == kMost) return;
        last_line_ = line;
        l.at[l.count++] = p;
    }
    void note(const void* p, std::size_t bytes);

    // How many places the last message of `number` noted; at most kMost.
    std::size_t noted(std::uint32_t number) const {
        return number < by_number_.size() ? by_number_[number].count : 0;
    }
    // The numbers there is room for: the table grows only for a message that notes
    // something, so that the tags of areas that do not exist (a stranger's packet may
    // carry any number of them) cost nothing here.
    std::size_t room() const { return by_number_.size(); }
    static constexpr std::uint8_t kMost = 31;  // a *.MSG message with a dupe check notes about 25

private:
    static constexpr std::uintptr_t kLineMask = 63;
    struct alignas(64) Lines {  // four lines of memory
        std::uint8_t count = 0;
        std::array<const void*, kMost> at{};
    };
    void make_room();

    std::vector<Lines> by_number_;
    // The number of the message noting (by number: a fetch meanwhile may move the table).
    std::uint32_t current_ = 0;
    bool noting_ = false;
    std::uintptr_t last_line_ = 0;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::uint32_t fetched_ = kNone;  // the number fetch() was last called for
};

}  // namespace qir
