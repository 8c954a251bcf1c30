#pragma once
// The export side's names for the core's text helpers.
#include <string>
#include <string_view>

#include "tosser/core/text_format.h"

namespace qir::export_text {

// Equal without regard to the case of ASCII letters.
inline bool same_ignoring_case(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }
// A text from a message, fit for one log line: control characters shown as '?'.
inline std::string printable(std::string_view s) { return log_safe(s); }

}  // namespace qir::export_text
