#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), started from 0xFFFFFFFF and
// returned WITHOUT the final inversion: stored files (dupe keys, base indexes) hold this
// value, so it must not be "corrected" to the usual zlib form.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ftn {

constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t len);
inline std::uint32_t crc32(const void* data, std::size_t len) {
    return crc32_update(kCrc32Start, data, len);
}
inline std::uint32_t crc32(std::string_view s) { return crc32(s.data(), s.size()); }

}  // namespace ftn
