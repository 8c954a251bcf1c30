/*
 * Turns a command line into an exit code. run_qir checks the arguments, sets up the screen and the
 * RunContext, has the drivers installed, the configuration read and the journal opened, in that
 * order, and then hands over to run_mode for the phases of the chosen letter. Once the context
 * exists, a run ends by a RunEnded exception that carries the exit code; end_on_exception turns
 * other exceptions into one. The context also carries the exit message and the configuration's
 * mistakes, which are printed only after the screen is gone.
 */
#include "tosser/startup/run_modes.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>
#include <exception>
#include <new>
#include <ostream>

#include "platform/command.h"
#include "platform/console.h"
#include "tosser/startup/configuration_summary.h"
#include "tosser/startup/configuration.h"
#include "tosser/startup/recovery.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

using platform::TextScreen;

// The count is reset even when the phase is empty, so in mode B the import statistics cannot
// repeat the export's message count.
void run_phase(RunContext& ctx, const std::function<void(RunContext&)>& phase) {
    ctx.counters.total_msgs = 0;
    if (phase) phase(ctx);
}

void log_statistics(RunContext& ctx, const char* prefix) {
    const std::string s = statistics_text(ctx, prefix);
    if (!s.empty()) log_text(ctx, s);
}

// Whatever escapes a phase still leaves through end_run, so the bases are closed.
[[noreturn]] void end_on_exception(RunContext& ctx, std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const RunEnded&) {
        // The run has already been ended with its own exit code, so it passes through unchanged
        // instead of being ended a second time.
        throw;
    } catch (const std::bad_alloc&) {
        // Must stand before std::exception, its base class, which would otherwise catch it and log
        // the library's own wording.
        end_run(ctx, "Not Enough Mem");
    } catch (const std::exception& ex) {
        end_run(ctx, ex.what());
    } catch (...) {
        end_run(ctx, "Unexpected error");
    }
}

}  // namespace

// The two early returns also guard the divisions below. Rates are whole numbers, rounded down: 250
// messages in 7 seconds give Msgs/Sec:35.
std::string statistics_text(const CoreContext& ctx, const char* prefix) {
    const Counters& c = ctx.counters;
    if (c.total_msgs == 0) return {};
    const auto elapsed = static_cast<std::uint32_t>(ctx.clock.now() - c.start_time);
    if (elapsed < 1) return {};
    return format_text("%sMsgs:%lu Sec:%lu Msgs/Sec:%lu Bytes:%lu Bytes/Sec:%lu Bad:%lu Dupes:%lu",
                       prefix, static_cast<unsigned long>(c.total_msgs),
                       static_cast<unsigned long>(elapsed),
                       static_cast<unsigned long>(c.total_msgs / elapsed),
                       static_cast<unsigned long>(c.total_bytes),
                       static_cast<unsigned long>(c.total_bytes / elapsed),
                       static_cast<unsigned long>(c.bad_msgs),
                       static_cast<unsigned long>(c.dupe_msgs));
}

void run_mode(RunContext& ctx, char mode, const RunPhases& phases) {
    const char* name = ctx.settings.config_name.c_str();
    try {
        switch (mode) {
            case 'I':
                log_line(ctx, "Import(%s)", name);
                run_phase(ctx, phases.inbound_scan);
                break;
            case 'E':
                log_line(ctx, "Export(%s)", name);
                run_phase(ctx, phases.export_scan);
                break;
            case 'F':
                log_line(ctx, "AreaFix(%s)", name);
                run_phase(ctx, phases.send_areafix_responses);
                break;
            // The export's statistics are logged between the phases because the second run_phase
            // sets the message count back to zero; the closing line then counts the import's
            // messages only.
            case 'B':
                log_line(ctx, "Both(%s)", name);
                run_phase(ctx, phases.export_scan);
                clock_tick(ctx);
                log_statistics(ctx, "Export Phase:");
                run_phase(ctx, phases.inbound_scan);
                break;
            default:
                break;
        }
        ctx.screen.window(1, 1, TextScreen::kCols, TextScreen::kRows);
        clock_tick(ctx);
        log_statistics(ctx, "");
        // Every message is finished: nothing is left for the next run to undo.
        ctx.journal.finish(ctx);
    } catch (...) {
        // An exception from a phase gets here without passing journal.finish above.
        end_on_exception(ctx, std::current_exception());
    }
    // Stands outside the try, so its RunEnded goes straight to run_qir and not through the handler
    // above.
    end_run(ctx, "Normal");
}

