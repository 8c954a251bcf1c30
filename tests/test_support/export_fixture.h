#pragma once
// A run context with the packet writer installed and an outbound directory, plus a small
// reader of the packets it writes: header, packed messages and terminator, byte for byte,
// so that tests can look at exactly what a link would receive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/le_fields.h"
#include "common/outbound_layout.h"
#include "common/packet_format.h"
#include "tests/test_support/tosser_fixture.h"
#include "tosser/export/packet_writer.h"

namespace ftn_test {

struct WrittenMessage {
    std::string fixed;  // the fixed part as written (14 bytes, 40 for Type 2.3)
    std::string date;   // the 20-byte date field
    std::string to, from, subject, text;
};

struct WrittenPacket {
    std::string header;  // 58 bytes
    std::vector<WrittenMessage> messages;
    bool terminated = false;  // ends with exactly one two-zero terminator
};

// Splits a packet as its reader would; a packet that does not parse fails the test.
inline WrittenPacket parse_written_packet(const std::string& b, bool type23 = false) {
    WrittenPacket p;
    if (b.size() < ftn::pkt::kHeaderSize) {
        ADD_FAILURE() << "packet of " << b.size() << " bytes";
        return p;
    }
    p.header = b.substr(0, ftn::pkt::kHeaderSize);
    std::size_t at = ftn::pkt::kHeaderSize;
    auto take_string = [&](std::string& out) {
        const std::size_t nul = b.find('\0', at);
        if (nul == std::string::npos) return false;
        out = b.substr(at, nul - at);
        at = nul + 1;
        return true;
    };
    const std::size_t fixed = type23 ? ftn::pkt::kFixedSize23 : ftn::pkt::kFixedSize;
    while (at < b.size()) {
        if (b.compare(at, 2, std::string(2, '\0')) == 0) {
            p.terminated = at + 2 == b.size();
            if (!p.terminated) ADD_FAILURE() << "bytes after the terminator at " << at;
            return p;
        }
        WrittenMessage m;
        if (at + fixed + ftn::pkt::kDateFieldWidth > b.size()) break;
        m.fixed = b.substr(at, fixed);
        m.date = b.substr(at + fixed, ftn::pkt::kDateFieldWidth);
        at += fixed + ftn::pkt::kDateFieldWidth;
        if (!(take_string(m.to) && take_string(m.from) && take_string(m.subject) &&
              take_string(m.text)))
            break;
        p.messages.push_back(m);
    }
    ADD_FAILURE() << "packet ends without its terminator";
    return p;
}

inline std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
    return std::uint16_t(std::uint8_t(bytes.at(offset)) | std::uint8_t(bytes.at(offset + 1)) << 8);
}

class ExportTest : public TosserTest {
protected:
    explicit ExportTest(Disk disk = Disk::real) : TosserTest(disk) {}

    void SetUp() override {
        TosserTest::SetUp();
        ctx->settings.outbound = path("out");
        writer = &qir::install_packet_writer(*ctx);
    }

    // The record of an area already added.
    qir::AreaRecord& area(const std::string& tag) {
        for (qir::AreaRecord* a = qir::first_area(*ctx); a; a = qir::next_area(*ctx))
            if (a->tag == tag) return *a;
        ADD_FAILURE() << "no area " << tag;
        return *qir::first_area(*ctx);
    }

    // A link as the configuration would share it.
    const qir::LinkRecord& link(ftn::FtnAddress a, std::uint8_t type = qir::link_type::kType22,
                                const std::string& domain = "fidonet", const std::string& password = "") {
        qir::LinkRecord l;
        l.address = a;
        l.link_type = type;
        l.domain = domain;
        l.password = password;
        return *qir::find_or_add_link(ctx->tables, l);
    }

    // The message in hand, as a reader or a driver's export leaves it.
    void message(const std::string& tag, const std::string& text, ftn::FtnAddress from = {2, 250, 2, 0},
                 ftn::FtnAddress to = {2, 250, 1, 0}) {
        qir::CurrentMessage& m = ctx->current;
        m.area_tag = tag;
        m.text = text;
        m.from_name = "Sender";
        m.to_name = "All";
        m.subject = "Subject";
        m.header.hdr_from = m.from_name;
        m.header.hdr_to = m.to_name;
        m.header.date_text = "01 Jan 94  00:00:00";
        m.header.attributes = 0;
        m.header.text_length = std::uint16_t(text.size());
        m.header.kind_flags = tag == "*NETMAIL*" ? qir::kind_flag::kNetmail : qir::kind_flag::kEchomail;
        qir::set_orig_address(m.header, from);
        qir::set_dest_address(m.header, to);
    }

    // The inbound packet that the message in hand came in, from `origin`.
    void arrived_in(std::uint8_t kind, ftn::FtnAddress origin, ftn::FtnAddress dest = {2, 250, 1, 0},
                    const std::string& dest_domain = "") {
        PacketHeaderSpec h = header_spec(kind, origin, dest);
        h.dest_domain = dest_domain;
        const std::string bytes = PacketBuilder(h).header_bytes();
        std::copy(bytes.begin(), bytes.end(), ctx->current.packet_header.begin());
        ctx->current.packet_kind = kind;
    }

    std::string packet_path(ftn::FtnAddress a, std::uint8_t type = qir::link_type::kType22) {
        ftn::OutboundLayout layout;
        layout.root = ctx->settings.outbound;
        layout.main_zone = ctx->tables.own_addresses.front().address.zone;
        return ftn::outbound_path(layout, a, qir::packet_extension(type));
    }

    // What the writer put into the link's packet so far (the open packet is closed first).
    WrittenPacket packet_of(ftn::FtnAddress a, std::uint8_t type = qir::link_type::kType22) {
        writer->close(*ctx);
        return parse_written_packet(fs_read(packet_path(a, type)), type == qir::link_type::kType23);
    }

    bool has_packet(ftn::FtnAddress a, std::uint8_t type = qir::link_type::kType22) {
        return fs().file_exists(packet_path(a, type));
    }

    qir::PacketWriter* writer = nullptr;
};

}  // namespace ftn_test
