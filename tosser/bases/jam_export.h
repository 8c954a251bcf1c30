#pragma once
// The export side of the JAM driver: every index entry is walked in order and every
// message that has neither Sent nor Deleted is handed to the per-message export, then
// marked Sent (and Deleted when it was to be killed when sent). A message written on the
// board between two imports is therefore sent however many imported ones come after it.
#include "tosser/areas/base_driver.h"

namespace qir {

// Ends the "Scanning" line with the base's count of active messages (0 for a base that is
// missing or has no readable header block), then exports. A placeholder entry is passed
// by; an entry, header, subfield or text that lies outside its file is logged and passed
// by; a text longer than the message buffer is cut to it (with a log line). A base held by
// another program is tried shareretries times.
void export_jam_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message);

}  // namespace qir
