/*
 * Stamps texts with the local time and appends them to the log: log_line formats its arguments and
 * passes them to log_text, which picks the file and writes what format_log_line returns. The file
 * is opened and closed for each line unless fastlogs or a living LogBurst keeps it in
 * ctx.log_file. Bursts share the count log_bursts; while it is above zero log_text leaves out its
 * flush, and the last burst to end makes up for it.
 */
#include "tosser/core/run_log.h"

#include <algorithm>
#include <cstdarg>

#include "tosser/core/core_context.h"
#include "tosser/core/text_format.h"

namespace qir {

using platform::OpenError;

std::string format_log_line(const std::tm& tm, std::string_view text) {
    const auto in_range = [](int v, int most) { return v >= 0 && v <= most; };
    // Put together by hand: a hub's run ends with a line for each of thousands of areas.
    if (in_range(tm.tm_mday, 99) && in_range(tm.tm_hour, 99) && in_range(tm.tm_min, 99) &&
        in_range(tm.tm_sec, 99)) {
        const auto two = [](std::string& s, int v) {
            s += char('0' + v / 10);
            s += char('0' + v % 10);
        };
        std::string line = "  ";
        line.reserve(24 + std::min(text.size(), kLogTextMax));
        two(line, tm.tm_mday);
        line += ' ';
        line += english_month(tm.tm_mon);
        line += ' ';
        two(line, tm.tm_hour);
        line += ':';
        two(line, tm.tm_min);
        line += ':';
        two(line, tm.tm_sec);
        line += " QIR  ";
        // Without a NUL, find gives npos, so the 255 limit decides, and substr stops by itself at
        // the end of a shorter text.
        line += text.substr(0, std::min(text.find('\0'), kLogTextMax));  // as "%.*s" has it
        line += "\r\n";
        return line;
    }
    const std::string day = format_text("%02d", tm.tm_mday);
    const std::string time = format_text("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The precisions keep the columns when a field is out of range: day 100 is cut to "10".
    return format_text("  %2.2s %3.3s %8.8s QIR  %.*s\r\n", day.c_str(),
                       english_month(tm.tm_mon), time.c_str(),
                       static_cast<int>(std::min(text.size(), kLogTextMax)), text.data());
}

namespace {

// Only a log held by another program is waited for: any other failure would cost every
// later line the whole wait again.
File open_log(CoreContext& ctx, const char* mode, OpenError& e) {
    RetryOptions options;
    options.only_while_held = true;
    return retry_open(ctx, ctx.settings.logfile, mode, options, &e);
}

}  // namespace

void log_text(CoreContext& ctx, std::string_view text) {
    if (ctx.settings.logfile.empty()) return;
    const bool keep_open = ctx.settings.flags.fastlogs || ctx.log_bursts > 0;
    File opened;
    platform::SharedFile* log = nullptr;
    if (keep_open && ctx.log_file && ctx.log_file->is_open()) {
        log = ctx.log_file.get();
    } else {
        OpenError e = OpenError::none;
        opened = open_log(ctx, "ab", e);
        // A log still held after the retries drops the line; "wb" is not tried on it, since that
        // would empty the file.
        if (!opened && e != OpenError::access_denied) opened = open_log(ctx, "wb", e);
        if (!opened) return;
        log = opened.get();
    }
    log->write(format_log_line(ctx.clock.local(ctx.clock.now()), text));
    if (keep_open) {
        // Only ownership moves, so `log` still points to the open file for the flush below.
        if (opened) ctx.log_file = std::move(opened);
        if (!ctx.log_bursts) log->flush();
    }
}

LogBurst::LogBurst(CoreContext& ctx) : ctx_(ctx) { ++ctx_.log_bursts; }

LogBurst::~LogBurst() {
    // Bursts may nest: with two alive, the inner one's end leaves the count at 1 and the file
    // untouched.
    if (--ctx_.log_bursts > 0 || !ctx_.log_file) return;
    if (ctx_.settings.flags.fastlogs)
        ctx_.log_file->flush();
    else
        ctx_.log_file.reset();
}

void log_line(CoreContext& ctx, const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::string text = vformat_text(fmt, ap);
    va_end(ap);
    log_text(ctx, text);
}

}  // namespace qir