int run_qir(int argc, const char* const* argv, const RunPhases& phases,
            const ScreenFactory& make_screen, const platform::Clock& clock, std::ostream& out,
            std::ostream& err, bool out_is_terminal) {
    // Skips the program name, and gives an empty list when argc is 0 instead of starting past the
    // end.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    switch (platform::console_request(args)) {
        case platform::ConsoleRequest::help: out << kUsageText; return 0;
        case platform::ConsoleRequest::version: out << kVersionText; return 0;
        case platform::ConsoleRequest::none: break;
    }
    const bool verbose = platform::take_verbose_flag(args);
    if (verbose || out_is_terminal) {
        out << "QIR 0.7\n" << "Built " << __DATE__ << " " << __TIME__ << "\n";
        out.flush();
    }
    if (!platform::file_sharing_installed()) {
        out << "\n\rYou *MUST* have SHARE.EXE installed to run QIR\n\r\n\r";
        return 1;
    }
    // Only the first character counts, in upper case: "import" gives 'I'. An empty argument gives
    // a zero character, which is refused below.
    const std::string mode_arg = args.empty() ? "" : args[0];
    const char mode = static_cast<char>(std::toupper(static_cast<unsigned char>(
        mode_arg.empty() ? '\0' : mode_arg[0])));
    // Another tosser's habit (`qir S`) must not end "normally" having done nothing.
    if (args.size() != 2 || std::string_view("IEFBC").find(mode) == std::string_view::npos ||
        mode == '\0') {
        err << kUsageText;
        return 1;
    }
    const std::string& config_name = args[1];

    // These four outlive the block below, whose end destroys the context and the screen.
    int code = 1;
    std::string message;
    std::vector<std::string> problems;
    std::string summary;
    {
        // A check draws nothing: what it prints must stay on the user's terminal.
        TextScreen screen = mode == 'C' ? TextScreen() : make_screen();
        // The context is built on the screen, so it is declared after it and destroyed before it.
        RunContext ctx(screen, clock);
        ctx.settings.config_name = config_name;
        // Cursor and screen contents are saved before draw_frame writes over them.
        ctx.saved_cursor_x = screen.wherex();
        ctx.saved_cursor_y = screen.wherey();
        screen.hide_cursor();
        ctx.saved_screen = screen.save();
        screen.window(1, 1, TextScreen::kCols, TextScreen::kRows);
        draw_frame(ctx);
        try {
            try {
                // Reserved before the drivers and the configuration, so a shortage of memory shows
                // before any base is opened. RunEnded is thrown directly here, not through
                // end_run.
                ctx.current.text.reserve(kTextBufferSize);
            } catch (const std::bad_alloc&) {
                screen.textattr(12);
                screen.cputs("Not Enough memory\n\r");
                ctx.exit_message = "Not Enough memory";
                throw RunEnded{1};
            }
            try {
                if (phases.install_drivers) phases.install_drivers(ctx);
                read_configuration(ctx, config_name);
                // Nothing is read or written while the configuration says something else
                // than what was meant.
                if (!ctx.configuration_problems.empty()) abandon_run(ctx, 1);
                // A check leaves before open_journal, so it neither waits for another run nor
                // undoes what a stopped one left.
                if (mode == 'C') {
                    summary = configuration_summary(ctx);
                    abandon_run(ctx, 0);
                }
                // Needs the configuration: the journal's path and the places where undo may change
                // files both come from it.
                open_journal(ctx);
            } catch (...) {
                end_on_exception(ctx, std::current_exception());
            }
            // The colours are known only now that the configuration has been read.
            screen.textattr(ctx.settings.colors.text);
            clear_log_window(ctx, ctx.settings.colors.text);
            screen.window(1, 1, TextScreen::kCols, TextScreen::kRows);
            run_mode(ctx, mode, phases);
        } catch (const RunEnded& e) {
            code = e.exit_code;
        }
        // Copied while the context still exists; both are printed after the block.
        message = ctx.exit_message;
        problems = ctx.configuration_problems;
    }
    for (const std::string& p : problems) err << p << "\n";
    if (!problems.empty())
        err << config_name << ": " << problems.size()
            << " mistake(s) in the configuration; no mail was touched\n";
    if (!message.empty()) err << message << "\n";
    // Empty except after a check that found no mistakes.
    out << summary;
    return code;
}

}  // namespace qir
