#include "tosser/core/side_write.h"

namespace qir {

const SideWrite* make_side_writes(const std::vector<SideWrite>& writes) {
    for (const SideWrite& w : writes) {
        std::size_t done = 0;
        while (done < w.bytes.size()) {
            const long long n = w.handle->write_at(w.bytes.data() + done, w.bytes.size() - done,
                                                   w.offset + std::int64_t(done));
            if (n <= 0) return &w;
            done += std::size_t(n);
        }
    }
    return nullptr;
}

}  // namespace qir
