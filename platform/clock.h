#pragma once
// The clock: the C library's local time (TZ honoured). Behind an interface so tests can
// fix the time and skip the one-second waits of the retry loops.
#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() const;
    virtual void sleep_seconds(unsigned seconds) const;
    // Local broken-down time of t.
    std::tm local(std::time_t t) const;
};

// A clock that stands still at a chosen time and advances only when slept on.
class FixedClock : public Clock {
public:
    explicit FixedClock(std::time_t t) : t_(t) {}
    std::time_t now() const override { return t_; }
    void sleep_seconds(unsigned s) const override { t_ += s; }
    void set(std::time_t t) { t_ = t; }

private:
    mutable std::time_t t_;
};

// The process-wide real clock.
const Clock& system_clock();

}  // namespace platform
