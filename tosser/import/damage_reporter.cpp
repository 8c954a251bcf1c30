#include "tosser/import/damage_reporter.h"

#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"

namespace qir {

void DamageReporter::damage(RunContext& ctx, Damage what, std::uint32_t offset) {
    switch (what) {
        case Damage::short_header:
            log_line(ctx, "Packet %s is shorter than its header", ctx.current.packet_name.c_str());
            break;
        case Damage::cut_message:
            log_line(ctx, "Packet ends inside the message at %lu", (unsigned long)offset);
            break;
        case Damage::grundge:
            log_line(ctx, "Grundge at %lu, attempting to sync", (unsigned long)offset);
            break;
        case Damage::bad_block_count:
            log_line(ctx, "No block count in the message header at %lu, message skipped",
                     (unsigned long)offset);
            break;
    }
}

}  // namespace qir
