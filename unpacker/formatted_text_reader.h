#pragma once
// Reading a text file as formatted text input does: whole lines into strings of a bounded
// length, and numbers after any blanks, tabs and line ends. ^Z ends the text, as it did in
// files written on DOS.
#include <cstdint>
#include <string>
#include <string_view>

namespace unpacker {

enum class NumberRead {
    ok,
    not_a_number,  // the next word is not an optional sign and decimal digits
    too_large,     // digits that do not fit 64 bits
    end_of_text,   // nothing but blanks and line ends before the end
};

class FormattedTextReader {
public:
    // The text stays owned by the caller and must outlive the reader.
    explicit FormattedTextReader(std::string_view text);

    // True when only blanks, tabs and line ends are left.
    bool only_blank_left() const;

    // The rest of the current line, at most `max` characters of it, and moves to the next
    // line.
    std::string read_line(std::size_t max);

    // The next number, skipping blanks, tabs and line ends before it; stops right after it.
    NumberRead read_number(std::int64_t& value);

    // Skips blanks and tabs; true when the line (or the text) ends there.
    bool seek_end_of_line();

    // Moves to the start of the next line.
    void skip_line();

    // The line number (from 1) of the next character to be read.
    unsigned line() const { return line_; }
    // The word a failed read_number looked at, for messages.
    const std::string& last_word() const { return last_word_; }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    void advance();

    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned line_ = 1;
    std::string last_word_;
};

}  // namespace unpacker
