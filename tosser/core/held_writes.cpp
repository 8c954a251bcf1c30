/*
 * Keeps one entry per name, in first-added order, holding either a plain write or in-flight work.
 * Running an entry does not remove it, so its callbacks must bear being called again at the next
 * commit.
 */
#include "tosser/core/held_writes.h"

#include "tosser/core/core_context.h"

namespace qir {

HeldWrites::Entry& HeldWrites::entry(std::string name) {
    for (Entry& e : writes_)
        if (e.name == name) return e;
    // The reference returned holds until the next new name, as growth may move the entries.
    return writes_.emplace_back(Entry{std::move(name), nullptr, {}});
}

void HeldWrites::add(std::string name, Write write) {
    Entry& e = entry(std::move(name));
    e.write = std::move(write);
    e.in_flight = {};
}

void HeldWrites::add_in_flight(std::string name, InFlight work) {
    Entry& e = entry(std::move(name));
    e.write = nullptr;
    e.in_flight = std::move(work);
}

void HeldWrites::write_all() const {
    for (const Entry& e : writes_) {
        if (e.write) e.write();
        if (e.in_flight.finish) e.in_flight.finish();
    }
}

bool HeldWrites::write_all_at_hand() const {
    bool busy = false;
    for (const Entry& e : writes_) {
        if (e.write) e.write();
        if (!e.in_flight.finish) continue;
        // Work that gives no busy callback counts as done and is finished here.
        if (e.in_flight.busy && e.in_flight.busy())
            busy = true;
        else
            e.in_flight.finish();
    }
    return busy;
}

bool HeldWrites::finish_in_flight() const {
    bool all = true;
    // Goes on after a false, so that later entries are still waited for.
    for (const Entry& e : writes_)
        if (e.in_flight.finish && !e.in_flight.finish()) all = false;
    return all;
}

void HeldWrites::release() const {
    for (const Entry& e : writes_)
        if (e.in_flight.release) e.in_flight.release();
}

void commit_message(CoreContext& ctx, std::uint32_t next_offset) {
    // The journal's commit writes what is held first.
    ctx.journal.commit(ctx, next_offset);
}

}  // namespace qir
