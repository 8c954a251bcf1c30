#pragma once
// Choosing the route of a packet and the system it is attached to.
#include <vector>

#include "common/ftn_address.h"
#include "router/router_config.h"

namespace yarp {

// Up to five passes over the routes (default first, then file order): a route is taken
// when its destination pattern equals the key in all four parts, a wildcard equal only to
// a wildcard. After each pass the key's point, then node, net and zone become wildcards.
// So only patterns whose wildcards are the rightmost parts ever match. Returns the route,
// or nothing after the fifth pass (possible only without any route). The pointer is into
// `routes`.
const Route* choose_route(const std::vector<Route>& routes, const ftn::FtnAddress& destination);

// The route's attach-to pattern with each wildcard part taken from the destination.
ftn::FtnAddress attach_to_address(const Route& route, const ftn::FtnAddress& destination);

}  // namespace yarp
