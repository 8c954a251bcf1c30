#pragma once
// The 190-byte MessageHeader of the message in hand. The XBBS driver writes it to disk as
// its message header and kind-0 dupe keys take a CRC-32 over all of it, so the layout is
// fixed to the byte.
#include <cstddef>

namespace qir {

namespace msg_header {
constexpr std::size_t kSize = 190;
constexpr std::size_t kFrom = 0, kFromWidth = 36;
constexpr std::size_t kTo = 36, kToWidth = 36;
constexpr std::size_t kSubject = 72, kSubjectWidth = 64;
constexpr std::size_t kOrigPoint = 136;
constexpr std::size_t kTextLength = 138;
constexpr std::size_t kTextOffset = 140;  // 32-bit
constexpr std::size_t kDate = 144, kDateWidth = 20;
constexpr std::size_t kTimesRead = 164;
constexpr std::size_t kDestNode = 166;
constexpr std::size_t kOrigNode = 168;
constexpr std::size_t kCost = 170;
constexpr std::size_t kOrigNet = 172;
constexpr std::size_t kDestNet = 174;
constexpr std::size_t kArrivalDate = 176;  // year's low byte, month, day, 0
constexpr std::size_t kKindFlags = 180;
constexpr std::size_t kDestZone = 182;
constexpr std::size_t kOrigZone = 184;
constexpr std::size_t kAttributes = 186;
constexpr std::size_t kDestPoint = 188;
static_assert(kDestPoint + 2 == kSize);
static_assert(kFrom + kFromWidth == kTo && kTo + kToWidth == kSubject);
static_assert(kSubject + kSubjectWidth == kOrigPoint && kDate + kDateWidth == kTimesRead);
}  // namespace msg_header

}  // namespace qir
