#pragma once
// Mistakes in the configuration, each told with the file and line it stands on, so that
// no typo changes what a run does without a word.
#include <string_view>

namespace qir {

struct CoreContext;
class TokenReader;

// Notes "<file>:<line>: <text>" for the last token of `reader` (shown in the log window
// at once, logged and said on the error stream once the configuration is read).
void configuration_problem(CoreContext& ctx, const TokenReader& reader, std::string_view text);
// The same for a problem of a file that could not be read at all (no line).
void configuration_problem(CoreContext& ctx, std::string_view file, std::string_view text);

// Writes the problems noted so far to the log, now that the log file is known.
void log_configuration_problems(CoreContext& ctx);

}  // namespace qir
