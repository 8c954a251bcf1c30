#pragma once
// The Type 2 family packet: a 58-byte header in one of four variants, packed messages, and
// a terminator of two zero bytes. The tosser's reader, its bad-mail writer and the packet
// writer all take the layout from here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ftn_address.h"
#include "common/le_fields.h"

namespace ftn {

namespace pkt {

constexpr std::size_t kHeaderSize = 58;
constexpr std::size_t kPasswordWidth = 8;
constexpr std::size_t kDomainWidth = 8;

// Packet kinds, as the tosser keeps them for the packet in hand (`packet_kind`).
constexpr std::uint8_t kType20 = 0;
constexpr std::uint8_t kType22 = 1;
constexpr std::uint8_t kType2Plus = 2;
constexpr std::uint8_t kType23 = 4;

// Fields every variant has at the same place.
constexpr std::size_t kOrigNode = 0;
constexpr std::size_t kDestNode = 2;
constexpr std::size_t kPacketVersion = 18;
constexpr std::size_t kOrigNet = 20;
constexpr std::size_t kDestNet = 22;
constexpr std::size_t kProductCode = 24;
constexpr std::size_t kSerial = 25;  // Type 2+: major revision; Type 2.2: product revision
constexpr std::size_t kPassword = 26;
constexpr std::size_t kOrigZone = 34;  // Type 2+: the old place (QOrgZone)
constexpr std::size_t kDestZone = 36;  // Type 2+: the old place (QDstZone)

// Type 2.0 and Type 2+.
constexpr std::size_t kYear = 4;
constexpr std::size_t kMonth = 6;  // 0 to 11
constexpr std::size_t kDay = 8;
constexpr std::size_t kHour = 10;
constexpr std::size_t kMinute = 12;
constexpr std::size_t kSecond = 14;
constexpr std::size_t kBaud = 16;
constexpr std::size_t kFill20 = 38, kFill20Width = 20;

// Type 2+ only.
constexpr std::size_t kAuxNet = 38;
constexpr std::size_t kCapabilityCheck = 40;  // the capability word, bytes swapped
constexpr std::size_t kProductHigh = 42;
constexpr std::size_t kMinorRevision = 43;
constexpr std::size_t kCapability = 44;
constexpr std::size_t kPlusOrigZone = 46;
constexpr std::size_t kPlusDestZone = 48;
constexpr std::size_t kPlusOrigPoint = 50;
constexpr std::size_t kPlusDestPoint = 52;
constexpr std::size_t kProductData = 54, kProductDataWidth = 4;  // also Type 2.2 and 2.3

// Type 2.2 and Type 2.3 only.
constexpr std::size_t kOrigPoint = 4;
constexpr std::size_t kDestPoint = 6;
constexpr std::size_t kReserved22 = 8, kReserved22Width = 8;
constexpr std::size_t kSubVersion = 16;  // 2: Type 2.2, 3: Type 2.3
constexpr std::size_t kOrigDomain = 38;
constexpr std::size_t kDestDomain = 46;
static_assert(kDestDomain + kDomainWidth + kProductDataWidth == kHeaderSize);
static_assert(kPlusDestPoint + 2 + kProductDataWidth == kHeaderSize);

// The packed message's fixed part: 14 bytes in Types 2.0, 2+ and 2.2; 40 in Type 2.3.
constexpr std::size_t kFixedSize = 14;
constexpr std::size_t kFixedSize23 = 40;
constexpr std::size_t kMsgType = 0;  // bytes 02 00 (Type 2.3: 02 03)
constexpr std::size_t kMsgOrigNode = 2;
constexpr std::size_t kMsgDestNode = 4;
constexpr std::size_t kMsgOrigNet = 6;
constexpr std::size_t kMsgDestNet = 8;
constexpr std::size_t kMsgAttributes = 10;
constexpr std::size_t kMsgCost = 12;
static_assert(kMsgCost + 2 == kFixedSize);
// Type 2.3 fixed part after the nets.
constexpr std::size_t kMsg23OrigPoint = 10;
constexpr std::size_t kMsg23DestPoint = 12;
constexpr std::size_t kMsg23OrigZone = 14;
constexpr std::size_t kMsg23DestZone = 16;
constexpr std::size_t kMsg23Domain1 = 18;
constexpr std::size_t kMsg23Domain2 = 26;
constexpr std::size_t kMsg23Reserved = 34, kMsg23ReservedWidth = 4;
constexpr std::size_t kMsg23Attributes = 38;
static_assert(kMsg23Attributes + 2 == kFixedSize23);

// The strings after the fixed part: the most bytes read for each (the NUL among them) and
// the most characters kept. A string that reaches its count without a NUL ends there and
// the next string starts with the byte that follows.
constexpr std::size_t kDateRead = 21, kDateKept = 19;
constexpr std::size_t kNameRead = 37, kNameKept = 35;
constexpr std::size_t kSubjectRead = 73, kSubjectKept = 72;
// The Type 2.3 writer stores the date as a fixed, NUL-padded field of this width.
constexpr std::size_t kDateFieldWidth = 20;

constexpr std::size_t kTerminatorSize = 2;

}  // namespace pkt

// The variant of a header, told apart by the sub-version word and the capability word's
// validation copy; the packet version word is not looked at.
std::uint8_t detect_packet_kind(Bytes header);

// The display name of a kind: "FTN 2.0", "FTN 2.2", "FTN 2+ " or "FTN 2.3".
const char* packet_kind_name(std::uint8_t kind);

// The origin and destination as the header of `kind` carries them. Type 2+ zones come from
// offsets 46 and 48, or from 34 and 36 where those are 0 (headers whose 2+ part is blank);
// Type 2.0 has no points.
FtnAddress packet_origin(Bytes header, std::uint8_t kind);
FtnAddress packet_destination(Bytes header, std::uint8_t kind);

// Type 2.2 and 2.3 domains (at most 8 characters, not always NUL-terminated).
std::string packet_orig_domain(Bytes header);
std::string packet_dest_domain(Bytes header);

// The fixed part of a packed message, in either form.
struct PackedFixed {
    std::uint8_t type_lo = 2;
    std::uint8_t type_hi = 0;  // 3 in Type 2.3
    std::uint16_t orig_node = 0;
    std::uint16_t dest_node = 0;
    std::uint16_t orig_net = 0;
    std::uint16_t dest_net = 0;
    std::uint16_t attributes = 0;
    std::uint16_t cost = 0;  // not in Type 2.3
    // Type 2.3 only.
    std::uint16_t orig_point = 0;
    std::uint16_t dest_point = 0;
    std::uint16_t orig_zone = 0;
    std::uint16_t dest_zone = 0;
};

inline std::size_t fixed_part_size(std::uint8_t kind) {
    return kind == pkt::kType23 ? pkt::kFixedSize23 : pkt::kFixedSize;
}

// The test of a fixed part's first two bytes: 2 first, or 0 or 3 second. It lets the two
// zero bytes of a terminator through, as it always has.
bool fixed_part_accepted(Bytes fixed);

PackedFixed parse_fixed_part(Bytes fixed, std::uint8_t kind);
// Writes fixed_part_size(kind) bytes; `domain` fills both Type 2.3 domain fields.
void put_fixed_part(MutableBytes out, const PackedFixed& f, std::uint8_t kind,
                    const std::string& domain);

}  // namespace ftn
