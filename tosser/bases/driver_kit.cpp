#include "tosser/bases/driver_kit.h"

#include <algorithm>

#include "tosser/areas/run_context.h"
#include "tosser/core/held_writes.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// The packed header keeps this much of each name.
constexpr std::size_t kHeaderNameMax = 35;

}  // namespace

bool keeps_imported_unsent(const RunContext& ctx, const AreaRecord& area) {
    const Flags& flags = ctx.settings.flags;
    return (area.is_news() && flags.internotscanned) || (area.is_qwk() && flags.qwknotscanned);
}

HeaderFields header_fields_of(const CurrentMessage& m) {
    const MessageHeader& h = m.header;
    HeaderFields f;
    f.from = h.hdr_from;
    f.to = h.hdr_to;
    f.subject = m.subject;
    f.date_text = h.date_text;
    f.orig = orig_address(h);
    f.dest = dest_address(h);
    f.attributes = h.attributes;
    f.cost = h.cost;
    return f;
}

void take_header_fields(CurrentMessage& m, const HeaderFields& f) {
    MessageHeader& h = m.header;
    m.from_name = f.from;
    m.to_name = f.to;
    h.hdr_from = f.from.substr(0, kHeaderNameMax);
    h.hdr_to = f.to.substr(0, kHeaderNameMax);
    m.subject = f.subject;
    h.date_text = f.date_text;
    set_orig_address(h, f.orig);
    set_dest_address(h, f.dest);
    h.kind_flags = 0;
    h.attributes = f.attributes;
}

std::size_t open_base_budget(RunContext& ctx, std::size_t files_per_base) {
    const std::size_t bases = open_file_share(ctx, files_per_base);
    ctx.journal.limit_group(bases);
    return bases;
}

void show_base_number(RunContext& ctx, const AreaRecord& area, std::uint32_t number) {
    const char letter = area_type_info(area.area_type).number_letter;
    show_message_number(ctx, padded_number(number, 4) + letter);
}

void export_messages(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message,
                     ExportCursor& cursor) {
    window_printf(ctx, ctx.settings.colors.text, "%4u\n\r", unsigned(cursor.shown_count(ctx)));
    const std::string_view name = area_type_info(area.area_type).export_log_name;
    std::uint32_t number = 0;
    while (cursor.next(ctx, number)) {
        show_base_number(ctx, area, number);
        if (area.logs())
            log_line(ctx, "Exporting %.*s msg #%u", int(name.size()), name.data(), unsigned(number));
        // The packets written for the message and its mark are one change, undone as one
        // when the run stops between them, so the message leaves exactly once.
        ctx.journal.begin();
        ctx.current.keep_unsent = false;
        export_message(ctx, area);
        if (!ctx.current.keep_unsent) cursor.mark_sent(ctx);
        ctx.current.keep_unsent = false;
        commit_message(ctx);
        ctx.journal.trim(ctx);
    }
}

}  // namespace qir
