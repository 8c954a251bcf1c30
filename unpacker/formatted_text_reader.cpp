/*
 * Cuts a text into lines and signed decimal numbers with one forward cursor that the reading
 * methods share. read_number stops right after its word, so a caller asks seek_end_of_line whether
 * more follows on the line and calls skip_line to leave it. The line count rises only in advance,
 * so loops that move pos_ directly must stop at a line feed.
 */
#include "unpacker/formatted_text_reader.h"

namespace unpacker {
namespace {
constexpr char kEndOfText = 0x1A;  // ^Z
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

// Without a ^Z find gives npos, and substr then keeps the whole text.
FormattedTextReader::FormattedTextReader(std::string_view text)
    : text_(text.substr(0, text.find(kEndOfText))) {}

void FormattedTextReader::advance() {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
}

bool FormattedTextReader::only_blank_left() const {
    for (std::size_t i = pos_; i < text_.size(); ++i) {
        if (!is_blank(text_[i]) && text_[i] != '\n') return false;
    }
    return true;
}

std::string FormattedTextReader::read_line(std::size_t max) {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    if (end > pos_ && text_[end - 1] == '\r') --end;  // a CR LF that reached us whole
    // `max` shortens only the copy; skip_line still drops the rest of a longer line, so it never
    // turns up as the next one.
    std::string out(text_.substr(pos_, std::min(end - pos_, max)));
    skip_line();
    return out;
}

NumberRead FormattedTextReader::read_number(std::int64_t& value) {
    last_word_.clear();
    while (!at_end() && (is_blank(text_[pos_]) || text_[pos_] == '\n')) advance();
    if (at_end()) return NumberRead::end_of_text;
    std::size_t start = pos_;
    while (!at_end() && !is_blank(text_[pos_]) && text_[pos_] != '\n') ++pos_;
    std::string_view word = text_.substr(start, pos_ - start);
    last_word_ = std::string(word.substr(0, 40));

    std::size_t i = 0;
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size()) return NumberRead::not_a_number;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < word.size(); ++i) {
        char c = word[i];
        if (c < '0' || c > '9') return NumberRead::not_a_number;
        // Tests before multiplying, so magnitude never passes INT64_MAX: after 922337203685477580
        // a 7 still fits and an 8 does not. The loop goes on after an overflow, so a later letter
        // still makes the word not_a_number.
        if (magnitude > (std::uint64_t(INT64_MAX) - unsigned(c - '0')) / 10) overflow = true;
        else magnitude = magnitude * 10 + unsigned(c - '0');
    }
    if (overflow) return NumberRead::too_large;
    value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    return NumberRead::ok;
}

bool FormattedTextReader::seek_end_of_line() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
    return at_end() || text_[pos_] == '\n';
}

void FormattedTextReader::skip_line() {
    while (!at_end() && text_[pos_] != '\n') ++pos_;
    if (!at_end()) advance();
}

}  // namespace unpacker
