#pragma once
// The writer of Type 3 ASCII packets (.3ut): the header lines of a new packet and one
// message after another, plugged into the packet writer as the kind writer of Type 3 links.
#include <string>
#include <string_view>

#include "tosser/export/packet_writer.h"

namespace qir {

// The date line (without its CR) of an FTS-0001 date text: century, year, month number,
// day, hour, minute, second, two digits each. The century follows the two-digit year as
// the rest of the suite reads it (80-99: 19, 00-79: 20), so a message of 2026 leaves as
// 2026, not 1926; the reader takes only the last two digits of the year back.
std::string type3_date_line(std::string_view date_text);

// Writes the header lines and the packet's closing NUL into the new, empty packet that
// `packets` has just opened for its current link: our address and the link's, each with
// its domain, the product, and the link's password when it counts.
void write_type3_header(RunContext& ctx, PacketWriter& packets);

// Appends the message in hand to the open packet, over its closing NUL: the header lines
// (origin, destination, subject, date, area, MSGID, REPLY, the other kludges and PRIV),
// the body without its kludge lines, its NUL and the packet's NUL again. `area` is not
// needed: a Type 3 message carries no SEEN-BY lines of ours.
void write_type3_message(RunContext& ctx, PacketWriter& packets, const AreaRecord* area);

// The two operations above as the kind writer of Type 3 links.
KindWriter type3_writer();

}  // namespace qir
