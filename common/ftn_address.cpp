#include "common/ftn_address.h"

#include <cstdio>

namespace ftn {

std::string format_address(const FtnAddress& a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", unsigned(a.zone), unsigned(a.net),
                  unsigned(a.node), unsigned(a.point));
    return buf;
}

}  // namespace ftn
