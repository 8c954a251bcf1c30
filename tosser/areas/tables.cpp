/*
 * Searches the configured tables where a plain lookup is not enough: one function shares equal
 * link records, the other scores our addresses against a target. Both walk in configuration order,
 * and the earlier entry wins among equals.
 */
#include "tosser/areas/tables.h"

#include "tosser/core/text_format.h"

namespace qir {

const LinkRecord* find_or_add_link(Tables& t, const LinkRecord& link) {
    for (const LinkRecord& r : t.links) {
        if (r.address == link.address && r.link_type == link.link_type &&
            equal_ignoring_case(r.domain, link.domain) &&
            equal_ignoring_case(r.password, link.password))
            return &r;
    }
    // Appending to a deque leaves pointers to its elements valid, so records handed out earlier
    // stay usable.
    t.links.push_back(link);
    return &t.links.back();
}

const OwnAddress* choose_own_address(const Tables& t, const ftn::FtnAddress& target,
                                     std::string_view target_domain) {
    if (t.own_addresses.empty()) return nullptr;
    const OwnAddress* best = &t.own_addresses.front();
    int score = 0;
    auto take = [&](const OwnAddress& a, int s) {
        // Strictly better only, so the first of equal scores stands.
        if (score < s) {
            best = &a;
            score = s;
        }
    };
    for (const OwnAddress& own : t.own_addresses) {
        if (!target_domain.empty() && !own.domain.empty()) {
            // Eight characters decide: "examplenet" and "examplenode" agree. An empty domain on
            // either side neither rejects nor scores.
            if (!equal_ignoring_case(target_domain.substr(0, 8),
                                    std::string_view(own.domain).substr(0, 8)))
                continue;
            take(own, 1);
        }
        // Each level counts only under the one above: for target 2:280/5, own 2:280/1 scores 3 but
        // 2:5020/5 just 2.
        if (own.address.zone != target.zone) continue;
        take(own, 2);
        if (own.address.net != target.net) continue;
        take(own, 3);
        if (own.address.node != target.node) continue;
        take(own, 4);
    }
    return best;
}

}  // namespace qir
