/*
 * Builds the packet header in memory, starting from an all-zero array and storing each field at
 * its own offset through a mutable view of that array. The fields common to the variants go in
 * first, then a switch on the link type adds those that differ. Nothing is written to a file here
 * and no state is kept between calls.
 */
#include "tosser/export/packet_header_writer.h"

#include "tosser/areas/area_record.h"

namespace qir {

namespace {

namespace pkt = ftn::pkt;

void put_date(ftn::MutableBytes h, const std::tm& now) {
    // tm_year counts from 1900, so 95 is stored as 1995.
    ftn::put_u16(h, pkt::kYear, static_cast<std::uint16_t>(now.tm_year + 1900));
    // tm_mon goes in unshifted: January is stored as 0, December as 11.
    ftn::put_u16(h, pkt::kMonth, static_cast<std::uint16_t>(now.tm_mon));
    ftn::put_u16(h, pkt::kDay, static_cast<std::uint16_t>(now.tm_mday));
    ftn::put_u16(h, pkt::kHour, static_cast<std::uint16_t>(now.tm_hour));
    ftn::put_u16(h, pkt::kMinute, static_cast<std::uint16_t>(now.tm_min));
    ftn::put_u16(h, pkt::kSecond, static_cast<std::uint16_t>(now.tm_sec));
}

void put_product_data(ftn::MutableBytes h) {
    for (std::size_t i = 0; i < pkt::kProductDataWidth; ++i)
        ftn::put_u8(h, pkt::kProductData + i, static_cast<std::uint8_t>(kProductData[i]));
}

}  // namespace

PacketHeaderBytes make_packet_header(std::uint8_t link_type, const PacketEnds& e,
                                     const std::tm& now) {
    // The braces zero the array; without them the fields a branch skips would hold indeterminate
    // bytes.
    PacketHeaderBytes bytes{};
    const ftn::MutableBytes h(bytes);
    ftn::put_u16(h, pkt::kOrigNode, e.ours.node);
    ftn::put_u16(h, pkt::kDestNode, e.link.node);
    ftn::put_u16(h, pkt::kPacketVersion, 2);
    ftn::put_u16(h, pkt::kOrigNet, e.ours.net);
    ftn::put_u16(h, pkt::kDestNet, e.link.net);
    if (!e.password.empty()) ftn::put_padded(h, pkt::kPassword, pkt::kPasswordWidth, e.password);
    ftn::put_u16(h, pkt::kOrigZone, e.ours.zone);
    ftn::put_u16(h, pkt::kDestZone, e.link.zone);

    switch (link_type) {
        case link_type::kType20:
            put_date(h, now);
            ftn::put_u16(h, pkt::kBaud, kHeaderBaud);
            break;
        case link_type::kType2Plus:
            put_date(h, now);
            ftn::put_u16(h, pkt::kBaud, kHeaderBaud);
            ftn::put_u16(h, pkt::kCapabilityCheck, kCapabilityCheck);
            ftn::put_u16(h, pkt::kCapability, kCapabilityWord);
            // The zones go in a second time, in this variant's own fields, with the same values as
            // the common ones above.
            ftn::put_u16(h, pkt::kPlusOrigZone, e.ours.zone);
            ftn::put_u16(h, pkt::kPlusDestZone, e.link.zone);
            ftn::put_u16(h, pkt::kPlusOrigPoint, e.ours.point);
            ftn::put_u16(h, pkt::kPlusDestPoint, e.link.point);
            put_product_data(h);
            break;
        default:
            ftn::put_u16(h, pkt::kOrigPoint, e.ours.point);
            ftn::put_u16(h, pkt::kDestPoint, e.link.point);
            // Only kType23 gives 3; a code that reaches this branch from outside the family gets
            // 2.
            ftn::put_u16(h, pkt::kSubVersion, link_type == link_type::kType23 ? 3 : 2);
            ftn::put_padded(h, pkt::kOrigDomain, pkt::kDomainWidth, e.our_domain);
            ftn::put_padded(h, pkt::kDestDomain, pkt::kDomainWidth, e.link_domain);
            put_product_data(h);
            break;
    }
    return bytes;
}

}  // namespace qir
