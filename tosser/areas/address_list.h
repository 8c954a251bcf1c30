#pragma once
// Address lists as the configuration and the area manager's response files write them:
// our own addresses, an area's links, a translation record's addresses.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ftn_address.h"
#include "tosser/areas/area_record.h"
#include "tosser/core/token_reader.h"

namespace qir {

struct RunContext;

// The link type that an address's first character names (s, +, *, #, i); *is_prefix is
// false, and Type 2.2 given, for any other character.
std::uint8_t prefix_link_type(char c, bool& is_prefix);

// One address as the syntax gives it: [prefix]zone:net/node.point@domain[!password].
struct ParsedAddress {
    ftn::FtnAddress address;
    std::uint8_t link_type = link_type::kType22;
    std::string domain;
    std::string password;
};

// Parses one address word; false when it is not in the one accepted form (a separator
// missing, a number that is not a decimal 16-bit number). In link-list form domain and
// password are cut to 8 characters.
bool parse_address(std::string_view word, bool link_list_form, ParsedAddress& out);

enum class AddressMode {
    own_address,  // our own addresses
    link_list,    // an area's links
    packets_for,  // systems whose packets are tossed here besides ours
};

// Parses a blank-separated address list. A '-' where an address would begin continues
// the list with the whole next line of `reader`. Own-address mode appends to the own
// addresses; link-list mode appends to *links through the shared link table; packets-for
// mode to the settings' accept_packets_for. A word that
// is not an address is named in the log and on the screen and skipped.
void parse_addresses(RunContext& ctx, TokenReader& reader, std::string_view text,
                     AddressMode mode, LinkList* links = nullptr);

}  // namespace qir
