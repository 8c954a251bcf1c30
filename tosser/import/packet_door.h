#pragma once
// What a packet from outside must show before it is tossed here: the packet password its
// origin's link expects, and one of our own addresses (or an address the configuration
// accepts packets for) as its destination.
#include <string_view>

#include "common/ftn_address.h"

namespace qir {

struct RunContext;

enum class DoorVerdict {
    open,            // toss it
    wrong_password,  // from a link that has a packet password, with another one
    not_for_us,      // addressed to a system that is none of ours
};

// `password` is the packet's, as its header holds it (up to its first NUL). A link
// without a password (none, empty or starting with a blank) takes any packet; a system
// that is no link is let in, its echomail going to bad mail as before. Passwords are
// compared as the configuration compares them, without regard to case. A destination of
// zone 0 (as old software writes) matches our addresses of any zone.
DoorVerdict check_packet_door(const RunContext& ctx, const ftn::FtnAddress& origin,
                              const ftn::FtnAddress& destination, std::string_view password);

}  // namespace qir
