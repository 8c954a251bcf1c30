#pragma once
// The tables that the configuration builds and every phase consults: areas, the shared
// link records, our own addresses, the dupe areas, the translation records and the
// area-manager names, each in configuration order.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tosser/areas/area_record.h"
#include "tosser/areas/area_table.h"

namespace qir {

struct Tables {
    TagNumbers tag_numbers;  // shared by the lookups by tag; before the tables that use it
    AreaTable areas{tag_numbers};
    std::deque<LinkRecord> links;  // the shared link table; records never move
    std::vector<OwnAddress> own_addresses;
    std::vector<DupeArea> dupe_areas;
    std::vector<TranslationRecord> translations;
    std::vector<std::string> area_manager_names{"Areafix", "Areamgr"};
};

// The shared record equal to `link` (address, link type, and domain and password without
// regard to case, an empty one equal only to an empty one), appended when there is none.
const LinkRecord* find_or_add_link(Tables& t, const LinkRecord& link);

// Our address towards `target`: the first own address with the best agreement (same node
// beats same net beats same zone beats same domain; points are not compared; an own
// address whose domain differs from the target's is passed over). The first own address
// when nothing agrees; nullptr when there are none.
const OwnAddress* choose_own_address(const Tables& t, const ftn::FtnAddress& target,
                                     std::string_view target_domain = {});

}  // namespace qir
