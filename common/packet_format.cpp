/*
 * Reads and writes the Type 2 packet header and the fixed part of packed messages, field by field
 * at the pkt offsets. detect_packet_kind has to come first for a packet: the kind it returns is
 * handed to the address and fixed-part functions, because the variants use the same bytes for
 * different fields. Nothing is kept between calls.
 */
#include "common/packet_format.h"

namespace ftn {

// The sub-version is tested before the capability words because in Types 2.2 and 2.3 bytes 40, 41,
// 44 and 45 belong to the origin domain, whose letters could match by chance.
std::uint8_t detect_packet_kind(Bytes header) {
    const std::uint16_t sub = get_u16(header, pkt::kSubVersion);
    if (sub == 2) return pkt::kType22;
    if (sub == 3) return pkt::kType23;
    // The copy is byte-swapped: 01 00 at offset 44 goes with 00 01 at 40. Two zero words match
    // too, so a blank fill counts as Type 2+, and its zones then come from the old places.
    if (get_u8(header, pkt::kCapabilityCheck) == get_u8(header, pkt::kCapability + 1) &&
        get_u8(header, pkt::kCapabilityCheck + 1) == get_u8(header, pkt::kCapability))
        return pkt::kType2Plus;
    return pkt::kType20;
}

const char* packet_kind_name(std::uint8_t kind) {
    switch (kind) {
        case pkt::kType22: return "FTN 2.2";
        case pkt::kType2Plus: return "FTN 2+ ";
        case pkt::kType23: return "FTN 2.3";
        default: return "FTN 2.0";
    }
}

namespace {
std::uint16_t zone_or_old(Bytes h, std::size_t plus_at, std::size_t old_at) {
    const std::uint16_t z = get_u16(h, plus_at);
    return z != 0 ? z : get_u16(h, old_at);
}
}  // namespace

FtnAddress packet_origin(Bytes h, std::uint8_t kind) {
    FtnAddress a;
    a.net = get_u16(h, pkt::kOrigNet);
    a.node = get_u16(h, pkt::kOrigNode);
    if (kind == pkt::kType2Plus) {
        a.zone = zone_or_old(h, pkt::kPlusOrigZone, pkt::kOrigZone);
        a.point = get_u16(h, pkt::kPlusOrigPoint);
    } else {
        a.zone = get_u16(h, pkt::kOrigZone);
        // In Type 2.0 offset 4 holds the year, which must not be taken for a point.
        if (kind != pkt::kType20) a.point = get_u16(h, pkt::kOrigPoint);
    }
    return a;
}

FtnAddress packet_destination(Bytes h, std::uint8_t kind) {
    FtnAddress a;
    a.net = get_u16(h, pkt::kDestNet);
    a.node = get_u16(h, pkt::kDestNode);
    if (kind == pkt::kType2Plus) {
        a.zone = zone_or_old(h, pkt::kPlusDestZone, pkt::kDestZone);
        a.point = get_u16(h, pkt::kPlusDestPoint);
    } else {
        a.zone = get_u16(h, pkt::kDestZone);
        if (kind != pkt::kType20) a.point = get_u16(h, pkt::kDestPoint);
    }
    return a;
}

std::string packet_orig_domain(Bytes h) {
    return get_fixed(h, pkt::kOrigDomain, pkt::kDomainWidth);
}

std::string packet_dest_domain(Bytes h) {
    return get_fixed(h, pkt::kDestDomain, pkt::kDomainWidth);
}

bool fixed_part_accepted(Bytes fixed) {
    const std::uint8_t first = get_u8(fixed, pkt::kMsgType);
    const std::uint8_t second = get_u8(fixed, pkt::kMsgType + 1);
    return first == 2 || second == 0 || second == 3;
}

PackedFixed parse_fixed_part(Bytes b, std::uint8_t kind) {
    PackedFixed f;
    f.type_lo = get_u8(b, pkt::kMsgType);
    f.type_hi = get_u8(b, pkt::kMsgType + 1);
    f.orig_node = get_u16(b, pkt::kMsgOrigNode);
    f.dest_node = get_u16(b, pkt::kMsgDestNode);
    f.orig_net = get_u16(b, pkt::kMsgOrigNet);
    f.dest_net = get_u16(b, pkt::kMsgDestNet);
    // Offset 10 is the origin point here but the attributes in the shorter form, so a wrong kind
    // misreads what follows the nets. Fields the form lacks stay 0.
    if (kind == pkt::kType23) {
        f.orig_point = get_u16(b, pkt::kMsg23OrigPoint);
        f.dest_point = get_u16(b, pkt::kMsg23DestPoint);
        f.orig_zone = get_u16(b, pkt::kMsg23OrigZone);
        f.dest_zone = get_u16(b, pkt::kMsg23DestZone);
        f.attributes = get_u16(b, pkt::kMsg23Attributes);
    } else {
        f.attributes = get_u16(b, pkt::kMsgAttributes);
        f.cost = get_u16(b, pkt::kMsgCost);
    }
    return f;
}

void put_fixed_part(MutableBytes out, const PackedFixed& f, std::uint8_t kind,
                    const std::string& domain) {
    const std::size_t n = fixed_part_size(kind);
    // Clears everything first, since nothing below writes the reserved bytes 34 to 37 of Type 2.3.
    for (std::size_t i = 0; i < n; ++i) put_u8(out, i, 0);
    put_u8(out, pkt::kMsgType, f.type_lo);
    // Taken from the structure, not derived from `kind`: for Type 2.3 the caller has to set
    // type_hi to 3.
    put_u8(out, pkt::kMsgType + 1, f.type_hi);
    put_u16(out, pkt::kMsgOrigNode, f.orig_node);
    put_u16(out, pkt::kMsgDestNode, f.dest_node);
    put_u16(out, pkt::kMsgOrigNet, f.orig_net);
    put_u16(out, pkt::kMsgDestNet, f.dest_net);
    if (kind == pkt::kType23) {
        put_u16(out, pkt::kMsg23OrigPoint, f.orig_point);
        put_u16(out, pkt::kMsg23DestPoint, f.dest_point);
        put_u16(out, pkt::kMsg23OrigZone, f.orig_zone);
        put_u16(out, pkt::kMsg23DestZone, f.dest_zone);
        put_padded(out, pkt::kMsg23Domain1, pkt::kDomainWidth, domain);
        put_padded(out, pkt::kMsg23Domain2, pkt::kDomainWidth, domain);
        put_u16(out, pkt::kMsg23Attributes, f.attributes);
    } else {
        put_u16(out, pkt::kMsgAttributes, f.attributes);
        put_u16(out, pkt::kMsgCost, f.cost);
    }
}

}  // namespace ftn
