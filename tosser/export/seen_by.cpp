#include "tosser/export/seen_by.h"

#include <utility>

#include "tosser/core/text_format.h"

namespace qir {

namespace {

bool comes_after(const SeenByPair& a, const SeenByPair& b) {
    return a.net != b.net ? a.net > b.net : a.node > b.node;
}

}  // namespace

void sort_seen_by(std::vector<SeenByPair>& pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].net == 0) {
            pairs.resize(i);
            break;
        }
    }
    // An exchange sort of neighbours: stable, and the lists hold one entry per link.
    for (std::size_t end = pairs.size(); end > 1; --end) {
        bool swapped = false;
        for (std::size_t i = 1; i < end; ++i) {
            if (comes_after(pairs[i - 1], pairs[i])) {
                std::swap(pairs[i - 1], pairs[i]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

std::string seen_by_lines(const std::vector<SeenByPair>& pairs) {
    std::string out;
    if (pairs.empty()) return out;
    auto full = [](const SeenByPair& p) { return format_text("%u/%u", unsigned(p.net), unsigned(p.node)); };
    std::string line = "SEEN-BY: " + full(pairs[0]);
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (line.size() > kSeenByWrap) {
            out += line;
            out += '\r';
            line = "SEEN-BY: " + full(pairs[i]);
            continue;
        }
        line += ' ';
        line += pairs[i].net == pairs[i - 1].net ? format_text("%u", unsigned(pairs[i].node))
                                                 : full(pairs[i]);
    }
    out += line;
    out += '\r';
    return out;
}

}  // namespace qir
