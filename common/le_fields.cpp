/*
 * Reads and writes integers and text in byte buffers, low byte first. Wider integers are built
 * from get_u8 and put_u8, which hold the bounds check, so a field cut by the buffer's end still
 * has its inner bytes read or written. The text readers check the bounds in their own loops as
 * well, while the text writers leave that to put_u8.
 */
#include "common/le_fields.h"

#include <algorithm>

namespace ftn {

std::uint8_t get_u8(Bytes b, std::size_t off) { return off < b.size() ? b[off] : 0; }

std::uint16_t get_u16(Bytes b, std::size_t off) {
    // Bytes 34 12 give 0x1234; with only the first inside the buffer the result is 0x34.
    return std::uint16_t(get_u8(b, off) | (get_u8(b, off + 1) << 8));
}

std::uint32_t get_u32(Bytes b, std::size_t off) {
    // The high half is widened first, so the shift is unsigned and not done in int.
    return std::uint32_t(get_u16(b, off)) | (std::uint32_t(get_u16(b, off + 2)) << 16);
}

void put_u8(MutableBytes b, std::size_t off, std::uint8_t v) {
    if (off < b.size()) b[off] = v;
}

void put_u16(MutableBytes b, std::size_t off, std::uint16_t v) {
    put_u8(b, off, std::uint8_t(v));
    put_u8(b, off + 1, std::uint8_t(v >> 8));
}

void put_u32(MutableBytes b, std::size_t off, std::uint32_t v) {
    put_u16(b, off, std::uint16_t(v));
    put_u16(b, off + 2, std::uint16_t(v >> 16));
}

std::string get_fixed(Bytes b, std::size_t off, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && off + i < b.size(); ++i) {
        char c = char(b[off + i]);
        if (c == '\0') break;
        s.push_back(c);
    }
    return s;
}

void put_fixed(MutableBytes b, std::size_t off, std::size_t width, std::string_view s) {
    // At width 0, width - 1 would wrap to a huge value.
    if (width == 0) return;
    std::size_t n = std::min(s.size(), width - 1);
    for (std::size_t i = 0; i < width; ++i) put_u8(b, off + i, i < n ? std::uint8_t(s[i]) : 0);
}

void put_padded(MutableBytes b, std::size_t off, std::size_t width, std::string_view s,
                std::uint8_t pad) {
    std::size_t n = std::min(s.size(), width);
    for (std::size_t i = 0; i < width; ++i) put_u8(b, off + i, i < n ? std::uint8_t(s[i]) : pad);
}

std::string get_pascal(Bytes b, std::size_t off, std::size_t capacity) {
    std::size_t n = std::min<std::size_t>(get_u8(b, off), capacity);
    std::string s;
    for (std::size_t i = 0; i < n && off + 1 + i < b.size(); ++i) s.push_back(char(b[off + 1 + i]));
    return s;
}

void put_pascal(MutableBytes b, std::size_t off, std::size_t capacity, std::string_view s) {
    // The length byte holds at most 255: with capacity 300 and 280 characters, 255 are stored and
    // the last 45 bytes are zeroed.
    std::size_t n = std::min({s.size(), capacity, std::size_t(255)});
    put_u8(b, off, std::uint8_t(n));
    for (std::size_t i = 0; i < capacity; ++i)
        put_u8(b, off + 1 + i, i < n ? std::uint8_t(s[i]) : 0);
}

}  // namespace ftn
