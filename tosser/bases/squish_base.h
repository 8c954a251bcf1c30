#pragma once
// The driver for areas of type 1: Squish message bases. The area's path is the base's
// name without its extension. An import appends a frame to "<path>.sqd" and an index
// record to "<path>.sqi", marked scanned so that the export does not send it out again
// (except in news and QWK areas whose not-scanned flag is set); the export walks the
// index from the base's high-water mark up and hands on every message not marked scanned.
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "tosser/areas/base_driver.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/core/shared_access.h"

namespace qir {

// The index's hash of a to name: case-blind, 31 bits.
std::uint32_t squish_name_hash(std::string_view name);

// A date text ("05 Mar 94  13:45:30") as the DOS date word (day, month, years since 1980)
// and time word (hours, minutes, seconds / 2), each value cut to the width of its field.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};
DosDateTime dos_date_time_of(std::string_view date_text);
// The same for a local time.
DosDateTime dos_date_time_of(const std::tm& local);

class SquishDriver : public BaseDriver {
public:
    // Appends the current message to current_area's base, making the base when it is
    // missing. The base stays open for the messages after it (as many bases as the file
    // handles allow); what the message changes waits in memory with what the messages after
    // it change, until the journal commits them together (held writes).
    void import_message(RunContext& ctx) override;
    // Hands every message above the high-water mark and not scanned to export_message
    // (squish_export.h), after letting go of the bases the imports hold.
    void export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) override;
    void close(RunContext& ctx) override;

private:
    struct OpenBase {
        // The two files as they stand on disk (found case-blind) or were made.
        std::string data_name, index_name;
        File data, index;
        std::int64_t data_size = 0, index_size = 0;
        // The base header as the file holds it; none until read whole or written.
        std::optional<std::array<std::uint8_t, 256>> header;
        // What the messages in hand change, not yet written (held writes): frames appended
        // from held_frames_at, index records from held_index_at, the link of the frame
        // before them, the header.
        std::string held_frames, held_index;
        std::int64_t held_frames_at = 0, held_index_at = 0;
        std::optional<std::pair<std::int64_t, std::array<std::uint8_t, 4>>> held_link;
        bool header_held = false;
        std::int64_t our_last_frame = -1;  // a frame this run wrote last, known whole
    };
    OpenBase& base_of(RunContext& ctx, const AreaRecord& area);
    void open_base(RunContext& ctx, const std::string& path, OpenBase& b);
    void close_base(RunContext& ctx, OpenBase& b);
    // Writes what a base holds, or what every open base holds; ends the run when it cannot.
    void write_held(RunContext& ctx, OpenBase& b);
    void write_held(RunContext& ctx);
    // The writes of what a base holds, added to a batch; what it held, let go once written.
    static void hold_writes(OpenBase& b, std::size_t lane, HeldWriteBatch& batch);
    static void written(OpenBase& b);

    // Has the journal's open group changed this base?
    static bool changed_by_group(RunContext& ctx, const OpenBase& b);

    OpenBases<OpenBase> open_{2, &changed_by_group};
    HeldWriteBatch batch_;
};

}  // namespace qir
