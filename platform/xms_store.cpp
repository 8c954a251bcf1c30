/*
 * Hands out numbered, zero-filled byte blocks and charges them against a fixed capacity.
 * initialise() must succeed before allocate() gives anything; move() and memory_of() then find
 * blocks by handle. A block is not resized once made, so addresses into it hold until free().
 */
#include "platform/xms_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// QIR_XMS_KB as a count of kilobytes; anything but plain digits leaves the default, so a
// typing error does not take the extended memory away.
std::uint32_t capacity_from_environment() {
    const char* e = std::getenv("QIR_XMS_KB");
    if (!e || !*e) return XmsStore::kDefaultKb;
    std::uint64_t kb = 0;
    for (const char* p = e; *p; ++p) {
        if (*p < '0' || *p > '9') return XmsStore::kDefaultKb;
        // Capping at each digit keeps the product within 64 bits however long the text is, and
        // makes the final narrowing lossless: 99999999999 gives 4294967295.
        kb = std::min<std::uint64_t>(kb * 10 + std::uint64_t(*p - '0'), 0xFFFFFFFFu);
    }
    return std::uint32_t(kb);
}

}  // namespace

XmsStore::XmsStore() : capacity_(std::uint64_t(capacity_from_environment()) * 1024) {}

XmsStore::XmsStore(std::uint32_t capacity_kb) : capacity_(std::uint64_t(capacity_kb) * 1024) {}

bool XmsStore::initialise() {
    initialised_ = capacity_ > 0;
    return initialised_;
}

std::uint32_t XmsStore::query_free_kb(bool* error) const {
    if (error) *error = !initialised_;
    if (!initialised_) return 0;
    return std::uint32_t((capacity_ - used_) / 1024);
}

int XmsStore::allocate(std::uint32_t bytes) {
    if (!initialised_ || used_ + bytes > capacity_) return -1;
    // Numbers are not reused after free(), so an old handle finds nothing; counting starts at 1
    // because 0 means conventional memory.
    int h = next_handle_++;
    blocks_[h].assign(bytes, 0);
    used_ += bytes;
    return h;
}

int XmsStore::move(std::uint32_t length, Location src, Location dst) {
    auto resolve = [&](Location l) -> std::uint8_t* {
        if (l.handle == 0) return static_cast<std::uint8_t*>(l.memory);
        auto it = blocks_.find(l.handle);
        if (it == blocks_.end()) return nullptr;
        // The sum is taken in 64 bits so that it cannot wrap. In a block of 100 bytes, offset 60
        // with length 40 passes and offset 61 fails.
        if (std::uint64_t(l.offset) + length > it->second.size()) return nullptr;
        return it->second.data() + l.offset;
    };
    std::uint8_t* s = resolve(src);
    std::uint8_t* d = resolve(dst);
    if (!s || !d) return -1;
    std::memmove(d, s, length);
    return 0;
}

const void* XmsStore::memory_of(Location l) const {
    const auto it = blocks_.find(l.handle);
    if (it == blocks_.end() || l.offset >= it->second.size()) return nullptr;
    return it->second.data() + l.offset;
}

void XmsStore::free(int handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return;
    // The size has to be read before erase() destroys the block.
    used_ -= it->second.size();
    blocks_.erase(it);
}

}  // namespace platform
