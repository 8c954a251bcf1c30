/*
 * Finds a packet's route by widening its address from the right, so a closer pattern wins over a
 * broader one wherever it stands in the list, and then works out the system to attach to.
 */
#include "router/route_choice.h"

namespace yarp {

const Route* choose_route(const std::vector<Route>& routes, const ftn::FtnAddress& destination) {
    ftn::FtnAddress key = destination;
    std::uint16_t* widen[] = {&key.point, &key.node, &key.net, &key.zone};
    for (int pass = 0; pass < 5; ++pass) {
        for (const Route& r : routes) {
            if (r.destination_pattern == key) return &r;
        }
        if (pass < 4) *widen[pass] = kWildcard;
    }
    return nullptr;
}

ftn::FtnAddress attach_to_address(const Route& route, const ftn::FtnAddress& destination) {
    auto pick = [](std::uint16_t pattern, std::uint16_t own) { return pattern == kWildcard ? own : pattern; };
    const ftn::FtnAddress& p = route.attach_pattern;
    return {pick(p.zone, destination.zone), pick(p.net, destination.net), pick(p.node, destination.node),
            pick(p.point, destination.point)};
}

}  // namespace yarp
