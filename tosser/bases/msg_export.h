#pragma once
// The export side of the stored-message (*.MSG) driver: every file of an area's directory
// without the Sent bit is read into the message in hand, handed to the per-message export
// and then marked Sent in its own header.
#include <cstdint>
#include <string_view>

#include "tosser/areas/base_driver.h"

namespace qir {

struct MessageHeader;

// Ends the "Scanning" line with the area's highest message number, then exports the
// unsent files in directory order. A file whose header is not a whole 190 bytes is
// skipped unchanged (with a log line); a text longer than the message buffer is cut to
// it (with a log line). The header is written back with only its Sent bit changed.
void export_msg_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message);

// The addressing kludges of a stored text: INTL sets both zones, nets and nodes (and
// clears both points); TOPT and FMPT then set the points. Each is searched for anywhere in
// the text, first occurrence; the numbers are read within the kludge's own line. An INTL
// line that lacks one of its numbers or separators changes nothing and gives false; true
// otherwise.
bool apply_address_kludges(std::string_view text, MessageHeader& h);

}  // namespace qir
