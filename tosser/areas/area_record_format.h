#pragma once
// The 30-byte area record of the area buffer file (little-endian, no padding).
#include <cstddef>
#include <cstdint>

namespace qir {

namespace area_record_format {
constexpr std::size_t kSize = 30;
constexpr std::size_t kTag = 0;        // 32-bit string reference
constexpr std::size_t kAltName = 4;    // 32-bit string reference
constexpr std::size_t kPath = 8;       // 32-bit string reference
constexpr std::size_t kBoard = 12;     // 16-bit
constexpr std::size_t kCount = 14;     // 16-bit
constexpr std::size_t kMsgCounter = 16;  // 32-bit
constexpr std::size_t kAreaFlags = 20;   // 8-bit
constexpr std::size_t kAreaType = 21;    // 8-bit
constexpr std::size_t kLinks = 22;       // 32-bit: link-list number + 1, 0 for none
constexpr std::size_t kNext = 26;        // 32-bit: unused in the file (0)
static_assert(kNext + 4 == kSize);

// A string reference in tag-buffer mode: the offset of the length byte, or this for none.
constexpr std::uint32_t kNoString = 0xFFFFFFFFu;
}  // namespace area_record_format

// Tag buffer file: each string is one length byte (length modulo 256) and its characters.
// Strings are read back into 128-byte buffers, so they hold at most this many characters.
constexpr std::size_t kTagBufferStringMax = 127;

}  // namespace qir
