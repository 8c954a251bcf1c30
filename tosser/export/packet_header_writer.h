#pragma once
// The 58-byte header of a new outbound packet of the Type 2 family, in the variant of the
// link's type: Type 2.0 (FTS-0001), Type 2+ (FSC-0039/0048), Type 2.2 (FSC-0045) or the
// Type 2.2 layout with sub-version 3 (Type 2.3).
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/ftn_address.h"
#include "common/packet_format.h"

namespace qir {

using PacketHeaderBytes = std::array<std::uint8_t, ftn::pkt::kHeaderSize>;

// Who the packet goes between. Domains and the password are written as their first 8
// characters, NUL-padded; an empty password leaves its field zero.
struct PacketEnds {
    ftn::FtnAddress ours;
    std::string our_domain;
    ftn::FtnAddress link;
    std::string link_domain;
    std::string password;
};

// The capability word of our Type 2+ headers, and its byte-swapped validation copy.
constexpr std::uint16_t kCapabilityWord = 0x0003;
constexpr std::uint16_t kCapabilityCheck = 0x0300;
constexpr std::uint16_t kHeaderBaud = 9600;
// Product-specific bytes of the Type 2+, 2.2 and 2.3 headers: "QIR" and a NUL.
constexpr char kProductData[ftn::pkt::kProductDataWidth] = {'Q', 'I', 'R', '\0'};

// Every field not named by the variant is zero; `now` (local time) fills the date fields
// of Types 2.0 and 2+. `link_type` is one of the Type 2 family codes (0, 1, 2, 4); any
// other code gives the Type 2.2 header.
PacketHeaderBytes make_packet_header(std::uint8_t link_type, const PacketEnds& ends,
                                     const std::tm& now);

}  // namespace qir
