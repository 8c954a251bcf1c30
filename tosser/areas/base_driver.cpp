#include "tosser/areas/base_driver.h"

#include "tosser/areas/run_context.h"
#include "tosser/core/status_screen.h"

namespace qir {

void BaseDrivers::install(std::uint8_t type, std::shared_ptr<BaseDriver> driver) {
    if (type < by_type_.size()) by_type_[type] = std::move(driver);
}

BaseDriver* BaseDrivers::get(std::uint8_t type) const {
    return type < by_type_.size() ? by_type_[type].get() : nullptr;
}

void store_in_area(RunContext& ctx, AreaRecord& area) {
    if (area.area_type == area_type::kPassthrough) {
        show_message_number(ctx, "----P");
        return;
    }
    if (BaseDriver* driver = ctx.drivers.get(area.area_type)) {
        ctx.current.current_area = &area;
        driver->import_message(ctx);
    }
}

}  // namespace qir
