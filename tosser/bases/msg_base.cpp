#include "tosser/bases/msg_base.h"

#include "common/stored_message_format.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/msg_export.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/core/token_reader.h"

namespace qir {

std::uint32_t highest_message_number(const std::vector<platform::DirEntry>& entries) {
    std::uint32_t highest = 0;
    for (const platform::DirEntry& e : entries) highest = std::max(highest, leading_number(e.name));
    return highest;
}

std::uint32_t highest_message_number(platform::FileSystem& fs, const std::string& dir) {
    return highest_message_number(fs.find_files(dir, "*.MSG"));
}

namespace {

ftn::StoredMessageHeader stored_header_of(const CurrentMessage& m, bool keep_unsent) {
    ftn::StoredMessageHeader s;
    s.from = m.header.hdr_from;
    s.to = m.header.hdr_to;
    s.subject = m.subject;
    s.date = m.header.date_text;
    s.dest_node = m.header.dest_node;
    s.orig_node = m.header.orig_node;
    s.cost = m.header.cost;
    s.orig_net = m.header.orig_net;
    s.dest_net = m.header.dest_net;
    s.dest_zone = m.header.dest_zone;
    s.orig_zone = m.header.orig_zone;
    s.dest_point = m.header.dest_point;
    s.orig_point = m.header.orig_point;
    s.attributes = m.header.attributes;
    if (!keep_unsent) s.attributes |= ftn::stored_msg::kAttrSent;
    return s;
}

}  // namespace

void MsgBaseDriver::import_message(RunContext& ctx) {
    AreaRecord& area = *ctx.current.current_area;
    if (last_path_ != area.path) {
        ctx.fs.make_directories(area.path);
        if (area.msg_counter == 0) area.msg_counter = highest_message_number(ctx.fs, area.path);
        if (area.msg_counter < 2) area.msg_counter = 2;
        area_dir_ = ctx.fs.resolve_case(area.path);
        last_path_ = area.path;
    }
    // Another program (the BBS, a reader) may have written the next number since the
    // highest was taken; its message must not be written over. Every name below the
    // highest was seen case-blind when the area was first opened, so a new number is
    // looked for only as we name it and as DOS programs do: a case-blind lookup reads the
    // whole directory and would make each message cost as much as the area is large.
    std::string name;
    File f;
    for (;;) {
        ++area.msg_counter;
        const std::string number = format_text("%lu", (unsigned long)area.msg_counter);
        name = platform::join_path(area_dir_, number + ".msg");
        if (ctx.fs.exact_entry_exists(platform::join_path(area_dir_, number + ".MSG"))) continue;
        f = open_or_create(ctx, name, platform::NameCase::exact);
        if (f->size() == 0) break;
    }
    show_message_number(ctx, format_text("%4u*", unsigned(area.msg_counter)));

    const Flags& flags = ctx.settings.flags;
    const bool keep_unsent = (area.is_news() && flags.internotscanned) ||
                             (area.is_qwk() && flags.qwknotscanned);
    const ftn::StoredMessageBytes header =
        ftn::serialize_stored_header(stored_header_of(ctx.current, keep_unsent));
    const std::string& text = ctx.current.text;
    const bool ok = f->write(header.data(), header.size()) == header.size() &&
                    f->write(text.c_str(), text.size() + 1) == text.size() + 1 &&
                    f->truncate(std::int64_t(header.size() + text.size() + 1)) && f->close();
    if (!ok) log_line(ctx, "Unable to write %s", name.c_str());
}

void MsgBaseDriver::export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    export_msg_area(ctx, area, export_message);
}

}  // namespace qir
