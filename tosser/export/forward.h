#pragma once
// Forwarding during import: the decisions of where an inbound message goes. The packing
// itself is the packet writer's, reached through RunContext::pack_for_link; while none is
// installed nothing is packed.
#include <cstdint>

#include "common/ftn_address.h"

namespace qir {

struct RunContext;
struct AreaRecord;

// Results of forward_netmail.
namespace netmail_route {
constexpr int kOurs = 0;    // addressed to this system: store it
constexpr int kPacked = 1;  // packed for its destination: do not store it
// For another system, but there is no packet writer to pack it with: neither store it
// nor drop it (the dispatcher files it as bad mail).
constexpr int kUndeliverable = 2;
}  // namespace netmail_route

// The origin address of the packet in hand, as the kept header of its kind gives it.
ftn::FtnAddress packet_origin_address(const RunContext& ctx);
// Is this link the packet's origin? The point is compared except for Type 2.0 packets.
bool is_packet_origin(const RunContext& ctx, const ftn::FtnAddress& link);

// Is the netmail in hand addressed to one of our own addresses?
bool netmail_is_ours(const RunContext& ctx);

// For the netmail in hand: kOurs, or (after counting it and packing it for a link made
// from its destination) kPacked, or kUndeliverable.
int forward_netmail(RunContext& ctx);

// For the echomail in hand and current_area: 0 when the packet's origin is not a link of
// the area (news and QWK areas take mail from anyone); else 1, after packing the message
// for every other link of the area.
int forward_echomail(RunContext& ctx);

}  // namespace qir
