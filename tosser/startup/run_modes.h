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

// The usage text: on standard output for --help, on the error stream for a wrong
// command line.
constexpr const char* kUsageText =
    "Usage: qir [-v] <mode> <configuration file>\n"
    "       qir --help | --version\n"
    "\n"
    "Modes (only the first letter counts, in either case):\n"
    "  I  import: toss the inbound packets into the message bases, forward echomail\n"
    "  E  export: send what was written on the board and not yet sent\n"
    "  F  AreaFix: send the area manager's answers\n"
    "  B  both: export, then import\n"
    "  C  check the configuration and show what was understood; no mail is touched\n"
    "\n"
    "  -v, --verbose  print the banner even when standard output is not a terminal\n"
    "\n"
    "Relative names in a configuration file are taken from that file's directory.\n"
    "\n"
    "Examples:\n"
    "  qir C /etc/ftn/qir.cfg\n"
    "  qir I /etc/ftn/qir.cfg\n"
    "\n"
    "Exit codes: 0 the check found no mistake; 1 usage, or a mistake in the\n"
    "configuration (nothing is done); 2 the run ended on an error (the log's\n"
    "Ending- line says which); 10 nothing to do; 20 messages were handled.\n";

constexpr const char* kVersionText = "qir 0.7\n";

// Makes the run's screen. It is made only once the arguments are found good, so that the
// banner and the usage text stay on the user's terminal.
using ScreenFactory = std::function<platform::TextScreen()>;

// The whole program: banner, checks, start-up, configuration, the mode and end_run.
// Returns the exit code (0, 1, 2, 10 or 20; see kUsageText). What made a start-up fail,
// and every mistake of the configuration, is said on `err` once the screen is released.
// The banner is printed only when `out_is_terminal` or with -v.
int run_qir(int argc, const char* const* argv, const RunPhases& phases,
            const ScreenFactory& make_screen, const platform::Clock& clock, std::ostream& out,
            std::ostream& err, bool out_is_terminal = false);

// Steps after the configuration: the mode's log line and phases, the closing clock tick
// and statistics line, then end_run("Normal"). Throws RunEnded.
[[noreturn]] void run_mode(RunContext& ctx, char mode, const RunPhases& phases);

// The statistics text ("Msgs:%lu Sec:%lu ..." after `prefix`), or empty when no message
// was counted or less than a second has passed.
std::string statistics_text(const CoreContext& ctx, const char* prefix);

}  // namespace qir
