#include "tosser/areas/dupe.h"

#include <cstdio>

#include "common/crc32.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

DupeEntryBytes serialize_dupe_entry(const DupeKey& k) {
    DupeEntryBytes b{};
    ftn::put_u8(b, dupe_entry::kKind, k.kind);
    ftn::put_u32(b, dupe_entry::kFirst, k.first);
    ftn::put_u32(b, dupe_entry::kSecond, k.second);
    return b;
}

DupeKey parse_dupe_entry(ftn::Bytes b) {
    return {ftn::get_u8(b, dupe_entry::kKind), ftn::get_u32(b, dupe_entry::kFirst),
            ftn::get_u32(b, dupe_entry::kSecond)};
}

namespace {

constexpr std::string_view kMsgid = "\x01MSGID:";

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t hex_value(char c) {
    if (c <= '9') return std::uint32_t(c - '0');
    return std::uint32_t((c | 0x20) - 'a' + 10);
}

}  // namespace

DupeKey dupe_key(const CurrentMessage& m) {
    const std::string_view text = m.text;
    const std::size_t at = text.find(kMsgid);
    if (at == std::string_view::npos) {
        const MessageHeaderBytes header = serialize_message_header(m.header);
        return {dupe_entry::kFromMessage, ftn::crc32(header.data(), header.size()),
                ftn::crc32(text)};
    }
    std::size_t pos = at + kMsgid.size();
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t blank = std::min(text.find(' ', pos), text.size());
    const std::uint32_t origin_crc = ftn::crc32(text.substr(pos, blank - pos));
    pos = blank;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::uint32_t serial = 0;
    for (; pos < text.size() && is_hex_digit(text[pos]); ++pos)
        serial = (serial << 4) | hex_value(text[pos]);
    return {dupe_entry::kFromMsgid, origin_crc, serial};
}

bool OpenDupeFile::load(File file, std::string tag) {
    file_ = std::move(file);
    tag_ = std::move(tag);
    entries_.clear();
    file_->seek(0, SEEK_SET);
    DupeEntryBytes b;
    std::size_t got = 0;
    while ((got = file_->read(b.data(), b.size())) == b.size()) entries_.push_back(parse_dupe_entry(b));
    in_file_ = entries_.size();
    return got == 0;
}

bool OpenDupeFile::contains(const DupeKey& k) const {
    for (const DupeKey& e : entries_)
        if (e == k) return true;
    return false;
}

bool OpenDupeFile::add(CoreContext& ctx, const DupeKey& k, bool trim_now, std::uint32_t max_entries) {
    if (trim_now && entries_.size() >= max_entries)
        entries_.erase(entries_.begin(), entries_.end() - std::ptrdiff_t(max_entries));
    entries_.push_back(k);
    const std::int64_t at = std::int64_t(in_file_ * dupe_entry::kSize);
    ctx.journal.will_append(ctx, file_->path(), at);
    const DupeEntryBytes b = serialize_dupe_entry(k);
    ++in_file_;
    // A partial entry after the last whole one would come back as a stale key.
    return file_->seek(at, SEEK_SET) && file_->write(b.data(), b.size()) == b.size() &&
           file_->flush() && file_->truncate(at + std::int64_t(b.size()));
}

void OpenDupeFile::close(CoreContext& ctx) {
    if (file_ && in_file_ > entries_.size() && !ctx.journal.touched(file_->path())) {
        const std::string path = file_->path();
        const std::string dir = platform::dir_name(path);
        const std::string temp = dir.empty() ? "temp.tmp" : platform::join_path(dir, "temp.tmp");
        File out = share_open(ctx, temp, "wb");
        bool ok = out != nullptr;
        for (std::size_t i = 0; ok && i < entries_.size(); ++i) {
            const DupeEntryBytes b = serialize_dupe_entry(entries_[i]);
            ok = out->write(b.data(), b.size()) == b.size();
        }
        if (out) ok = out->close() && ok;
        if (!ok || !ctx.fs.replace_file(temp, path)) {
            if (out) ctx.fs.delete_file(temp);
            log_line(ctx, "Unable to trim dupe file %s", path.c_str());
        }
    }
    file_.reset();
    tag_.clear();
    entries_.clear();
    in_file_ = 0;
}

