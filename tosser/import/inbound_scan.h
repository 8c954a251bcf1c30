#pragma once
// The import phase: every inbound file handed to the reader of its kind (Type 2 and Type 3
// packets, news batches, the QWK message file; a new reader is one line of the scan's
// table), then deleted, or renamed ".gkt" when it is damaged; at the end one log line per
// area that received mail.
namespace qir {

struct RunContext;

void inbound_scan(RunContext& ctx);

}  // namespace qir
