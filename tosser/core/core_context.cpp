#include "tosser/core/core_context.h"

namespace qir {

CoreContext::CoreContext(platform::TextScreen& s, const platform::Clock& c)
    : screen(s), clock(c) {
    counters.start_time = clock.now();
}

CoreContext::~CoreContext() = default;

}  // namespace qir
