#pragma once
// The driver for areas of type 4: JAM message bases. The area's path is the base's name
// without its extension. An import appends the message's header and subfields to
// "<path>.jhr", its text to "<path>.jdt" and an index entry to "<path>.jdx", marked Sent so
// that the export does not send it out again (except in news and QWK areas whose
// not-scanned flag is set); the export hands on every message that has neither Sent nor
// Deleted, wherever it stands in the base.
//
// The bases that the imports go to stay open from one message to the next, as many as the
// process's file handles allow (the one longest unused closed first), and are closed
// before an export and by end_run. What a message adds to a base waits in memory with what
// the messages after it add, until the journal commits them together (held writes): then
// each base takes its new texts, headers, counters and index entries in four writes,
// however many messages went to it, and a base and its index agree whenever the journal
// says the messages are done.
#include <array>
#include <cstdint>
#include <string>

#include "tosser/areas/base_driver.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/jam_format.h"
#include "tosser/core/shared_access.h"

namespace qir {

class JamDriver : public BaseDriver {
public:
    void import_message(RunContext& ctx) override;
    void export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) override;
    void close(RunContext& ctx) override;

private:
    // A base that the imports hold open.
    struct OpenBase {
        std::string header_name, text_name, index_name;
        File headers, texts, index;
        // Where the next header, text and index entry go.
        std::int64_t header_end = 0, text_end = 0, index_end = 0;
        std::array<std::uint8_t, jam::kBlockSize> block{};
        // What the messages in hand add, not yet written: it ends at the ends above.
        std::string held_texts, held_headers, held_index;
        bool counters_held = false;
    };

    OpenBase& base_of(RunContext& ctx, const AreaRecord& area);
    void open_base(RunContext& ctx, const std::string& path, OpenBase& base);
    void close_base(RunContext& ctx, OpenBase& base);
    // Writes what a base holds, or what every open base holds; ends the run when it cannot.
    void write_held(RunContext& ctx, OpenBase& base);
    void write_held(RunContext& ctx);
    // The writes of what a base holds, added to a batch; what it held, let go once written.
    static void hold_writes(OpenBase& base, std::size_t lane, HeldWriteBatch& batch);
    static void written(OpenBase& base);
    void make_lastread(RunContext& ctx, const std::string& name);
    [[noreturn]] void cannot_write(RunContext& ctx, const std::string& name);

    // Has the journal's open group changed this base?
    static bool changed_by_group(RunContext& ctx, const OpenBase& b);

    OpenBases<OpenBase> open_{3, &changed_by_group};
    HeldWriteBatch batch_;
};

}  // namespace qir
