#pragma once
// The configuration reader: one text file named on the command line, and the further
// files that `areafile` chains to, filling the settings and the tables of the run.
#include <string>
#include <string_view>

#include "tosser/areas/address_list.h"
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

// Reads the rest of an area line whose (lower-cased) type word is `type_word`.
void read_area_line(RunContext& ctx, TokenReader& reader, std::string_view type_word);

// Is this (lower-cased) first word the type word of an area line?
bool is_area_type_word(std::string_view word);

}  // namespace qir
