#pragma once
// The context of one run: the core services plus the tables, the message in hand and
// the base drivers. Every phase takes it by reference; a test builds a fresh one.
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "tosser/areas/base_driver.h"
#include "tosser/areas/current_message.h"
#include "tosser/areas/dupe.h"
#include "tosser/areas/tables.h"
#include "tosser/core/core_context.h"

namespace qir {

struct RunContext : CoreContext {
    RunContext(platform::TextScreen& screen, const platform::Clock& clock,
               platform::FileSystem& fs = platform::posix_file_system());

    Tables tables;
    BaseDrivers drivers;
    CurrentMessage current;
    OpenDupeFiles open_dupe;  // the dupe files held open between messages
    // Where the search for a free bad-mail name starts; counts up across the run.
    std::uint32_t bad_mail_number = 0;
    // The packet writer's entry for forwarding: writes the current message into the
    // packet for one link. Empty until the packet writer is installed.
    std::function<void(RunContext&, const LinkRecord&)> pack_for_link;
    // The destinations of netmail that no link could take, each logged once per run.
    std::set<std::string> netmail_without_link;
    // The directory of the dupe files that the configuration's last dupe line found there:
    // a hub's thousands of dupe lines name one, looked at once.
    std::string dupe_directory_found;
};

// The iteration over the areas (see AreaTable).
AreaRecord* first_area(RunContext& ctx);
AreaRecord* next_area(RunContext& ctx);
// The iteration over the areas whose tag is `tag` (see AreaTable).
AreaRecord* first_area_tagged(RunContext& ctx, std::string_view tag);
AreaRecord* next_area_tagged(RunContext& ctx, std::string_view tag);
// The area whose tag is current.area_tag, by binary search (see AreaTable).
AreaRecord* find_area_fast(RunContext& ctx);

const OwnAddress* choose_own_address(const RunContext& ctx, const ftn::FtnAddress& target,
                                     std::string_view target_domain = {});

// The four-byte flag set of the run: the settings' flags, and the bits that the first
// area line of some base types sets.
std::array<std::uint8_t, 4> flag_bits(const RunContext& ctx);

// show_message_fields for the current message and its area.
void show_message_fields(RunContext& ctx);

}  // namespace qir
