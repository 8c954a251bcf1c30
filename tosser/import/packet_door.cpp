#include "tosser/import/packet_door.h"

#include "tosser/areas/run_context.h"
#include "tosser/core/text_format.h"
#include "tosser/export/packet_writer.h"

namespace qir {

namespace {

bool same_system(const ftn::FtnAddress& ours, const ftn::FtnAddress& to) {
    return (to.zone == 0 || to.zone == ours.zone) && to.net == ours.net && to.node == ours.node &&
           to.point == ours.point;
}

}  // namespace

DoorVerdict check_packet_door(const RunContext& ctx, const ftn::FtnAddress& origin,
                              const ftn::FtnAddress& destination, std::string_view password) {
    bool for_us = false;
    for (const OwnAddress& own : ctx.tables.own_addresses) for_us = for_us || same_system(own.address, destination);
    for (const ftn::FtnAddress& a : ctx.settings.accept_packets_for) for_us = for_us || same_system(a, destination);
    if (!for_us) return DoorVerdict::not_for_us;

    // A link may stand in several records (one per area line that names it); a packet
    // with the password of any of them is its own.
    bool expects = false;
    for (const LinkRecord& link : ctx.tables.links) {
        if (link.address != origin || !is_passworded(link.password)) continue;
        if (equal_ignoring_case(link.password, password)) return DoorVerdict::open;
        expects = true;
    }
    return expects ? DoorVerdict::wrong_password : DoorVerdict::open;
}

}  // namespace qir
