#include "tosser/startup/run_modes.h"

#include <cctype>
#include <exception>
#include <new>
#include <ostream>

#include "platform/command.h"
#include "tosser/startup/configuration.h"
#include "tosser/startup/recovery.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

using platform::TextScreen;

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
        throw;
    } catch (const std::bad_alloc&) {
        end_run(ctx, "Not Enough Mem");
    } catch (const std::exception& ex) {
        end_run(ctx, ex.what());
    } catch (...) {
        end_run(ctx, "Unexpected error");
    }
}

}  // namespace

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
        end_on_exception(ctx, std::current_exception());
    }
    end_run(ctx, "Normal");
}

int run_qir(int argc, const char* const* argv, const RunPhases& phases,
            const ScreenFactory& make_screen, const platform::Clock& clock, std::ostream& out,
            std::ostream& err) {
    out << "QIR 0.7\n" << "Built " << __DATE__ << " " << __TIME__ << "\n";
    out.flush();
    if (!platform::file_sharing_installed()) {
        out << "\n\rYou *MUST* have SHARE.EXE installed to run QIR\n\r\n\r";
        return 1;
    }
    const std::string mode_arg = argc > 1 ? argv[1] : "";
    const char mode = static_cast<char>(std::toupper(static_cast<unsigned char>(
        mode_arg.empty() ? '\0' : mode_arg[0])));
    if (argc != 3) {
        err << kUsageText;
        return 1;
    }

    int code = 1;
    std::string message;
    {
        TextScreen screen = make_screen();
        RunContext ctx(screen, clock);
        ctx.settings.config_name = argv[2];
        ctx.saved_cursor_x = screen.wherex();
        ctx.saved_cursor_y = screen.wherey();
        screen.hide_cursor();
        ctx.saved_screen = screen.save();
        screen.window(1, 1, TextScreen::kCols, TextScreen::kRows);
        draw_frame(ctx);
        try {
            try {
                ctx.current.text.reserve(kTextBufferSize);
            } catch (const std::bad_alloc&) {
                screen.textattr(12);
                screen.cputs("Not Enough memory\n\r");
                ctx.exit_message = "Not Enough memory";
                throw RunEnded{1};
            }
            try {
                if (phases.install_drivers) phases.install_drivers(ctx);
                read_configuration(ctx, argv[2]);
                open_journal(ctx);
            } catch (...) {
                end_on_exception(ctx, std::current_exception());
            }
            screen.textattr(ctx.settings.colors.text);
            clear_log_window(ctx, ctx.settings.colors.text);
            screen.window(1, 1, TextScreen::kCols, TextScreen::kRows);
            run_mode(ctx, mode, phases);
        } catch (const RunEnded& e) {
            code = e.exit_code;
        }
        message = ctx.exit_message;
    }
    if (!message.empty()) err << message << "\n";
    return code;
}

}  // namespace qir
