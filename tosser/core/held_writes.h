#pragma once
// Bytes that a writer holds in memory past its file (the open packet's new end), so that
// many changes reach the file in one write. A message the journal records as done must be
// whole on the files whatever stops the run after it, so commit_message puts everything
// held onto the files before the record is written.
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

    // `write` puts what its writer holds onto the file (and ends the run when it cannot).
    // Adding a name again replaces its entry.
    void add(std::string name, Write write);
    // Runs every entry, in the order they were first added.
    void write_all() const;

private:
    std::vector<std::pair<std::string, Write>> writes_;
};

// The end of one message's changes: what is held goes onto the files, then the journal
// records the message as done; with an inbound file in hand, the next one begins at
// `next_offset`.
void commit_message(CoreContext& ctx, std::uint32_t next_offset = 0);

}  // namespace qir
