/*
 * Computes a CRC-32 one byte at a time from a table built at compile time, carrying the running
 * value so that data may come in pieces.
 */
#include "common/crc32.h"

#include <array>

namespace ftn {
namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t len) {
    auto p = static_cast<const unsigned char*>(data);
    // With len 0 the loop does not run and crc comes back unchanged.
    for (std::size_t i = 0; i < len; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace ftn
