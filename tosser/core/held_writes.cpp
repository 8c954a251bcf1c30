#include "tosser/core/held_writes.h"

#include "tosser/core/core_context.h"

namespace qir {

void HeldWrites::add(std::string name, Write write) {
    for (auto& [n, w] : writes_) {
        if (n == name) {
            w = std::move(write);
            return;
        }
    }
    writes_.emplace_back(std::move(name), std::move(write));
}

void HeldWrites::write_all() const {
    for (const auto& entry : writes_)
        if (entry.second) entry.second();
}

void commit_message(CoreContext& ctx, std::uint32_t next_offset) {
    // The journal's commit writes what is held first.
    ctx.journal.commit(ctx, next_offset);
}

}  // namespace qir
