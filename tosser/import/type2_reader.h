#pragma once
// The reader of Type 2 family packets (2.0, 2+, 2.2, 2.3): message by message into the
// current message, each part handed to the dispatcher.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tosser/import/damage_reporter.h"

namespace qir {

struct RunContext;
struct MessageHeader;

// Results of read_type2_packet.
namespace packet_result {
constexpr std::uint8_t kRead = 0;     // read to its terminator or to the end of the file
constexpr std::uint8_t kDamaged = 1;  // stopped at a packed message that is not one, or cut
constexpr std::uint8_t kWrongPassword = 2;  // not read: its origin's link expects another password
constexpr std::uint8_t kNotForUs = 3;       // not read: addressed to a system that is none of ours
constexpr std::uint8_t kLeft = 4;     // not read at all: left in place for a later run
}  // namespace packet_result

// Reads the whole packet from ctx.current.inbound_file, open at offset 0. Damage found
// on the way goes to `reporter`; without one, to the log.
std::uint8_t read_type2_packet(RunContext& ctx, DamageReporter& reporter);
std::uint8_t read_type2_packet(RunContext& ctx);

// The largest part the reader passes on: breaklen, or 4000 when it is 0, and never more
// than the text buffer holds. Sets *adjusted when breaklen could not be used as it is.
std::size_t effective_break_length(std::uint16_t breaklen, bool* adjusted);

// Removes every "SEEN-BY:" from the text up to and including the CR after it; with no CR
// after it the text ends there.
void remove_seen_by_lines(std::string& text);

// Takes the INTL, FMPT and TOPT kludges of a netmail text into the header's addresses.
void apply_netmail_kludges(std::string_view text, MessageHeader& h);

// The echo tag of a text that starts with "AREA:": one blank after the colon skipped,
// then up to the CR, at most 35 characters.
constexpr std::size_t kAreaTagMax = 35;

}  // namespace qir
