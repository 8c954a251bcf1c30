#include "tosser/import/inbound_scan.h"

#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/type2_reader.h"

namespace qir {

namespace {

constexpr std::size_t kPacketNameMax = 27;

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

void toss_packet(RunContext& ctx, const std::string& name) {
    clock_tick(ctx);
    window_print(ctx, ctx.settings.colors.text, "Processing Packet ");
    window_printf(ctx, ctx.settings.colors.texthigh, "%s\n\r", log_safe(name).c_str());
    const std::string full = platform::join_path(ctx.settings.inbound, name);
    ctx.current.packet_name = full.substr(0, kPacketNameMax);
    if (ctx.settings.flags.debug) log_line(ctx, "Processing %s", log_safe(full).c_str());

    File f = retry_open(ctx, full, "rb");
    if (!f) {
        window_print(ctx, ctx.settings.colors.text, "Unable to Open Packet!\n\r");
        return;
    }
    std::uint8_t result;
    {
        InboundFileInUse in_use(ctx.current, f.get());
        result = read_type2_packet(ctx);
    }
    f.reset();

    if (result == packet_result::kDamaged) {
        // A packet kept from an earlier run may hold the .gkt name; this one must not stay
        // under .pkt either, or every later run would toss its first messages again.
        std::string renamed = with_extension(full, ".gkt");
        for (const char* c = "0123456789abcdefghijklmnopqrstuvwxyz";
             *c && ctx.fs.file_exists(renamed); ++c)
            renamed = with_extension(full, (std::string(".gk") + *c).c_str());
        log_line(ctx, "%s is grundged, renaming to %s", log_safe(full).c_str(),
                 log_safe(renamed).c_str());
        if (!ctx.fs.rename_file(full, renamed))
            log_line(ctx, "Unable to rename %s, left as it is", log_safe(full).c_str());
    } else if (!ctx.settings.flags.no_delete) {
        ctx.fs.delete_file(full);
    }
}

// Type 3 packets, news batches and QWK files wait, untouched, for their readers.
void leave_for_later(RunContext& ctx, const std::string& dir, const char* pattern) {
    for (const platform::DirEntry& e : ctx.fs.find_files(dir, pattern))
        log_line(ctx, "No reader yet for %s, left in place",
                 log_safe(platform::join_path(dir, e.name)).c_str());
}

}  // namespace

void inbound_scan(RunContext& ctx) {
    ctx.counters.total_msgs = 0;
    ctx.log_col = 1;
    ctx.log_row = 1;
    ctx.current.no_bad_copy = false;

    const Settings& s = ctx.settings;
    if (s.inbound.empty()) {
        log_line(ctx, "No inbound directory configured");
    } else {
        for (const platform::DirEntry& e : ctx.fs.find_files(s.inbound, "*.pkt"))
            toss_packet(ctx, e.name);
        leave_for_later(ctx, s.inbound, "*.3kt");
        leave_for_later(ctx, s.inbound, "*.bag");
    }
    if (!s.qwkdir.empty()) leave_for_later(ctx, s.qwkdir, "messages.dat");

    clock_tick(ctx);
    window_print(ctx, ctx.settings.colors.text, "Logging...\n\r");
    for (AreaRecord* a = first_area(ctx); a; a = next_area(ctx))
        if (a->count != 0) log_line(ctx, "Imported %u msgs to %s", unsigned(a->count), a->tag.c_str());
}

}  // namespace qir
