/*
 * Splits a file or a text into tokens, taking characters through get(), which hides the source and
 * counts newlines. read_token and line_has_more share ended_line_ and one pushed-back character,
 * so asking whether a line goes on does not lose the start of the next token.
 */
#include "tosser/core/token_reader.h"

#include "platform/shared_file.h"

namespace qir {

TokenReader::TokenReader(platform::SharedFile& file) : file_(&file) {}
TokenReader::TokenReader(std::string_view text) : text_(text) {}

int TokenReader::get() {
    // A pushed-back character is never a newline, so returning it leaves line_ correct.
    if (pushed_back_ >= 0) {
        const int c = pushed_back_;
        pushed_back_ = -1;
        return c;
    }
    if (at_end_) return -1;
    int c;
    if (file_) {
        c = file_->getc();
    } else {
        c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
    }
    if (c < 0) at_end_ = true;
    if (c == '\n') ++line_;
    return c;
}

void TokenReader::skip_line() {
    for (int c = get(); c >= 0 && c != '\n'; c = get()) {
    }
}

bool TokenReader::line_has_more() {
    // Reading on here would consume the start of the next line.
    if (ended_line_) return false;
    int c = get();
    while (c == ' ') c = get();
    if (c < 0 || c == '\n') {
        ended_line_ = true;
        return false;
    }
    if (c == ';') {
        skip_line();
        ended_line_ = true;
        return false;
    }
    pushed_back_ = c;
    return true;
}

std::string TokenReader::read_token(char delimiter) {
    std::string token;
    int c = get();
    while (c == ' ' || c == '\n') c = get();
    // Taken after the skipping, so that blank lines before a token do not count as its line.
    token_line_ = line_;
    ended_line_ = true;
    while (c >= 0) {
        if (c == ';') {
            skip_line();
            break;
        }
        if (c == '\n') break;
        if (c == static_cast<unsigned char>(delimiter)) {
            ended_line_ = false;
            break;
        }
        token.push_back(static_cast<char>(c));
        // The character that reaches the limit is kept, and the next call goes on with the rest.
        if (token.size() >= kTokenMax) {
            ended_line_ = false;
            break;
        }
        c = get();
    }
    return token;
}

std::uint32_t leading_number(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        // Unsigned arithmetic wraps: "4294967297" gives 1.
        v = v * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

std::string without_trailing_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string shown_text(std::string_view s) {
    constexpr std::size_t kShownMax = 60;
    return std::string(s.substr(0, kShownMax));
}

}  // namespace qir
