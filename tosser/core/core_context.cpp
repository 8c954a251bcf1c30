/*
 * Binds the run's screen, clock and file system and stamps its start time.
 */
#include "tosser/core/core_context.h"

namespace qir {

CoreContext::CoreContext(platform::TextScreen& s, const platform::Clock& c, platform::FileSystem& f)
    : screen(s), clock(c), fs(f) {
    counters.start_time = clock.now();
}

CoreContext::~CoreContext() = default;

}  // namespace qir
