#pragma once
// An inbound packet as its readers take it: a byte at a time with one byte held back for a
// look ahead, and a message text taken from the file's buffer in bulk up to its end byte.
#include <cstdint>
#include <string>

#include "platform/shared_file.h"

namespace qir {

// How a text part ended: on its end byte (consumed), at the part's limit, at the end of
// the file.
enum class TextEnd { stop, limit, eof };

class PacketInput {
public:
    explicit PacketInput(platform::SharedFile& in) : in_(in) {}

    int get() {
        if (held_ >= 0) {
            const int c = held_;
            held_ = -1;
            return c;
        }
        return in_.getc();
    }
    int peek() {
        if (held_ < 0) held_ = in_.getc();
        return held_;
    }
    // Where the next byte get() gives stands in the file.
    std::uint32_t offset() const { return std::uint32_t(in_.tell() - (held_ >= 0 ? 1 : 0)); }
    // Goes on at `at`, forgetting the byte held back.
    bool seek(std::uint32_t at);
    // Appends to `text` up to the `stop` byte, until `text` holds `limit` bytes; at the
    // limit a stop byte that follows at once is consumed and ends the text.
    TextEnd read_text(std::string& text, std::size_t limit, unsigned char stop);
    // Does a `stop` byte come before the end of the file? Looks without moving on.
    bool stop_follows(unsigned char stop);

private:
    platform::SharedFile& in_;
    int held_ = -1;
};

}  // namespace qir
