#include "tosser/import/inbound_scan.h"

#include <memory>
#include <optional>
#include <set>

#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/news_batch_reader.h"
#include "tosser/import/qwk_reader.h"
#include "tosser/import/tossed_files.h"
#include "tosser/import/type2_reader.h"
#include "tosser/import/type3_reader.h"

namespace qir {

namespace {

constexpr std::size_t kPacketNameMax = 27;

// Each inbound file is read whole, one after another: the disk is asked for the next ones
// while one is tossed, so that a batch that is not in the cache is not read a little at a
// time between its messages. Of a large file only the start: it is read on in order.
constexpr std::size_t kReadAhead = 8;
constexpr std::int64_t kReadAheadBytes = 4 << 20;

// The inbound file stays reachable from the message record only while its reader runs.
struct InboundFileInUse {
    InboundFileInUse(CurrentMessage& m, platform::SharedFile* f) : m_(m) { m_.inbound_file = f; }
    ~InboundFileInUse() { m_.inbound_file = nullptr; }
    InboundFileInUse(const InboundFileInUse&) = delete;
    InboundFileInUse& operator=(const InboundFileInUse&) = delete;
    CurrentMessage& m_;
};

std::string with_extension(const std::string& path, const char* ext) {
    const std::size_t slash = path.rfind(platform::kSeparator);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

// A reader of one kind of inbound file: reads ctx.current.inbound_file to its end and
// gives packet_result::kDamaged when the file is to be kept under a ".gkt" name, or
// packet_result::kLeft when it read nothing and the file is to stay as it is.
using InboundReader = std::uint8_t (*)(RunContext&);

// One kind of inbound file, in the order the scan takes them.
struct InboundKind {
    std::string_view pattern;
    bool in_qwk_dir;         // looked for in qwkdir, not in the inbound directory
    std::string_view shown;  // the log window's line before the file's name
    bool no_bad_copy;        // its messages cannot be copied to bad mail as packets
    bool deleted;            // deleted once read (unless no_delete), else left as it is
    InboundReader read;      // none yet: the files are left in place, with a log line
};

constexpr InboundKind kInboundKinds[] = {
    {"*.pkt", false, "Processing Packet ", false, true,
     [](RunContext& c) { return read_type2_packet(c); }},
    {"*.3kt", false, "Processing Packet ", false, true,
     [](RunContext& c) { return read_type3_packet(c); }},
    {"*.bag", false, "Processing Mailbag ", true, true, [](RunContext& c) { return read_news_batch(c); }},
    // Deleted like the others: left in place, it would be read again by every later run.
    {"messages.dat", true, "Processing QWK ", true, true, [](RunContext& c) { return read_qwk(c); }},
};

// Does the file end in the two zero bytes that close a packet? The file is left at its start.
bool ends_in_terminator(platform::SharedFile& f) {
    const std::int64_t size = f.size();
    char end[2] = {1, 1};
    const bool read = size >= 2 && f.seek(size - 2, SEEK_SET) && f.read(end, 2) == 2;
    f.seek(0, SEEK_SET);
    return read && end[0] == 0 && end[1] == 0;
}

// Where a packet that is not tossed is kept, and the log line that says why.
struct KeptAs {
    std::string_view extension;
    const char* log;  // the packet's name, then the name it is kept under
};
KeptAs kept_as(std::uint8_t result) {
    switch (result) {
        case packet_result::kWrongPassword:
        case packet_result::kNotForUs:
            return {result == packet_result::kNotForUs ? ".dst" : ".sec", "%s is kept as %s"};
        default:
            return {".gkt", "%s is grundged, renaming to %s"};
    }
}

// How long after its last change a file that ends like a whole packet may still be being
// written: what was written so far can end in two zero bytes anywhere in a message.
constexpr std::time_t kStillGrowingSeconds = 120;

// The files of one directory that other programs are writing, looked up once, when the
// first file that may still be growing comes up.
class StillWritten {
public:
    StillWritten(RunContext& ctx, std::string dir) : ctx_(ctx), dir_(std::move(dir)) {}
    bool contains(const std::string& name) {
        if (!names_) names_ = ctx_.fs.written_by_other_processes(dir_);
        return names_->count(name) != 0;
    }

private:
    RunContext& ctx_;
    std::string dir_;
    std::optional<std::set<std::string>> names_;
};

void toss_file(RunContext& ctx, const InboundKind& kind, const std::string& dir,
               const platform::DirEntry& entry, StillWritten& still_written,
               const std::shared_ptr<TossedFiles>& tossed) {
    const std::string& name = entry.name;
    const std::string full = platform::join_path(dir, name);
    if (!kind.read) {
        log_line(ctx, "No reader yet for %s, left in place", log_safe(full).c_str());
        return;
    }
    clock_tick(ctx);
    window_print(ctx, ctx.settings.colors.text, kind.shown);
    window_printf(ctx, ctx.settings.colors.texthigh, "%s\n\r", log_safe(name).c_str());
    ctx.current.packet_name = full.substr(0, kPacketNameMax);
    if (ctx.settings.flags.debug) log_line(ctx, "Processing %s", log_safe(full).c_str());
    if (kind.no_bad_copy) ctx.current.no_bad_copy = true;

    File f = retry_open(ctx, full, "rb");
    if (!f) {
        window_print(ctx, ctx.settings.colors.text, "Unable to Open Packet!\n\r");
        return;
    }
    // A packet that does not end in its terminator, or was changed just now, may still be
    // growing: a program that writes without the suite's lock (an archiver, a mailer) has
    // it open. Read now, its last messages would be cut off and lost with it.
    const bool recent = entry.mtime + kStillGrowingSeconds >= ctx.clock.now();
    if ((recent || !ends_in_terminator(*f)) && still_written.contains(name)) {
        log_line(ctx, "%s is still being written by another program, left for the next run",
                 log_safe(full).c_str());
        return;
    }
    // A run that stopped in this file has finished some of its messages, or all.
    const InboundIdentity id = inbound_identity(*f, full);
    const std::optional<InboundProgress>& before = ctx.journal.recovered();
    const bool known = before && before->file == id;
    ctx.journal.reading(ctx, id);
    std::uint8_t result = packet_result::kRead;
    if (!known || !before->finished) {
        InboundFileInUse in_use(ctx.current, f.get());
        ctx.current.resume_at = known ? before->next_offset : 0;
        result = kind.read(ctx);
        ctx.current.resume_at = 0;
    }
    // The messages read last are done before the file is deleted, renamed or left; their
    // record may still wait for their files while the next file is read.
    ctx.journal.end_group(ctx);
    f.reset();
    // A file left, kept or known from a stopped run is dealt with once they are recorded.
    if (result != packet_result::kRead || known) ctx.journal.settle(ctx);

    if (result == packet_result::kLeft) {
        // Not read: it waits, as it is, for what it needs. How far a stopped run read it
        // stays known.
        ctx.journal.clear(ctx);
        return;
    }
    if (result == packet_result::kRead) {
        ctx.journal.finished_reading(ctx);
        if (kind.deleted && !ctx.settings.flags.no_delete)
            ctx.journal.then(ctx, [tossed, dir, name] { tossed->remove(dir, name); });
    } else {
        // Kept for the sysop under a name no scan takes. One kept from an earlier run may
        // hold the first such name; this one must not stay under .pkt either, or every
        // later run would toss its first messages again.
        const KeptAs kept = kept_as(result);
        const std::string extension(kept.extension);
        std::string renamed = with_extension(full, extension.c_str());
        for (const char* c = "0123456789abcdefghijklmnopqrstuvwxyz"; *c && ctx.fs.file_exists(renamed); ++c)
            renamed = with_extension(full, (extension.substr(0, 3) + *c).c_str());
        log_line(ctx, kept.log, log_safe(full).c_str(), log_safe(renamed).c_str());
        if (!ctx.fs.rename_file(full, renamed))
            log_line(ctx, "Unable to rename %s, left as it is", log_safe(full).c_str());
    }
    if (known) ctx.journal.set_recovered(std::nullopt);
    ctx.journal.clear(ctx);
}

}  // namespace

void inbound_scan(RunContext& ctx) {
    ctx.counters.total_msgs = 0;
    ctx.log_col = 1;
    ctx.log_row = 1;
    ctx.current.no_bad_copy = false;

    const Settings& s = ctx.settings;
    if (s.inbound.empty()) log_line(ctx, "No inbound directory configured");
    // Held by the step that deletes the last file, should the scan end before it runs.
    const auto tossed = std::make_shared<TossedFiles>(ctx);
    if (!s.inbound.empty()) tossed->clear_left_over(s.inbound);
    if (!s.qwkdir.empty() && s.qwkdir != s.inbound) tossed->clear_left_over(s.qwkdir);
    for (const InboundKind& kind : kInboundKinds) {
        const std::string& dir = kind.in_qwk_dir ? s.qwkdir : s.inbound;
        if (dir.empty()) continue;
        for (const std::string& name : ctx.fs.refused_files(dir, kind.pattern))
            log_line(ctx, "%s is no plain file, passed by",
                     log_safe(platform::join_path(dir, name)).c_str());
        // Each kind's list is taken once, before any of its files is read.
        StillWritten still_written(ctx, dir);
        const std::vector<platform::DirEntry> files = ctx.fs.find_files(dir, kind.pattern);
        const auto ask_ahead = [&](std::size_t k) {
            if (k < files.size()) ctx.fs.read_ahead(platform::join_path(dir, files[k].name), kReadAheadBytes);
        };
        for (std::size_t k = 0; k < kReadAhead; ++k) ask_ahead(k);
        for (std::size_t i = 0; i < files.size(); ++i) {
            ask_ahead(i + kReadAhead);
            before_toss(ctx);
            toss_file(ctx, kind, dir, files[i], still_written, tossed);
        }
    }
    // The last file's deletion waits for its messages' record.
    ctx.journal.settle(ctx);
    tossed->finish();

    // The file a stopped run was reading, if it is gone now, holds nothing more to read on.
    if (const auto& left = ctx.journal.recovered(); left && !ctx.fs.file_exists(left->file.path)) {
        ctx.journal.set_recovered(std::nullopt);
        ctx.journal.clear(ctx);
    }
    clock_tick(ctx);
    window_print(ctx, ctx.settings.colors.text, "Logging...\n\r");
    LogBurst burst(ctx);
    for (AreaRecord* a = first_area(ctx); a; a = next_area(ctx))
        if (a->count != 0) log_line(ctx, "Imported %u msgs to %s", unsigned(a->count), a->tag.c_str());
}

}  // namespace qir
