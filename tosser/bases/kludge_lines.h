#pragma once
// Reading the kludge lines of a stored text ("\x01INTL 2:250/1 2:250/2\r"): each kludge
// is found by its first occurrence anywhere in the text, and its fields are read within
// its own line, never past the end of the text.
#include <cstdint>
#include <string_view>

namespace qir {

// The rest of the line after the first occurrence of `kludge` (up to its CR, or the end
// of the text); false when the text has none.
bool find_kludge(std::string_view text, std::string_view kludge, std::string_view& rest);

// A cursor over the fields of one kludge line.
class KludgeLine {
public:
    explicit KludgeLine(std::string_view line) : line_(line) {}

    void skip_colons_and_blanks();
    void skip_blanks();
    // Moves just past the next `c`; false when the line has none.
    bool skip_past(char c);
    // The decimal number at the position (taken modulo 2^16); false when no digit stands
    // there.
    bool number(std::uint16_t& out);

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

}  // namespace qir
