#pragma once
// The reader of Type 3 ASCII packets: header lines, then per message its header lines
// into the current message, its kludge lines back into the text, and the body in parts,
// each part handed to the dispatcher.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ftn_address.h"
#include "tosser/import/damage_reporter.h"

namespace qir {

struct RunContext;

// An address line, name@domain#zone:net/node.point, as the reader takes it apart.
struct Type3AddressLine {
    std::string name;    // at most 35 characters; "Sysop" without an "@"
    std::string domain;  // at most 8; empty without a "#", "Anywhere" for an empty line
    ftn::FtnAddress address;
};

// `line` is the line without its CR. Names may hold "@" and "#" themselves, so the
// address follows the last "#" and the name ends at the last "@" before it. A separator
// missing from the address leaves that number and the ones after it 0.
Type3AddressLine parse_type3_address_line(std::string_view line);

// The FTS-0001 date text of a date line (without its CR): "%2.2s %-3.3s %2.2s
// %2.2s:%2.2s:%2.2s" from day, month name, year, hour, minute, second at their places.
// The first two characters (the century) are not read; a month number that names no
// month gives blanks, and the dispatcher puts the time of the run in place of the date.
std::string type3_date_text(std::string_view date_line);

// Reads the whole packet from ctx.current.inbound_file, open at offset 0, and gives
// packet_result::kRead, or packet_result::kDamaged for a file that is no Type 3 packet
// (its first line is not "3ASCII"): nothing of it is read, and the scan keeps it. Damage
// goes to `reporter`; without one, to the log.
std::uint8_t read_type3_packet(RunContext& ctx, DamageReporter& reporter);
std::uint8_t read_type3_packet(RunContext& ctx);

}  // namespace qir
