#pragma once
// Small text helpers of the export side.
#include <string>
#include <string_view>

namespace qir::export_text {

// Equal without regard to the case of ASCII letters.
bool same_ignoring_case(std::string_view a, std::string_view b);
// A text from a message, fit for one log line: control characters (a CR would start a
// line of its own) shown as '?'.
std::string printable(std::string_view s);

}  // namespace qir::export_text
