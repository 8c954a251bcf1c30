/*
 * Turns each kind of damage a reader finds into one log line, then hands control back, so going
 * on, skipping or stopping is left to the caller.
 */
#include "tosser/import/damage_reporter.h"

#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/text_format.h"

namespace qir {

void DamageReporter::damage(RunContext& ctx, Damage what, std::uint32_t offset) {
    // There is no default case: a new Damage value without a case here would log nothing, and
    // compilers can warn about the gap.
    switch (what) {
        case Damage::short_header:
            log_line(ctx, "Packet %s is shorter than its header", ctx.current.packet_name.c_str());
            break;
        case Damage::cut_message:
            // The cast matches %lu, as std::uint32_t need not be unsigned long.
            log_line(ctx, "Packet ends inside the message at %lu", (unsigned long)offset);
            break;
        case Damage::grundge:
            log_line(ctx, "Grundge at %lu, attempting to sync", (unsigned long)offset);
            break;
        case Damage::not_type3:
            log_line(ctx, "%s is not a FSC-0065 Ascii file", log_safe(ctx.current.packet_name).c_str());
            break;
        case Damage::long_header_line:
            // The limits named in this text and the next ones are plain literals, so they have to
            // be changed along with the reader's own.
            log_line(ctx, "Header line of the article at %lu cut to 8192 characters",
                     (unsigned long)offset);
            break;
        case Damage::too_many_groups:
            log_line(ctx, "Article at %lu names more than 40 newsgroups, the rest ignored",
                     (unsigned long)offset);
            break;
        case Damage::long_group_name:
            log_line(ctx, "Article at %lu names a newsgroup of more than 99 characters, ignored",
                     (unsigned long)offset);
            break;
        case Damage::bad_block_count:
            log_line(ctx, "No block count in the message header at %lu, message skipped",
                     (unsigned long)offset);
            break;
    }
}

}  // namespace qir
