#pragma once
// Bytes that a writer holds in memory past its file (the open packet's new end), so that
// many changes reach the file in one write. A message the journal records as done must be
// whole on the files whatever stops the run after it, so commit_message puts everything
// held onto the files before the record is written.
//
// A writer may also hand its work to helpers that go on after it is handed over (the
// *.MSG files): the journal's record of a group then waits until that work is done, while
// the run reads on (Journal::end_group).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qir {

struct CoreContext;

class HeldWrites {
public:
    using Write = std::function<void()>;

    // Work handed to helpers. `busy`: is any of it not done yet? `finish`: waits for all of
    // it and deals with what failed; false when that was left undone (a run that is
    // ending). `release`: the journal can record changes again, so what waited for that
    // may be handed over now.
    struct InFlight {
        std::function<bool()> busy;
        std::function<bool()> finish;
        std::function<void()> release;
    };

    // `write` puts what its writer holds onto the file (and ends the run when it cannot).
    // Adding a name again replaces its entry.
    void add(std::string name, Write write);
    void add_in_flight(std::string name, InFlight work);
    // Runs every entry, in the order they were first added, waiting for work in flight.
    void write_all() const;
    // The same, passing by work in flight that is busy; true when some was.
    bool write_all_at_hand() const;
    // Waits for all work in flight; false when some finish was.
    bool finish_in_flight() const;
    void release() const;

private:
    struct Entry {
        std::string name;
        Write write;
        InFlight in_flight;
    };
    Entry& entry(std::string name);
    std::vector<Entry> writes_;
};

// The end of one message's changes: what is held goes onto the files, then the journal
// records the message as done; with an inbound file in hand, the next one begins at
// `next_offset`.
void commit_message(CoreContext& ctx, std::uint32_t next_offset = 0);

}  // namespace qir
