#pragma once
// Extended memory, carried over as an in-process block store with the five operations of
// an XMS driver. Its capacity comes from QIR_XMS_KB (kilobytes), so running out of it can
// be tested; the default is generous.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace platform {

class XmsStore {
public:
    static constexpr std::uint32_t kDefaultKb = 256 * 1024;

    // Capacity in KB; by default read from QIR_XMS_KB at construction.
    XmsStore();
    explicit XmsStore(std::uint32_t capacity_kb);

    // Initialise: false when no extended memory is available (capacity 0).
    bool initialise();
    // Free memory in KB; *error is set when the store was not initialised.
    std::uint32_t query_free_kb(bool* error) const;
    // A block of `bytes`; its handle (> 0), or -1 when it does not fit.
    int allocate(std::uint32_t bytes);

    // One end of a move: a block and an offset in it, or (handle 0) conventional memory.
    struct Location {
        int handle = 0;
        std::uint32_t offset = 0;
        void* memory = nullptr;  // used when handle == 0
    };
    // Copies `length` bytes; 0 on success, -1 on a bad handle or a range outside a block.
    int move(std::uint32_t length, Location source, Location destination);
    void free(int handle);
    // Where a place of a block is in memory, for a hint to the processor's caches only;
    // nullptr outside every block.
    const void* memory_of(Location l) const;

    static Location at(int handle, std::uint32_t offset) { return {handle, offset, nullptr}; }
    static Location memory(void* p) { return {0, 0, p}; }

private:
    std::uint64_t capacity_;
    std::uint64_t used_ = 0;
    bool initialised_ = false;
    int next_handle_ = 1;
    std::map<int, std::vector<std::uint8_t>> blocks_;
};

}  // namespace platform
