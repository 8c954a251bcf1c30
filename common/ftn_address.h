#pragma once
// An FTN address: zone, net, node and point, written "%u:%u/%u.%u".
#include <cstdint>
#include <string>

namespace ftn {

struct FtnAddress {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

// "%u:%u/%u.%u"
std::string format_address(const FtnAddress& a);

}  // namespace ftn
