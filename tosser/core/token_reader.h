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
    // Whether the line of the last token holds more than blanks and a comment. When it
    // does not, its end is consumed and ended_line() is true.
    bool line_has_more();
    // The line (from 1) on which the last token began.
    int token_line() const { return token_line_; }
    // Whether the last token ended its line (a newline, a comment or the end of the
    // input), so nothing more of that line is left to read.
    bool ended_line() const { return ended_line_; }
    // The file name that messages about the text name; empty for a text of no file.
    const std::string& origin() const { return origin_; }
    void set_origin(std::string name) { origin_ = std::move(name); }

private:
    int get();
    void skip_line();

    platform::SharedFile* file_ = nullptr;
    std::string_view text_;
    std::size_t pos_ = 0;
    bool at_end_ = false;
    int pushed_back_ = -1;
    int line_ = 1;
    int token_line_ = 1;
    bool ended_line_ = false;
    std::string origin_;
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
