#pragma once
// SEEN-BY lines: the net/node pairs of every system an echomail message has been sent to,
// so that no link receives it twice.
#include <cstdint>
#include <string>
#include <vector>

namespace qir {

struct SeenByPair {
    std::uint16_t net = 0;
    std::uint16_t node = 0;
};

// A line is cut before a pair is added once it holds more than this many characters.
constexpr std::size_t kSeenByWrap = 65;

// Sorts the pairs by net, then node (unsigned, ascending; equal pairs keep their order
// and are not merged). A pair with net 0 ends the list: it and the pairs after it are
// dropped before sorting.
void sort_seen_by(std::vector<SeenByPair>& pairs);

// The SEEN-BY lines for pairs already in order, each ended by CR: "SEEN-BY: " and the
// first pair as net/node, then for each further pair a blank and its node alone when its
// net is the net of the pair before it, else net/node. Empty when there are no pairs.
std::string seen_by_lines(const std::vector<SeenByPair>& pairs);

}  // namespace qir
