#pragma once
// Damage that a reader finds in an inbound file goes through one small interface instead
// of log lines scattered through the parser: the run writes it to the log, a test can
// record it instead.
#include <cstdint>

namespace qir {

struct RunContext;

// What was found.
enum class Damage : std::uint8_t {
    short_header,  // the file ends inside the packet header
    cut_message,   // the file ends inside a packed message
    grundge,       // a packed message that is not one; nothing after it is read
    bad_block_count,  // a QWK header block whose block count is no count of blocks
};

struct DamageReporter {
    virtual ~DamageReporter() = default;

    // Called once for each damage found, `offset` being where the damaged piece begins in
    // the file (0 for the header). Writes its log line:
    //   short_header  "Packet %s is shorter than its header", with the packet's name
    //   cut_message   "Packet ends inside the message at %lu"
    //   grundge       "Grundge at %lu, attempting to sync"
    //   bad_block_count  "No block count in the message header at %lu, message skipped"
    virtual void damage(RunContext& ctx, Damage what, std::uint32_t offset);
};

}  // namespace qir
