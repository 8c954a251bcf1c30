#pragma once
// The export side of the Squish driver: the index is walked from the base's high-water
// mark up to its highest message, every message not marked scanned is handed to the
// per-message export and then marked scanned, and the mark follows.
#include <string>
#include <string_view>

#include "tosser/areas/base_driver.h"

namespace qir {

// Ends the "Scanning" line with the base's highest message number + 1 (0 for a base that
// is missing or has no readable header), then exports. A message whose index record or
// frame lies outside the file, or whose lengths do not fit its frame, is logged and
// passed by; a text longer than the message buffer is cut to it (with a log line). A
// base held by another program is tried shareretries times.
void export_squish_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message);

// A frame's control information ("\x01MSGID: ...\x01PID: ...", up to its NUL) as kludge
// lines of a text, each ended by CR.
std::string squish_control_lines(std::string_view control);

}  // namespace qir
