#include "tosser/core/shutdown.h"

#include <exception>

#include "tosser/core/core_context.h"
#include "tosser/core/run_log.h"

namespace qir {

void ShutdownRegistry::add(ShutdownStep step, std::string name, Action action) {
    auto& entries = steps_[static_cast<int>(step)];
    for (auto& e : entries) {
        if (e.name == name) {
            e.action = std::move(action);
            return;
        }
    }
    entries.push_back({std::move(name), std::move(action)});
}

std::vector<ShutdownRegistry::Action> ShutdownRegistry::take(ShutdownStep step) {
    auto& entries = steps_[static_cast<int>(step)];
    std::vector<Action> out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.action));
    entries.clear();
    return out;
}

namespace {

// A run that ended on an error says so apart from one that had nothing to do, so cron and
// scripts can tell them.
int exit_code(const CoreContext& ctx) {
    if (ctx.ended_on_error) return kExitEndedOnError;
    return ctx.counters.total_msgs != 0 ? 20 : 10;
}

// A step that fails fatally must not keep the later steps from running.
void run_step(CoreContext& ctx, ShutdownStep step) {
    for (auto& action : ctx.shutdown.take(step)) {
        try {
            if (action) action();
        } catch (const RunEnded&) {
        } catch (const std::exception&) {
        }
    }
}

void close_everything(CoreContext& ctx) {
    run_step(ctx, ShutdownStep::close_packet);
    run_step(ctx, ShutdownStep::close_bases);
    run_step(ctx, ShutdownStep::close_files);
    ctx.open_files.close_all();
    ctx.log_file.reset();
    run_step(ctx, ShutdownStep::delete_buffer_files);
    run_step(ctx, ShutdownStep::free_xms);
}

void restore_screen(CoreContext& ctx) {
    auto& screen = ctx.screen;
    screen.window(1, 1, platform::TextScreen::kCols, platform::TextScreen::kRows);
    if (ctx.saved_screen) {
        screen.restore(*ctx.saved_screen);
        ctx.saved_screen.reset();
    }
    screen.gotoxy(ctx.saved_cursor_x, ctx.saved_cursor_y);
    screen.textattr(7);
    screen.show_cursor();
}

}  // namespace

void end_run(CoreContext& ctx, std::string_view reason) {
    // Marked first: a log that cannot be opened for want of handles must not end the
    // run again from inside this line.
    const bool nested = ctx.ending;
    ctx.ending = true;
    if (reason != "Normal") ctx.ended_on_error = true;
    log_line(ctx, "Ending-%.*s", static_cast<int>(reason.size()), reason.data());
    if (nested) throw RunEnded{exit_code(ctx)};
    close_everything(ctx);
    if (ctx.settings.flags.fix_dupes_later) run_step(ctx, ShutdownStep::trim_dupes);
    ctx.shutdown.take(ShutdownStep::trim_dupes);
    restore_screen(ctx);
    throw RunEnded{exit_code(ctx)};
}

void abandon_run(CoreContext& ctx, int code) {
    if (!ctx.ending) {
        ctx.ending = true;
        close_everything(ctx);
        ctx.shutdown.take(ShutdownStep::trim_dupes);
        restore_screen(ctx);
    }
    throw RunEnded{code};
}

}  // namespace qir
