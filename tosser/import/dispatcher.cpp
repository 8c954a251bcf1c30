#include "tosser/import/dispatcher.h"

#include "platform/paths.h"
#include "tosser/areas/dupe.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/export/forward.h"
#include "tosser/import/bad_mail.h"

namespace qir {

namespace {

bool is_area_manager_mail(const RunContext& ctx) {
    const CurrentMessage& m = ctx.current;
    if (!(m.header.kind_flags & kind_flag::kNetmail)) return false;
    for (const std::string& manager : ctx.tables.area_manager_names)
        if (equal_ignoring_case(m.header.hdr_to, manager)) return true;
    return false;
}

// The subject for a log line. Mail to the area manager carries its password there.
std::string logged_subject(const RunContext& ctx) {
    return is_area_manager_mail(ctx) ? std::string("(not logged)") : log_safe(ctx.current.subject);
}

// A name or subject from the packet as one line of the request file's head. A CR or LF
// the sender put there would start a line of its own, and the area manager would take
// the lines after it as another origin address and subject.
std::string head_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// The request file for the area manager: names, origin with our domain, subject, text.
void write_area_manager_file(RunContext& ctx) {
    CurrentMessage& m = ctx.current;
    for (const std::string& manager : ctx.tables.area_manager_names) {
        if (!equal_ignoring_case(m.header.hdr_to, manager)) continue;
        if (ctx.settings.fixpath.empty()) ctx.settings.fixpath = ctx.settings.inbound;
        std::string name;
        File f;
        for (unsigned long n = 0;; ++n) {
            name = platform::join_path(ctx.settings.fixpath, format_text("%08lx.dat", n));
            if (ctx.fs.file_exists(name)) continue;
            bool taken = false;
            f = open_new_numbered(ctx, name, &taken);
            if (f || !taken) break;  // a number another run of ours took meanwhile is passed by
        }
        log_line(ctx, "Message for \"%s\"->%s", manager.c_str(), name.c_str());
        if (!f) end_run(ctx, format_text("Can't create %s", name.c_str()));
        const ftn::FtnAddress origin = orig_address(m.header);
        const OwnAddress* own = choose_own_address(ctx, origin);
        const std::string head = format_text(
            "%s\r\n%s\r\n%u:%u/%u.%u@%s\r\n%s\r\n", head_line(m.to_name).c_str(),
            head_line(m.from_name).c_str(), unsigned(origin.zone), unsigned(origin.net),
            unsigned(origin.node), unsigned(origin.point), own ? own->domain.c_str() : "",
            head_line(m.subject).c_str());
        if (f->write(head) != head.size() || f->write(m.text) != m.text.size() || !f->close()) {
            log_line(ctx, "Unable to write %s", name.c_str());
            end_run(ctx, format_text("Can't write %s", name.c_str()));
        }
        return;
    }
}

}  // namespace

void dispatch_message(RunContext& ctx) {
    CurrentMessage& m = ctx.current;
    std::string reason = "Area doesn't exist";
    if (m.text.empty()) {
        log_line(ctx, "Killing zero length message: From:%s  To:%s  Subj:%s",
                 log_safe(m.from_name).c_str(), log_safe(m.to_name).c_str(),
                 logged_subject(ctx).c_str());
        return;
    }
    if (m.header.kind_flags & kind_flag::kNetmail) write_area_manager_file(ctx);
    if (!date_has_fts_shape(m.header.date_text))
        m.header.date_text = fts_date_text(ctx.clock.local(ctx.clock.now()));
    const AreaLines::Noting noting = ctx.area_lines.begin(ctx.tables.tag_numbers.of(m.area_tag));
    if (check_dupe(ctx, write_bad_mail)) return;
    if (m.area_tag.empty()) m.area_tag = kNetmailTag;

    const Flags& flags = ctx.settings.flags;
    // Every area of the tag takes the message, in the order of the area lines.
    const std::string wanted = m.area_tag;
    AreaRecord* area = flags.fast_search && flags.diskbuftag && flags.diskbufecho
                           ? find_area_fast(ctx)
                           : first_area_tagged(ctx, wanted);
    bool placed = false;
    bool packed_for_elsewhere = false;  // netmail for another system is stored nowhere here
    for (; area; area = next_area_tagged(ctx, wanted)) {
        if (!equal_ignoring_case(area->tag, m.area_tag)) continue;
        const std::string kept_tag = m.area_tag;
        const bool renamed = (area->is_news() || area->is_qwk()) && m.area_tag != "_" &&
                             area->has_alt_name;
        if (renamed) m.area_tag = area->alt_name;
        if (area->logs())
            log_line(ctx, "Area:%s  From:%s  To:%s  Subj:%s", log_safe(m.area_tag).c_str(),
                     log_safe(m.from_name).c_str(), log_safe(m.to_name).c_str(),
                     logged_subject(ctx).c_str());
        show_packet_name(ctx, m.packet_name);
        // An area whose base has no driver in this build cannot take the message; it must
        // not be counted as stored and then lost with the inbound packet.
        if (area_type_info(area->area_type).needs_driver && !ctx.drivers.get(area->area_type)) {
            log_line(ctx, "No message base driver for area %s (type %u)",
                     log_safe(area->tag).c_str(), unsigned(area->area_type));
            reason = "No message base driver";
            m.area_tag = kept_tag;
            continue;
        }
        m.current_area = area;
        if (!placed) {
            if (!equal_ignoring_case(area->tag, kNetmailTag)) {
                if (forward_echomail(ctx) == 0) {
                    reason = "Not an approved downlink";
                    m.area_tag = kept_tag;
                    continue;
                }
            } else {
                const int route = forward_netmail(ctx);
                if (route == netmail_route::kUndeliverable) {
                    reason = "Netmail for another system";
                    m.area_tag = kept_tag;
                    continue;
                }
                packed_for_elsewhere = route == netmail_route::kPacked;
            }
        }
        if (!packed_for_elsewhere) {
            ++area->count;
            ++ctx.counters.total_msgs;
            show_message_fields(ctx);
            store_in_area(ctx, *area);
        }
        m.area_tag = kept_tag;
        placed = true;
        if (flags.find_once) break;
    }
    if (!placed && !flags.no_delete && !flags.no_badmail && !m.no_bad_copy)
        write_bad_mail(ctx, "bkt", reason);
}

}  // namespace qir
