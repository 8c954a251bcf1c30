#pragma once
// The start of every run after the configuration: the run's journal is opened and held
// (waiting while another run of qir holds it), and what a run that stopped left
// unfinished is undone, before any phase touches a file.
#include <string>

#include "tosser/areas/run_context.h"

namespace qir {

// The `journal` the configuration names, else "qir.jnl" beside the configuration file. Not
// in the inbound directory: a mailer receives files there, and a journal sent by a stranger
// would be trusted to cut and delete files.
std::string journal_path(const RunContext& ctx);

// May the journal's undo change this path? Only the directories and files the
// configuration names: the inbound, outbound (with its zone and point directories),
// bad-mail and AreaFix directories, the bases' directories and paths, the dupe files.
bool inside_configured_places(RunContext& ctx, const std::string& path);

// Opens the journal and undoes an unfinished message. A journal that cannot be read, or
// names a file outside the configured places, is logged, copied aside ("qir.jnl.bad", or
// the next free ".bd0" ...) and emptied, and nothing is undone. Ends the run when
// another run still holds the journal after half an hour.
void open_journal(RunContext& ctx);

}  // namespace qir
