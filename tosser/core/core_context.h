#pragma once
// What every phase of one run shares: the settings, the counters, the screen, the log,
// the clock, the file system, the open files and the shutdown registry. There is one per
// run, passed by reference; the run context of the tables (tosser/areas/run_context.h)
// extends it.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text_screen.h"
#include "platform/xms_store.h"
#include "tosser/core/area_lines.h"
#include "tosser/core/settings.h"
#include "tosser/core/held_writes.h"
#include "tosser/core/journal.h"
#include "tosser/core/shared_access.h"
#include "tosser/core/shutdown.h"

namespace qir {

// The run's counters, shown on the status screen and in the statistics line.
struct Counters {
    std::uint32_t total_msgs = 0;   // messages of the current phase; reset by each phase
    std::uint32_t bad_msgs = 0;     // bad-mail and dupe copies written
    std::uint32_t total_bytes = 0;  // text bytes of every message shown
    std::uint32_t dupe_msgs = 0;    // duplicates found
    std::time_t start_time = 0;
    std::uint16_t last_elapsed_shown = 0;  // what clock_tick last showed
};

struct CoreContext {
    // The screen, the clock and the file system must outlive the context.
    CoreContext(platform::TextScreen& screen, const platform::Clock& clock,
                platform::FileSystem& fs = platform::posix_file_system());
    virtual ~CoreContext();
    CoreContext(const CoreContext&) = delete;
    CoreContext& operator=(const CoreContext&) = delete;

    // Declared first so that it outlives every file that later members hold.
    OpenFiles open_files;

    // What the message in hand will change, for the next run to undo if this one stops.
    Journal journal;
    // What writers hold past their files until a message is done (commit_message).
    HeldWrites held_writes;

    Settings settings;
    Counters counters;
    platform::TextScreen& screen;
    const platform::Clock& clock;
    // Every file of the run is reached through it.
    platform::FileSystem& fs;
    platform::XmsStore xms;
    // What the messages of each area read, fetched ahead for the next one.
    AreaLines area_lines;

    // The one retry counter that every retry loop shares (set to 0 when a loop starts).
    std::uint16_t retry_counter = 0;

    ShutdownRegistry shutdown;
    bool ending = false;  // end_run is running
    bool ended_on_error = false;  // end_run was called with a reason other than "Normal"

    // Said on the error stream once the screen is released (a failed start-up).
    std::string exit_message;
    // The mistakes found in the configuration ("file:line: what"); a run with any does
    // nothing but say them.
    std::vector<std::string> configuration_problems;

    // The log file, kept open between lines with fastlogs, or while a LogBurst lasts.
    File log_file;
    int log_bursts = 0;

    // Cursor of the log window, relative to it (column, row), both 1 at start.
    int log_col = 1;
    int log_row = 1;

    // The user's screen and cursor as start-up found them; restored by end_run.
    std::optional<platform::TextScreen::Memory> saved_screen;
    int saved_cursor_x = 1;
    int saved_cursor_y = 1;
};

}  // namespace qir
