/*
 * run_qir returns 1 with its arguments untouched, run_mode goes straight to end_run with "Normal",
 * and the statistics text is empty.
 */
#include "tosser/core/run_modes.h"

#include <ostream>

namespace qir {

int run_qir(int, const char* const*, const RunPhases&, platform::TextScreen&,
            const platform::Clock&, std::ostream&, std::ostream&) {
    return 1;
}

void run_mode(RunContext& ctx, char, const RunPhases&) { end_run(ctx, "Normal"); }

std::string statistics_text(const CoreContext&, const char*) { return {}; }

}  // namespace qir
