#pragma once
// The tosser's main program: start-up, the run modes and their statistics, and the end
// of every run through end_run. The phases themselves are plugged in by the program.
#include <functional>
#include <iosfwd>
#include <string>

#include "tosser/areas/run_context.h"

namespace qir {

// What the program plugs into the run modes. Any of them may be empty: that phase then
// does nothing (its counter is still reset).
struct RunPhases {
    // Installs the base drivers; called before the configuration is read, since the
    // first Hudson, GoldBase or EzyCom area line opens its base.
    std::function<void(RunContext&)> install_drivers;
    std::function<void(RunContext&)> inbound_scan;
    std::function<void(RunContext&)> export_scan;
    std::function<void(RunContext&)> send_areafix_responses;
};

// The usage text, written to the error stream on a wrong argument count.
constexpr const char* kUsageText =
    "\nQIR.EXE <E, I, or F(Export, Import, areaFix)> <config filename>\n\n";

// Makes the run's screen. It is made only once the arguments are found good, so that the
// banner and the usage text stay on the user's terminal.
using ScreenFactory = std::function<platform::TextScreen()>;

// The whole program: banner, checks, start-up, configuration, the mode and end_run.
// Returns the exit code (1, 10 or 20). What made a start-up fail is also said on `err`
// once the screen is released.
int run_qir(int argc, const char* const* argv, const RunPhases& phases,
            const ScreenFactory& make_screen, const platform::Clock& clock, std::ostream& out,
            std::ostream& err);

// Steps after the configuration: the mode's log line and phases, the closing clock tick
// and statistics line, then end_run("Normal"). Throws RunEnded.
[[noreturn]] void run_mode(RunContext& ctx, char mode, const RunPhases& phases);

// The statistics text ("Msgs:%lu Sec:%lu ..." after `prefix`), or empty when no message
// was counted or less than a second has passed.
std::string statistics_text(const CoreContext& ctx, const char* prefix);

}  // namespace qir
