/*
 * Turns the message in hand into Type 2 family packets. A new packet first gets its header and a
 * terminator; each message is then written over that terminator and brings a new one, so the file
 * ends as a complete packet after every write. Long text leaves as several packed messages that
 * share one lead of addresses, date and names, and echomail parts get their control lines on the
 * way. Netmail with file attributes ends with an entry in the destination's outbound list.
 */
#include "tosser/export/type2_writer.h"

#include <algorithm>
#include <cstdio>

#include "common/outbound_layout.h"
#include "common/stored_message_format.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/text_format.h"
#include "tosser/export/seen_by.h"

namespace qir {

namespace {

namespace pkt = ftn::pkt;

// FTS-0001 gives the names 36 bytes and the subject 72, their NULs among them; a longer
// string would run into the next field of every reader.
constexpr std::size_t kPackedNameMax = 35;
constexpr std::size_t kPackedSubjectMax = 71;
// The domain the Type 2.3 packed message names when the link has none.
constexpr std::string_view kDefaultDomain = "Fidonet";
constexpr std::size_t kDefaultBreakLength = 4000;

// tm_year counts from 1900 and gets that added, while the header's month runs from 0 like tm_mon
// and goes in unchanged: March 2026 is stored as 2026 and 2.
void put_date(ftn::MutableBytes h, const std::tm& now) {
    ftn::put_u16(h, pkt::kYear, static_cast<std::uint16_t>(now.tm_year + 1900));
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

std::string cut(std::string_view s, std::size_t max) { return std::string(s.substr(0, max)); }

// The result must stay above zero, since write_packed_message moves forward by it and a zero step
// would repeat the same part without end. A breaklen of 0 gives the default, and one above
// kTextMaxChars is held to that.
std::size_t break_length(const RunContext& ctx) {
    const std::size_t n = ctx.settings.breaklen ? ctx.settings.breaklen : kDefaultBreakLength;
    return std::min(n, kTextMaxChars);
}

// The fixed part, date and names that every part of the message repeats.
std::string packed_message_lead(const CurrentMessage& m, const LinkRecord& link) {
    const MessageHeader& h = m.header;
    const bool type23 = link.link_type == link_type::kType23;
    const std::uint8_t kind = type23 ? pkt::kType23 : pkt::kType22;
    ftn::PackedFixed f;
    f.type_hi = type23 ? 3 : 0;
    f.orig_node = h.orig_node;
    f.dest_node = h.dest_node;
    f.orig_net = h.orig_net;
    f.dest_net = h.dest_net;
    f.attributes = h.attributes;
    f.cost = 0;
    f.orig_point = h.orig_point;
    f.dest_point = h.dest_point;
    f.orig_zone = h.orig_zone;
    f.dest_zone = h.dest_zone;

    // The view taken of this buffer holds only until the names are appended, as growing the string
    // may move it, so the fixed part and the date have to be put in first.
    std::string lead(ftn::fixed_part_size(kind) + pkt::kDateFieldWidth, '\0');
    const ftn::MutableBytes bytes(reinterpret_cast<std::uint8_t*>(lead.data()), lead.size());
    ftn::put_fixed_part(bytes, f, kind, link.domain.empty() ? std::string(kDefaultDomain) : link.domain);
    ftn::put_fixed(bytes, ftn::fixed_part_size(kind), pkt::kDateFieldWidth, h.date_text);
    // Names and subject have no fixed width in a packed message: a reader finds where each ends by
    // its NUL, so an empty one still needs its NUL and the order to, from, subject is binding.
    for (const std::string& s : {cut(m.to_name, kPackedNameMax), cut(m.from_name, kPackedNameMax),
                                 cut(m.subject, kPackedSubjectMax)}) {
        lead += s;
        lead += '\0';
    }
    return lead;
}

void write_file_list(RunContext& ctx) {
    const CurrentMessage& m = ctx.current;
    const ftn::FtnAddress dest = dest_address(m.header);
    // The subject of mail passing through names files on its sender's system; listing them
    // here would have our mailer send (or fetch) whatever files a stranger named.
    if (m.inbound_file) {
        log_line(ctx, "Files named by in-transit netmail to %s not listed: %s",
                 ftn::format_address(dest).c_str(), log_safe(m.subject).c_str());
        return;
    }
    // A message with both attributes counts as a request and goes to the request list only.
    const bool request = m.header.attributes & ftn::stored_msg::kAttrFileRequest;
    const ftn::OutboundLayout layout = outbound_layout(ctx);
    ftn::make_outbound_directories(layout, dest, ctx.fs);
    const std::string path = ftn::outbound_path(
        layout, dest, request ? ftn::outbound::kRequestList : ftn::outbound::kAttachList);
    // Must be asked before the open, which creates a missing file. The journal is told of a
    // creation before it happens, and of an append with the size the file had before our lines.
    const bool existed = ctx.fs.file_exists(path);
    if (!existed) ctx.journal.will_create(ctx, path);
    File f = open_or_create(ctx, path);
    if (existed) ctx.journal.will_append(ctx, path, f->size());
    std::string lines;
    for (char c : m.subject) {
        if (c == ' ')
            lines += "\r\n";
        else
            lines += c;
    }
    lines += "\r\n";
    if (!f->seek(0, SEEK_END) || f->write(lines) != lines.size() || !f->close()) {
        log_line(ctx, "Unable to write %s", path.c_str());
        end_run(ctx, format_text("Can't write %s", path.c_str()));
    }
}

}  // namespace

PacketHeaderBytes make_packet_header(std::uint8_t link_type, const PacketEnds& e,
                                     const std::tm& now) {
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
            ftn::put_u16(h, pkt::kPlusOrigZone, e.ours.zone);
            ftn::put_u16(h, pkt::kPlusDestZone, e.link.zone);
            ftn::put_u16(h, pkt::kPlusOrigPoint, e.ours.point);
            ftn::put_u16(h, pkt::kPlusDestPoint, e.link.point);
            put_product_data(h);
            break;
        // This layout carries points and domains but no date or baud, so `now` goes unused here.
        default:
            ftn::put_u16(h, pkt::kOrigPoint, e.ours.point);
            ftn::put_u16(h, pkt::kDestPoint, e.link.point);
            ftn::put_u16(h, pkt::kSubVersion, link_type == link_type::kType23 ? 3 : 2);
            ftn::put_padded(h, pkt::kOrigDomain, pkt::kDomainWidth, e.our_domain);
            ftn::put_padded(h, pkt::kDestDomain, pkt::kDomainWidth, e.link_domain);
            put_product_data(h);
            break;
    }
    return bytes;
}

void write_type2_header(RunContext& ctx, PacketWriter& packets) {
    const LinkRecord& link = packets.current_link();
    const OwnAddress& ours = packets.our_address();
    // Filled by position, so the order must follow the fields of PacketEnds; two of the strings
    // swapped would still compile.
    const PacketEnds ends{ours.address, ours.domain, link.address, link.domain, link.password};
    const PacketHeaderBytes header =
        make_packet_header(link.link_type, ends, ctx.clock.local(ctx.clock.now()));
    std::string bytes(header.begin(), header.end());
    bytes.append(pkt::kTerminatorSize, '\0');
    packets.write_at_end(ctx, bytes, 0);
}

std::size_t write_seen_by(RunContext& ctx, const PacketWriter& packets, const AreaRecord* area,
                          std::string& out) {
    std::vector<SeenByPair> pairs;
    const LinkRecord* first = nullptr;
    if (area && area->links) {
        for (const LinkRecord* l : *area->links) {
            if (!first) first = l;
            pairs.push_back({l->address.net, l->address.node});
        }
    }
    // With no links there is no first link: our address towards the current one serves.
    const OwnAddress* own =
        first ? choose_own_address(ctx, first->address, first->domain) : &packets.our_address();
    // A null `own` means that no address of ours was chosen; the lines then name the links alone.
    if (own) pairs.push_back({own->address.net, own->address.node});
    sort_seen_by(pairs);
    const std::string lines = seen_by_lines(pairs);
    out += lines;
    return lines.size();
}

void write_packed_message(RunContext& ctx, PacketWriter& packets, const AreaRecord* area) {
    const CurrentMessage& m = ctx.current;
    const OwnAddress& ours = packets.our_address();
    const std::string lead = packed_message_lead(m, packets.current_link());
    std::string_view text = m.text;
    // Whatever follows a NUL in the stored text stays out, since a NUL would end the packed
    // message early.
    text = text.substr(0, text.find('\0'));
    const bool netmail = equal_ignoring_case(m.area_tag, kNetmailTag);
    const std::string our_path =
        format_text("\x01PATH: %u/%u\r", unsigned(ours.address.net), unsigned(ours.address.node));
    const std::size_t step = break_length(ctx);

    std::size_t start = 0;
    // The test comes last so that empty text still leaves as one message. With a step of 4000,
    // 9000 characters go out as 0-3999, 4000-7999 and 8000-8999.
    do {
        const std::size_t end = std::min(text.size(), start + step);
        const std::string_view part = text.substr(start, end - start);
        std::string message = lead;
        if (netmail) {
            message += part;
        } else {
            message += "AREA:" + m.area_tag + "\r";
            // The search runs from this part's start to the end of the whole text, so path_at is
            // an offset into the text and may lie in a later part. The SEEN-BY lines go before the
            // PATH line found: with start 4000, end 8000 and path_at 6500, 2500 characters go out,
            // then the SEEN-BY lines, then the other 1500.
            const std::size_t path_at = text.find("\x01PATH", start);
            if (path_at == std::string_view::npos) {
                message += part;
                // Without this CR the SEEN-BY lines would run on from the last line of the text.
                // The empty test also guards back(), which an empty view does not allow.
                if (part.empty() || part.back() != '\r') message += '\r';
                write_seen_by(ctx, packets, area, message);
            } else if (path_at < end) {
                message += part.substr(0, path_at - start);
                write_seen_by(ctx, packets, area, message);
                message += part.substr(path_at - start);
            } else {
                // The PATH line starts in a later part, and the pass that reaches it writes the
                // SEEN-BY lines.
                message += part;
            }
            message += our_path;
        }
        // The text's NUL, then the terminator again.
        message.append(1 + pkt::kTerminatorSize, '\0');
        packets.write_at_end(ctx, message, pkt::kTerminatorSize);
        start = end;
    } while (start < text.size());

    // Runs once per message, after its last part, and either attribute is enough.
    if (netmail && (m.header.attributes & (ftn::stored_msg::kAttrFileRequest |
                                           ftn::stored_msg::kAttrFileAttached)))
        write_file_list(ctx);
}

KindWriter type2_writer() { return {write_type2_header, write_packed_message}; }

}  // namespace qir
