#pragma once
// The export side of a run: every area's base is scanned by its driver, which hands each
// message not yet sent to export_message; that packs the message for the area's links.
#include "tosser/areas/area_record.h"

namespace qir {

struct RunContext;

// Runs one export over every area in table order: resets total_msgs, shows and (for
// areas with the log flag) logs each area scanned, calls the export operation of the
// area's type (a type without a driver exports nothing) and logs "Exported %u msgs from
// %s" for every area that sent something.
void export_scan(RunContext& ctx);

// Packs the message in hand, as a driver's export filled it, for every link of `area`:
// strips 0x8D and LF unless no_strip_junk, records it in the area's dupe file, repairs a
// malformed date, and writes it through the writer of each link's type. Netmail areas
// ("*NETMAIL*") address each copy to the message's own destination; echomail areas to the
// link (a private message keeps its own destination with pvtechoasnet). An area without
// links packs nothing and counts nothing. What it changes in the record (text, destination,
// date, area_tag) stays changed. The caller marks the message as sent afterwards.
void export_message(RunContext& ctx, AreaRecord& area);

}  // namespace qir
