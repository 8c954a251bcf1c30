#pragma once
// The configuration reader: one text file named on the command line, and the further
// files that `areafile` chains to, filling the settings and the tables of the run.
#include <string>
#include <string_view>

#include "tosser/areas/run_context.h"
#include "tosser/core/token_reader.h"

namespace qir {

// Reads the file and every areafile it chains to. A file that cannot be opened (tried
// 254 times, one second apart, unless it does not exist) shows
// "Can't open configfile \"%s\"" and throws RunEnded{1} without the shutdown steps;
// a failed allocation ends the run with "Not Enough Mem".
void read_configuration(RunContext& ctx, const std::string& file_name);

// The main loop over one open file (or text); `areafile` names are returned in *areafile.
void read_configuration_from(RunContext& ctx, TokenReader& reader, std::string* areafile);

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

enum class AddressMode { own_address, link_list };

// Parses a blank-separated address list. A '-' where an address would begin continues
// the list with the whole next line of `reader`. Own-address mode appends to the own
// addresses; link-list mode appends to *links through the shared link table. A word that
// is not an address is named in the log and on the screen and skipped.
void parse_addresses(RunContext& ctx, TokenReader& reader, std::string_view text,
                     AddressMode mode, LinkList* links = nullptr);

// Reads the rest of an area line whose (lower-cased) type word is `type_word`.
void read_area_line(RunContext& ctx, TokenReader& reader, std::string_view type_word);

// Is this (lower-cased) first word the type word of an area line?
bool is_area_type_word(std::string_view word);

}  // namespace qir
