#include "tosser/areas/base_driver.h"

namespace qir {

void BaseDrivers::install(std::uint8_t type, std::shared_ptr<BaseDriver> driver) {
    if (type < by_type_.size()) by_type_[type] = std::move(driver);
}

BaseDriver* BaseDrivers::get(std::uint8_t type) const {
    return type < by_type_.size() ? by_type_[type].get() : nullptr;
}

}  // namespace qir
