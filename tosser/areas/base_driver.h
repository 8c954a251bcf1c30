#pragma once
// The seam between the phases and the message base drivers: one driver per area type,
// reached through the run context's table, so neither the dispatcher, the export scan,
// the configuration reader nor end_run knows any driver by name.
#include <array>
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
    // For the bases that keep state: open is called by the first area line of the type
    // (Hudson, GoldBase, EzyCom); close by end_run on every way out. Close must be safe
    // to call when nothing is open, and more than once.
    virtual void open(RunContext&) {}
    virtual void close(RunContext&) {}
};

// One driver per area type code; a type without one stores and exports nothing. One
// driver object may serve several types.
class BaseDrivers {
public:
    void install(std::uint8_t type, std::shared_ptr<BaseDriver> driver);
    BaseDriver* get(std::uint8_t type) const;

private:
    std::array<std::shared_ptr<BaseDriver>, area_type::kCount> by_type_;
};

// Stores the message in hand in the area's base through the driver of its type (made
// current_area); a passthrough area only shows that it took it, and a type without a
// driver stores nothing.
void store_in_area(RunContext& ctx, AreaRecord& area);

}  // namespace qir
