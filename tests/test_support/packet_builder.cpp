/*
 * Assembles a packet as one string: a zeroed header filled field by field, the accumulated body,
 * then an optional terminator. The header is built from the stored spec each time bytes are asked
 * for, while a message is packed as soon as it is added. The header's kind steers both, choosing
 * the header layout and the fixed part of each added message. Whole-file helpers carry such
 * strings to and from disk.
 */
#include "tests/test_support/packet_builder.h"

#include <fstream>
#include <iterator>

#include "common/le_fields.h"

namespace ftn_test {

using namespace ftn;

std::string echo_text(const std::string& tag, const std::string& body) {
    return "AREA:" + tag + "\r" + body;
}

PacketBuilder::PacketBuilder(PacketHeaderSpec header) : header_(std::move(header)) {}

PacketBuilder::PacketBuilder(std::uint8_t kind) { header_.kind = kind; }

std::string PacketBuilder::header_bytes() const {
    std::uint8_t b[pkt::kHeaderSize] = {};
    const PacketHeaderSpec& h = header_;
    put_u16(b, pkt::kOrigNode, h.orig.node);
    put_u16(b, pkt::kDestNode, h.dest.node);
    put_u16(b, pkt::kPacketVersion, 2);
    put_u16(b, pkt::kOrigNet, h.orig.net);
    put_u16(b, pkt::kDestNet, h.dest.net);
    put_u8(b, pkt::kProductCode, 0xFE);
    put_padded(b, pkt::kPassword, pkt::kPasswordWidth, h.password);
    put_u16(b, pkt::kOrigZone, h.orig.zone);
    put_u16(b, pkt::kDestZone, h.dest.zone);
    // Points and sub-version take bytes that hold the date and baud rate in the other kinds, so
    // just one of these branches may write.
    if (h.kind == pkt::kType22 || h.kind == pkt::kType23) {
        put_u16(b, pkt::kOrigPoint, h.orig.point);
        put_u16(b, pkt::kDestPoint, h.dest.point);
        put_u16(b, pkt::kSubVersion, h.kind == pkt::kType22 ? 2 : 3);
        put_padded(b, pkt::kOrigDomain, pkt::kDomainWidth, h.orig_domain);
        put_padded(b, pkt::kDestDomain, pkt::kDomainWidth, h.dest_domain);
    } else {
        put_u16(b, pkt::kYear, h.year);
        put_u16(b, pkt::kMonth, h.month);
        put_u16(b, pkt::kDay, h.day);
        put_u16(b, pkt::kHour, h.hour);
        put_u16(b, pkt::kMinute, h.minute);
        put_u16(b, pkt::kSecond, h.second);
        put_u16(b, pkt::kBaud, 9600);
        if (h.kind == pkt::kType2Plus) {
            // The check word is the capability word with its bytes swapped, 0x0001 against 0x0100;
            // a 2+ reader accepts the pair only when they agree this way.
            put_u16(b, pkt::kCapabilityCheck, 0x0100);
            put_u16(b, pkt::kCapability, 0x0001);
            if (h.plus_zones) {
                put_u16(b, pkt::kPlusOrigZone, h.orig.zone);
                put_u16(b, pkt::kPlusDestZone, h.dest.zone);
            }
            put_u16(b, pkt::kPlusOrigPoint, h.orig.point);
            put_u16(b, pkt::kPlusDestPoint, h.dest.point);
        } else {
            // Type 2.0 fill that cannot pass for a 2+ capability pair.
            put_u8(b, pkt::kCapabilityCheck, 0x11);
            // In a valid pair the check's first byte equals the capability's second. Here 0x11
            // meets 0x22, so the swap test fails.
            put_u8(b, pkt::kCapability + 1, 0x22);
        }
    }
    // The explicit length keeps the zero bytes; a conversion from a bare char pointer would stop
    // at the first one.
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

std::string PacketBuilder::packed_message(const PackedMessageSpec& m, std::uint8_t kind) {
    PackedFixed f;
    f.type_hi = kind == pkt::kType23 ? 3 : 0;
    f.orig_node = m.orig.node;
    f.dest_node = m.dest.node;
    f.orig_net = m.orig.net;
    f.dest_net = m.dest.net;
    f.attributes = m.attributes;
    f.cost = m.cost;
    f.orig_point = m.orig.point;
    f.dest_point = m.dest.point;
    f.orig_zone = m.orig.zone;
    f.dest_zone = m.dest.zone;
    // The size depends on the kind, so the same kind must go to both calls; the fields are then
    // written into this string in place.
    std::string fixed(fixed_part_size(kind), '\0');
    put_fixed_part({reinterpret_cast<std::uint8_t*>(fixed.data()), fixed.size()}, f, kind,
                   "Fidonet");
    std::string out = fixed;
    // Readers tell these strings apart by their NULs, so the order matters. An empty field still
    // writes its NUL, and a NUL inside a field would shift those after it.
    for (const std::string* s : {&m.date, &m.to, &m.from, &m.subject, &m.text}) {
        out += *s;
        out.push_back('\0');
    }
    return out;
}

PacketBuilder& PacketBuilder::add(const PackedMessageSpec& m) {
    body_ += packed_message(m, header_.kind);
    return *this;
}

PacketBuilder& PacketBuilder::add_raw(const std::string& bytes) {
    body_ += bytes;
    return *this;
}

std::string PacketBuilder::bytes(bool terminate) const {
    std::string out = header_bytes() + body_;
    if (terminate) out += std::string(pkt::kTerminatorSize, '\0');
    return out;
}

bool PacketBuilder::write(const std::string& path, bool terminate) const {
    return write_file(path, bytes(terminate));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives "", just as an empty one does.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open also leaves the stream in a failed state, so it returns false here too.
    return bool(out);
}

}  // namespace ftn_test
