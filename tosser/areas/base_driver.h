#pragma once
// The seam between the phases and the message base drivers: one driver per area type,
// reached through the run context's table, so neither the dispatcher, the export scan,
// the configuration reader nor end_run knows any driver by name.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "tosser/areas/area_record.h"

namespace qir {

struct RunContext;

// The per-message export (export_message of the export scan) that a driver's export
// operation calls for every message it hands on, before it marks the message as sent.
using ExportMessage = std::function<void(RunContext&, AreaRecord& area)>;

class BaseDriver {
public:
    virtual ~BaseDriver() = default;
    // Stores the current message into ctx.current.current_area.
    virtual void import_message(RunContext& ctx) = 0;
    // Scans one area and hands every message not yet sent to export_message.
    virtual void export_area(RunContext& ctx, AreaRecord& area,
                             const ExportMessage& export_message) = 0;
    // For the bases that keep state: open is called by the first area line of a type
    // whose base opens then (the area-type table says which); close by end_run on every
    // way out. Close must be safe to call when nothing is open, and more than once. Files a
    // driver keeps between messages are the run's (tracked by its OpenFiles): the driver
    // must not outlive the run that opened them.
    virtual void open(RunContext&) {}
    virtual void close(RunContext&) {}
    // Called once a run, before the first inbound file is tossed, while the area table may
    // be walked: a driver may begin work ahead of the messages (reading its areas' state).
    virtual void before_toss(RunContext&) {}
};

// One driver per area type code; a type without one stores and exports nothing. One
// driver object may serve several types.
class BaseDrivers {
public:
    BaseDriver* get(std::uint8_t type) const;
    // Has the first area line of this type opened its base (whether or not a driver was
    // there to open)?
    bool opened_at_first_area(std::uint8_t type) const;

private:
    friend void install_driver(RunContext&, std::uint8_t, std::shared_ptr<BaseDriver>);
    friend void open_base_at_first_area(RunContext&, std::uint8_t);
    friend void before_toss(RunContext&);
    std::array<std::shared_ptr<BaseDriver>, area_type::kCount> by_type_;
    std::array<bool, area_type::kCount> opened_{};
    bool told_before_toss_ = false;
};

// Makes `driver` the driver of `type` and registers its close with end_run, so bases are
// closed in the order their drivers were installed. A base that opens at its first area
// line is closed only when that line was read.
void install_driver(RunContext& ctx, std::uint8_t type, std::shared_ptr<BaseDriver> driver);

// The first area line of a type whose base opens then: marks the type and calls its
// driver's open; later lines of the type do nothing.
void open_base_at_first_area(RunContext& ctx, std::uint8_t type);

// Tells every driver, once each, that the first inbound file is about to be tossed
// (BaseDriver::before_toss); later calls in the run do nothing.
void before_toss(RunContext& ctx);

// Stores the message in hand in the area's base through the driver of its type (made
// current_area); a type without a base only shows that it took the message (a
// passthrough area's "----P"), and a type without a driver stores nothing.
void store_in_area(RunContext& ctx, AreaRecord& area);

}  // namespace qir
