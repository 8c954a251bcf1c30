#include "common/ftn_address.h"

#include <charconv>

#include <cstdio>

namespace ftn {

std::string format_address(const FtnAddress& a) {
    // Written for every message the status screen shows: no printf.
    std::string out;
    out.reserve(24);
    auto put = [&out](std::uint16_t v, char after) {
        char buf[8];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        if (after) out += after;
    };
    put(a.zone, ':');
    put(a.net, '/');
    put(a.node, '.');
    put(a.point, 0);
    return out;
}

}  // namespace ftn
