#include "tosser/import/packet_input.h"

#include <cstdio>

namespace qir {

bool PacketInput::seek(std::uint32_t at) {
    if (!in_.seek(at, SEEK_SET)) return false;
    held_ = -1;
    return true;
}

TextEnd PacketInput::read_text(std::string& text, std::size_t limit, unsigned char stop) {
    if (text.size() < limit && held_ >= 0) {
        const int c = get();
        if (c == stop) return TextEnd::stop;
        text.push_back(char(c));
    }
    if (text.size() < limit) {
        // The bulk of every message: taken from the file's buffer up to its end at once.
        if (in_.read_until(stop, limit - text.size(), text)) return TextEnd::stop;
        if (text.size() < limit) return TextEnd::eof;
    }
    const int next = peek();
    if (next < 0) return TextEnd::eof;
    if (next == stop) {
        get();
        return TextEnd::stop;
    }
    return TextEnd::limit;
}

bool PacketInput::stop_follows(unsigned char stop) {
    // A byte held back is no stop byte (the text would have ended on it).
    const std::int64_t at = in_.tell();
    constexpr std::size_t kStep = 1 << 16;
    std::string seen;
    bool found = false;
    for (;;) {
        seen.clear();
        if (in_.read_until(stop, kStep, seen)) {
            found = true;
            break;
        }
        if (seen.size() < kStep) break;  // the end of the file
    }
    in_.seek(at, SEEK_SET);
    return found;
}

}  // namespace qir
