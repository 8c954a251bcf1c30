/*
 * Makes positioned writes in list order; after a short one, the rest are not attempted.
 */
#include "tosser/core/side_write.h"

namespace qir {

const SideWrite* make_side_writes(const std::vector<SideWrite>& writes) {
    for (const SideWrite& w : writes)
        if (w.handle->write_whole_at(w.bytes.data(), w.bytes.size(), w.offset) != w.bytes.size()) return &w;
    return nullptr;
}

}  // namespace qir
