#pragma once
// The tosser's log: one line per notable event, appended to the configured log file.
#include <ctime>
#include <string>
#include <string_view>

namespace qir {

struct CoreContext;

// The longest text one log line holds; longer texts are cut.
constexpr std::size_t kLogTextMax = 255;

// "  %2.2s %3.3s %8.8s QIR  %s\r\n" for the local time `tm` and `text`.
std::string format_log_line(const std::tm& tm, std::string_view text);

// Appends one line (printf-style format) to `logfile`, with share retries; the log file
// stays open between lines with fastlogs. No logfile, or a log that cannot be opened,
// drops the line and the run goes on.
void log_line(CoreContext& ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for a text that is already formatted.
void log_text(CoreContext& ctx, std::string_view text);

// While one lasts, the log stays open between lines as with fastlogs, and its lines go to
// the disk together when it ends: for the many lines of one moment (a line per area at
// the end of a toss), which would otherwise cost an open of the log each.
class LogBurst {
public:
    explicit LogBurst(CoreContext& ctx);
    ~LogBurst();
    LogBurst(const LogBurst&) = delete;
    LogBurst& operator=(const LogBurst&) = delete;

private:
    CoreContext& ctx_;
};

}  // namespace qir
