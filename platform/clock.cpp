/*
 * Real time, real waiting and local time; localtime_r fills the caller's own tm, so calls share no
 * static buffer.
 */
#include "platform/clock.h"

#include <unistd.h>

namespace platform {

std::time_t Clock::now() const { return std::time(nullptr); }

void Clock::sleep_seconds(unsigned seconds) const {
    if (seconds) ::sleep(seconds);
}

std::tm Clock::local(std::time_t t) const {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

const Clock& system_clock() {
    static const Clock c;
    return c;
}

}  // namespace platform
