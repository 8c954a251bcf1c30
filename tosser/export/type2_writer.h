#pragma once
// The writer of Type 2 family packets (2.0, 2+, 2.2, 2.3): the 58-byte header of a new
// packet and the packed messages, plugged into the packet writer as the kind writer of
// those four link types.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/ftn_address.h"
#include "common/packet_format.h"
#include "tosser/export/packet_writer.h"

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

// The header of a new packet in the variant of `link_type`: Type 2.0 (FTS-0001), Type 2+
// (FSC-0039/0048), Type 2.2 (FSC-0045) or the Type 2.2 layout with sub-version 3 (Type
// 2.3). Every field not named by the variant is zero; `now` (local time) fills the date
// fields of Types 2.0 and 2+. Any code outside the family gives the Type 2.2 header.
PacketHeaderBytes make_packet_header(std::uint8_t link_type, const PacketEnds& ends,
                                     const std::tm& now);

// Writes the header and the terminator into the new, empty packet that `packets` has just
// opened for its current link, between our address and the link's, with the link's
// password.
void write_type2_header(RunContext& ctx, PacketWriter& packets);

// Writes the message in hand into the open packet for the current link, as one packed
// message per part of breaklen characters; echomail gets its AREA line, the SEEN-BY lines
// of `area` and our PATH line. Local netmail with FileRequest or FileAttach then names its
// files in the destination's request or attach list.
void write_packed_message(RunContext& ctx, PacketWriter& packets, const AreaRecord* area);

// The SEEN-BY lines of `area` (its links and our address for its first link; with no
// links, our address for the current link), appended to `out`; gives the number of bytes.
std::size_t write_seen_by(RunContext& ctx, const PacketWriter& packets, const AreaRecord* area,
                          std::string& out);

// The two operations above as the kind writer of a Type 2 family link type.
KindWriter type2_writer();

}  // namespace qir
