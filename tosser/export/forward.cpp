/*
 * Decides whether an inbound message is for this system and which links get a copy. Both
 * forwarding functions work on the message in ctx.current and hand copies to the pack_for_link
 * callback, which reads the header as it stands at that moment. Echomail therefore has its
 * addresses rewritten for each link and put back afterwards. Origin tests use the packet header,
 * not the message header.
 */
#include "tosser/export/forward.h"

#include "common/packet_format.h"
#include "tosser/areas/area_types.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// Names that differ only beyond kDomainWidth characters count as equal.
bool same_domain(std::string_view a, std::string_view b) {
    return equal_ignoring_case(a.substr(0, ftn::pkt::kDomainWidth),
                                           b.substr(0, ftn::pkt::kDomainWidth));
}

}  // namespace

ftn::FtnAddress packet_origin_address(const RunContext& ctx) {
    return ftn::packet_origin(ctx.current.packet_header, ctx.current.packet_kind);
}

bool is_packet_origin(const RunContext& ctx, const ftn::FtnAddress& link) {
    const ftn::FtnAddress o = packet_origin_address(ctx);
    const bool same_node = link.zone == o.zone && link.net == o.net && link.node == o.node;
    return same_node && (ctx.current.packet_kind == ftn::pkt::kType20 || link.point == o.point);
}

bool netmail_is_ours(const RunContext& ctx) {
    const CurrentMessage& m = ctx.current;
    const ftn::FtnAddress dest = dest_address(m.header);
    const std::string dest_domain = ftn::packet_dest_domain(m.packet_header);
    for (const OwnAddress& own : ctx.tables.own_addresses) {
        const ftn::FtnAddress& a = own.address;
        if (a.zone != dest.zone || a.net != dest.net || a.node != dest.node) continue;
        // The point is not compared here: with own address 2:250/10, a Type 2.0 netmail to
        // 2:250/10.3 is ours, while other kinds go on to the point test.
        if (m.packet_kind == ftn::pkt::kType20) return true;
        if (a.point != dest.point) continue;
        if (m.packet_kind == ftn::pkt::kType2Plus) return true;
        // A packet that names no destination domain matches on the address alone.
        if (dest_domain.empty() || same_domain(own.domain, dest_domain)) return true;
    }
    return false;
}

int forward_netmail(RunContext& ctx) {
    if (netmail_is_ours(ctx)) return netmail_route::kOurs;
    if (!ctx.pack_for_link) return netmail_route::kUndeliverable;
    // current_area must be set by this point; the two returns above do not touch it.
    ++ctx.current.current_area->count;
    ++ctx.counters.total_msgs;
    show_message_fields(ctx);
    LinkRecord destination;
    destination.address = dest_address(ctx.current.header);
    destination.link_type = link_type::kType22;
    ctx.pack_for_link(ctx, destination);
    return netmail_route::kPacked;
}

int forward_echomail(RunContext& ctx) {
    const AreaRecord& area = *ctx.current.current_area;
    const bool from_anyone = area.is_news() || area.is_qwk();
    const LinkList none;
    const LinkList& links = area.links ? *area.links : none;
    if (!from_anyone) {
        bool approved = false;
        // An area without links approves nobody, so its echomail returns 0 unless it is a news or
        // QWK area.
        for (const LinkRecord* l : links) approved = approved || is_packet_origin(ctx, l->address);
        if (!approved) return 0;
    }
    if (!ctx.pack_for_link) return 1;
    // With qwknotscanned (internotscanned) the base keeps a QWK message (a news article)
    // unsent and the next export sends it to these same links; packed now as well, every
    // link would get it twice. An area without a base has nothing for the export to send:
    // that one is packed now.
    const bool kept_unsent = (area.is_qwk() && ctx.settings.flags.qwknotscanned) ||
                             (area.is_news() && ctx.settings.flags.internotscanned);
    if (kept_unsent && area_type_info(area.area_type).needs_driver) return 1;
    MessageHeader& h = ctx.current.header;
    for (const LinkRecord* l : links) {
        // News and QWK areas skip no link, not even the one the packet came from.
        if (!from_anyone && is_packet_origin(ctx, l->address)) continue;
        ++ctx.counters.total_msgs;
        show_message_fields(ctx);
        // The packed copy goes from our address for the link to the link itself.
        const ftn::FtnAddress kept_orig = orig_address(h), kept_dest = dest_address(h);
        set_dest_address(h, l->address);
        // Without a matching own address the copy keeps the message's origin.
        if (const OwnAddress* own = choose_own_address(ctx, l->address))
            set_orig_address(h, own->address);
        ctx.pack_for_link(ctx, *l);
        // Restored before the next link, and because post_echomail stores the same header after
        // this call.
        set_orig_address(h, kept_orig);
        set_dest_address(h, kept_dest);
    }
    return 1;
}

}  // namespace qir
