/*
 * Connects area types to the drivers that store their messages. A driver is installed for a type,
 * may be opened by that type's first area line, is told once before tossing starts, and then
 * receives the messages of its areas. The shared state is the driver table in the run context;
 * closing is left to shutdown steps registered at installation.
 */
#include "tosser/areas/base_driver.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/status_screen.h"

namespace qir {

BaseDriver* BaseDrivers::get(std::uint8_t type) const {
    return type < by_type_.size() ? by_type_[type].get() : nullptr;
}

bool BaseDrivers::opened_at_first_area(std::uint8_t type) const {
    return type < opened_.size() && opened_[type];
}

void install_driver(RunContext& ctx, std::uint8_t type, std::shared_ptr<BaseDriver> driver) {
    if (type >= ctx.drivers.by_type_.size()) return;
    ctx.drivers.by_type_[type] = driver;
    const bool only_if_opened = area_type_info(type).opens_at_first_area;
    // The opened mark is read when the step runs, because area lines can set it after
    // installation. The step shares ownership of the driver but holds ctx by reference.
    ctx.shutdown.add(ShutdownStep::close_bases, "message base " + std::to_string(type),
                     [&ctx, type, only_if_opened, driver] {
                         if (!only_if_opened || ctx.drivers.opened_at_first_area(type))
                             driver->close(ctx);
                     });
}

void open_base_at_first_area(RunContext& ctx, std::uint8_t type) {
    if (type >= ctx.drivers.opened_.size() || ctx.drivers.opened_[type]) return;
    // Marked before open is called, so the close step already counts the type as opened if open
    // ends the run.
    ctx.drivers.opened_[type] = true;
    if (BaseDriver* d = ctx.drivers.get(type)) d->open(ctx);
}

void before_toss(RunContext& ctx) {
    if (ctx.drivers.told_before_toss_) return;
    ctx.drivers.told_before_toss_ = true;
    // A hub's run holds a dupe file open for each of thousands of areas; the table of
    // handles gets its size before the drivers' helpers start.
    constexpr std::size_t kOtherFiles = 1024;
    platform::reserve_open_files(ctx.tables.dupe_areas.size() + kOtherFiles);
    std::vector<BaseDriver*> told;
    for (const auto& d : ctx.drivers.by_type_) {
        // A driver serving several types stands in several slots; comparing the object pointers
        // keeps it from being told twice.
        if (!d || std::find(told.begin(), told.end(), d.get()) != told.end()) continue;
        told.push_back(d.get());
        d->before_toss(ctx);
    }
}

void store_in_area(RunContext& ctx, AreaRecord& area) {
    const AreaTypeInfo& type = area_type_info(area.area_type);
    if (!type.needs_driver) {
        if (!type.taken_without_base.empty()) show_message_number(ctx, type.taken_without_base);
        return;
    }
    if (BaseDriver* driver = ctx.drivers.get(area.area_type)) {
        // import_message receives only ctx, so the area has to be set before the call.
        ctx.current.current_area = &area;
        driver->import_message(ctx);
    }
}

}  // namespace qir
