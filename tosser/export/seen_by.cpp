/*
 * Orders the net/node pairs of a message and turns them into text; sorting first brings equal nets
 * together, which lets the formatter leave out repeated nets.
 */
#include "tosser/export/seen_by.h"

#include <algorithm>

#include "tosser/core/text_format.h"

namespace qir {

namespace {

bool comes_before(const SeenByPair& a, const SeenByPair& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
}

}  // namespace

void sort_seen_by(std::vector<SeenByPair>& pairs) {
    const auto end_mark =
        std::find_if(pairs.begin(), pairs.end(), [](const SeenByPair& p) { return p.net == 0; });
    pairs.erase(end_mark, pairs.end());
    // Sorted for every packed copy, so for each link of a large area: not quadratic.
    std::stable_sort(pairs.begin(), pairs.end(), comes_before);
}

std::string seen_by_lines(const std::vector<SeenByPair>& pairs) {
    std::string out;
    if (pairs.empty()) return out;
    auto full = [](const SeenByPair& p) { return format_text("%u/%u", unsigned(p.net), unsigned(p.node)); };
    std::string line = "SEEN-BY: " + full(pairs[0]);
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        // Tested before the pair is added, so a line of 65 characters can still grow by a blank
        // and "65535/65535", to 77.
        if (line.size() > kSeenByWrap) {
            out += line;
            out += '\r';
            // A new line restates the net even when it is unchanged, so each line can be read
            // alone.
            line = "SEEN-BY: " + full(pairs[i]);
            continue;
        }
        line += ' ';
        // 5020/1, 5020/5 and 5030/7 give "5020/1 5 5030/7".
        line += pairs[i].net == pairs[i - 1].net ? format_text("%u", unsigned(pairs[i].node))
                                                 : full(pairs[i]);
    }
    out += line;
    out += '\r';
    return out;
}

}  // namespace qir
