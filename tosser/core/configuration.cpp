/*
 * Defines the configuration readers as functions that do nothing: arguments stay untouched, and
 * parse_address and is_area_type_word return false for every input.
 */
#include "tosser/core/configuration.h"

namespace qir {

void read_configuration(RunContext&, const std::string&) {}
void read_configuration_from(RunContext&, TokenReader&, std::string*) {}
bool parse_address(std::string_view, bool, ParsedAddress&) { return false; }
void parse_addresses(RunContext&, TokenReader&, std::string_view, AddressMode, LinkList*) {}
void read_area_line(RunContext&, TokenReader&, std::string_view) {}
bool is_area_type_word(std::string_view) { return false; }

}  // namespace qir
