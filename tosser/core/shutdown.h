#pragma once
// The one way a run ends. end_run() logs the reason, runs every shutdown step that the
// phases registered, in the fixed order below, restores the screen and then throws
// RunEnded with the exit code; main() catches it and returns the code, and tests catch it
// the same way, so a run can be ended from anywhere and still be tested in-process.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qir {

struct CoreContext;

// Thrown by end_run() after every step has run; never caught by anything but the
// outermost caller (main, or a test).
struct RunEnded {
    int exit_code;  // 20 when the last phase counted messages, else 10; or the codes below
};

// The exit code of a run that end_run ended for any reason other than "Normal".
constexpr int kExitEndedOnError = 2;

// The steps, in the order end_run() runs them.
enum class ShutdownStep {
    close_packet,         // the open outbound packet
    close_bases,          // the bases that keep state open between messages
    close_files,          // every file still open (end_run also closes the tracked files)
    delete_buffer_files,  // the area-tag and area-record buffer files
    free_xms,             // extended-memory blocks still held
    trim_dupes,           // deferred trimming of the dupe files; run only with fix_dupes_later
};
constexpr int kShutdownSteps = 6;

// What later code asks end_run() to do. Each entry has a name; registering a name again
// in the same step replaces the earlier entry, so a phase may register on every use.
// Entries of one step run in the order they were first registered. Each runs at most
// once: end_run() takes it out before running it.
class ShutdownRegistry {
public:
    using Action = std::function<void()>;

    void add(ShutdownStep step, std::string name, Action action);
    // Takes the entries of one step out of the registry, in order.
    std::vector<Action> take(ShutdownStep step);

private:
    struct Entry {
        std::string name;
        Action action;
    };
    std::vector<Entry> steps_[kShutdownSteps];
};

// Ends the run: logs "Ending-%s" with the reason, closes what was registered, restores the
// screen and throws RunEnded{20 or 10, or kExitEndedOnError for a reason other than
// "Normal"}. Never returns. Called again while it runs (a
// shutdown step that fails fatally), it logs that reason too and the outer call goes on
// with the remaining steps.
[[noreturn]] void end_run(CoreContext& ctx, std::string_view reason);

// The exits with code 1 of start-up (a configuration that cannot be opened): no
// "Ending-" line and no dupe trimming, but what a first configuration file already opened
// or created is closed and removed, and the screen is put back. Throws RunEnded{code}.
[[noreturn]] void abandon_run(CoreContext& ctx, int exit_code);

}  // namespace qir
