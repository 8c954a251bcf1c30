#include "tosser/export/export_scan.h"

#include "common/stored_message_format.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/text_format.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/export/packet_writer.h"

namespace qir {

namespace {

void strip_junk(std::string& text) {
    std::erase_if(text, [](char c) { return c == '\x8D' || c == '\n'; });
}

// The packet for a copy of the message: the link itself; for netmail the packet of its
// destination when that is a configured link (its kind, domain and password, so that a
// peer that checks them takes it, in one packet with its echomail), else a record for the
// destination with the area link's type and domain and no password.
LinkRecord packet_link(const RunContext& ctx, const CurrentMessage& m, const LinkRecord& link, bool netmail) {
    if (!netmail) return link;
    const ftn::FtnAddress to = dest_address(m.header);
    for (const LinkRecord& configured : ctx.tables.links)
        if (configured.address == to) return configured;
    LinkRecord r;
    r.address = to;
    r.link_type = link.link_type;
    r.domain = link.domain;
    return r;
}

}  // namespace

void export_message(RunContext& ctx, AreaRecord& area) {
    CurrentMessage& m = ctx.current;
    MessageHeader& h = m.header;
    if (!ctx.settings.flags.no_strip_junk) strip_junk(m.text);
    if (m.text.size() > kTextMaxChars) m.text.resize(kTextMaxChars);
    h.text_length = static_cast<std::uint16_t>(m.text.size());
    // The dupe file is chosen by area_tag, which a driver's export does not fill: without
    // this the key would go to whatever area the previous message named.
    m.area_tag = area.tag;
    const bool netmail = equal_ignoring_case(area.tag, kNetmailTag);
    if (netmail && !area.has_links()) {
        // Marked sent, it would never leave; it waits for a link instead.
        m.keep_unsent = true;
        const std::string to = ftn::format_address(dest_address(h));
        if (ctx.netmail_without_link.insert(to).second)
            log_line(ctx, "No link for netmail to %s", to.c_str());
        return;
    }
    check_dupe(ctx, nullptr);
    if (!area.has_links()) return;
    ++area.count;
    ++ctx.counters.total_msgs;

    const bool keep_destination =
        !netmail && ctx.settings.flags.pvtechoasnet && (h.attributes & ftn::stored_msg::kAttrPrivate);
    for (const LinkRecord* link : *area.links) {
        const LinkRecord target = packet_link(ctx, m, *link, netmail);
        if (!netmail && !keep_destination) set_dest_address(h, link->address);
        if (!date_has_fts_shape(h.date_text)) h.date_text = fts_date_text(ctx.clock.local(ctx.clock.now()));
        m.current_area = &area;
        show_message_fields(ctx);
        m.area_tag = area.tag;
        PacketWriter* writer = packet_writer(ctx);
        if (!writer) {
            if (ctx.pack_for_link) ctx.pack_for_link(ctx, target);
            continue;
        }
        if (!writer->has_writer(target.link_type)) {
            report_missing_writer(ctx, target);
            continue;
        }
        writer->open_packet(ctx, target);
        if (area.logs())
            log_line(ctx, "From:%s  To:%s  Subj:%s", log_safe(m.from_name).c_str(),
                     log_safe(m.to_name).c_str(), log_safe(m.subject).c_str());
        writer->write_message(ctx, &area);
    }
}

void export_scan(RunContext& ctx) {
    ctx.counters.total_msgs = 0;
    const ExportMessage pack = [](RunContext& c, AreaRecord& a) { export_message(c, a); };
    for (AreaRecord* area = first_area(ctx); area; area = next_area(ctx)) {
        window_print(ctx, ctx.settings.colors.text, "Scanning ");
        window_printf(ctx, ctx.settings.colors.texthigh, "%-20.20s ",
                      log_safe(area->tag).c_str());
        if (area->logs()) {
            if (area_type_info(area->area_type).scan_logs_path)
                log_line(ctx, "Scanning %s %s", log_safe(area->tag).c_str(),
                         log_safe(area->path).c_str());
            else
                log_line(ctx, "Scanning %s %u", log_safe(area->tag).c_str(),
                         unsigned(area->board));
        }
        ctx.current.current_area = area;
        // A driver ends the "Scanning" line with what it found; without one, end it here.
        BaseDriver* driver = area_type_info(area->area_type).needs_driver
                                 ? ctx.drivers.get(area->area_type)
                                 : nullptr;
        if (driver)
            driver->export_area(ctx, *area, pack);
        else
            window_print(ctx, ctx.settings.colors.text, "\n\r");
    }
    for (AreaRecord* area = first_area(ctx); area; area = next_area(ctx))
        if (area->count != 0)
            log_line(ctx, "Exported %u msgs from %s", unsigned(area->count),
                     log_safe(area->tag).c_str());
}

}  // namespace qir
