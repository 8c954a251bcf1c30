/*
 * Finds a kludge in a message text and steps a cursor through its fields, working on views into
 * the caller's text without copying it.
 */
#include "tosser/bases/kludge_lines.h"

#include "tosser/core/token_reader.h"

namespace qir {

// `rest` is left untouched when nothing is found, and it is valid only as long as the text behind
// it.
bool find_kludge(std::string_view text, std::string_view kludge, std::string_view& rest) {
    const std::size_t at = text.find(kludge);
    if (at == std::string_view::npos) return false;
    rest = text.substr(at + kludge.size());
    const std::size_t end = rest.find('\r');
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    return true;
}

void KludgeLine::skip_colons_and_blanks() {
    while (pos_ < line_.size() && (line_[pos_] == ':' || line_[pos_] == ' ')) ++pos_;
}

void KludgeLine::skip_blanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
}

// On failure the position stays, so another field can still be tried from there.
bool KludgeLine::skip_past(char c) {
    const std::size_t at = line_.find(c, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + 1;
    return true;
}

// On false neither `out` nor the position changes.
bool KludgeLine::number(std::uint16_t& out) {
    if (pos_ >= line_.size() || line_[pos_] < '0' || line_[pos_] > '9') return false;
    out = static_cast<std::uint16_t>(leading_number(line_.substr(pos_)));
    while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') ++pos_;
    return true;
}

}  // namespace qir
