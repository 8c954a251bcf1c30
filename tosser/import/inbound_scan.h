#pragma once
// The import phase: every inbound packet handed to its reader, then deleted, or renamed
// ".gkt" when it is damaged; at the end one log line per area that received mail.
namespace qir {

struct RunContext;

void inbound_scan(RunContext& ctx);

}  // namespace qir
