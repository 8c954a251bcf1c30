#pragma once
// The token reader of the configuration and of the area manager's response files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class SharedFile;
}

namespace qir {

constexpr std::size_t kTokenMax = 1024;

class TokenReader {
public:
    // Reads from an open file (text mode) or from a text; neither is owned.
    explicit TokenReader(platform::SharedFile& file);
    explicit TokenReader(std::string_view text);

    // Skips blanks and newlines (not tabs), then reads up to `delimiter` (' ' for one word,
    // '\n' for the rest of the line), a newline, the end of the input or kTokenMax
    // characters, whichever comes first; the character that ended it is consumed. A ';'
    // ends the token and consumes the rest of its line. At the end of the input the token
    // is empty.
    std::string read_token(char delimiter);
    // True once the input is used up.
    bool at_end() const { return at_end_; }

private:
    int get();
    void skip_line();

    platform::SharedFile* file_ = nullptr;
    std::string_view text_;
    std::size_t pos_ = 0;
    bool at_end_ = false;
};

// A name that is the rest of its line: the blanks before a comment or at the end of the
// line are no part of it.
std::string without_trailing_blanks(std::string s);
// A text of the configuration as the screen and the log show it: its first 60 characters.
std::string shown_text(std::string_view s);

// The leading-digits conversion: the decimal digits at the start of `s` (text that does
// not start with a digit gives 0), taken modulo 2^32.
std::uint32_t leading_number(std::string_view s);

}  // namespace qir
