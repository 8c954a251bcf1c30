#pragma once
// What `qir C` shows: the configuration as qir understood it, for the sysop to compare
// with what was meant before any mail is touched.
#include <string>

#include "tosser/areas/run_context.h"

namespace qir {

// The addresses, directories, log, journal, dupe files and areas (with their bases and
// links) of a configuration that was read; one item a line, LF line ends.
std::string configuration_summary(RunContext& ctx);

}  // namespace qir