namespace {

const DupeArea* find_dupe_area(const RunContext& ctx, std::string_view tag) {
    for (const DupeArea& d : ctx.tables.dupe_areas)
        if (equal_ignoring_case(d.tag, tag)) return &d;
    return nullptr;
}

void open_dupe_file(RunContext& ctx, const DupeArea& area) {
    ctx.open_dupe.close(ctx);
    File f = retry_open(ctx, area.file_name, "r+b");
    if (!f) f = retry_open(ctx, area.file_name, "w+b");
    if (!f) end_run(ctx, "Can't create dupe file!");
    if (!ctx.open_dupe.load(std::move(f), area.tag))
        log_line(ctx, "Dupe file %s ends in a partial entry, dropped", area.file_name.c_str());
    ctx.shutdown.add(ShutdownStep::close_files, "dupe file",
                     [&ctx] { ctx.open_dupe.close(ctx); });
}

}  // namespace

int check_dupe(RunContext& ctx, BadMailCopy copy) {
    const DupeArea* area = find_dupe_area(ctx, ctx.current.area_tag);
    if (!area) return 0;
    const DupeKey key = dupe_key(ctx.current);
    if (!ctx.open_dupe.is_open() || ctx.open_dupe.tag() != area->tag) open_dupe_file(ctx, *area);
    if (ctx.open_dupe.contains(key)) {
        ++ctx.counters.dupe_msgs;
        if (!ctx.settings.flags.no_dupemail && copy) copy(ctx, "dkt", "Message is a dupe");
        return 1;
    }
    // A key that is not on the disk would let the message in again after this run.
    if (!ctx.open_dupe.add(ctx, key, !ctx.settings.flags.fix_dupes_later, area->max_entries)) {
        log_line(ctx, "Unable to write dupe file %s", area->file_name.c_str());
        end_run(ctx, format_text("Can't write %s", area->file_name.c_str()));
    }
    return 0;
}

namespace {

void trim_one(RunContext& ctx, const DupeArea& area) {
    window_print(ctx, ctx.settings.colors.text, "Packing ");
    window_printf(ctx, ctx.settings.colors.texthigh, "%s\n\r", area.tag.c_str());
    RetryOptions beeping;
    beeping.beep = true;
    File dupe = retry_open(ctx, area.file_name, "r+b", beeping);
    if (!dupe) return;
    const std::uint64_t n = std::uint64_t(dupe->size()) / dupe_entry::kSize;
    if (n <= area.max_entries) return;

    // The new file goes beside the old one, so that it can replace it in one rename.
    const std::string dir = platform::dir_name(area.file_name);
    const std::string temp = dir.empty() ? "temp.tmp" : platform::join_path(dir, "temp.tmp");
    RetryOptions newfile;
    newfile.go_on_counting = true;
    newfile.wait = [&](unsigned) {
        window_print(ctx, ctx.settings.colors.text, "newfile problem");
        ctx.clock.sleep_seconds(1);
    };
    File out = retry_open(ctx, temp, "wb", newfile);
    if (!out) return;

    bool ok = dupe->seek(std::int64_t((n - area.max_entries) * dupe_entry::kSize), SEEK_SET);
    DupeEntryBytes b;
    for (std::uint64_t i = 0; ok && i < area.max_entries; ++i)
        ok = dupe->read(b.data(), b.size()) == b.size() && out->write(b.data(), b.size()) == b.size();
    ok = out->close() && ok;
    if (ok && ctx.fs.replace_file(out->path(), area.file_name)) return;
    ctx.fs.delete_file(temp);
    log_line(ctx, "Unable to trim dupe file %s", area.file_name.c_str());
}

}  // namespace

void trim_dupe_files(RunContext& ctx) {
    if (!ctx.settings.flags.fix_dupes_later) return;
    ctx.open_dupe.close(ctx);
    for (const DupeArea& area : ctx.tables.dupe_areas) trim_one(ctx, area);
}

}  // namespace qir
