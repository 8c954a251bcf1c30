#pragma once
// The message dispatcher: places the message in hand into every area that takes it, hands
// area-manager netmail on as a request file, and files what no area takes as bad mail.
#include <string>
#include <string_view>

namespace qir {

struct RunContext;

// Places ctx.current (one message, or one part of a long one).
void dispatch_message(RunContext& ctx);

// Texts that came from outside, as the log shows them: control characters (a CR or LF
// among them could start a line of its own) as '?'.
std::string loggable(std::string_view s);

}  // namespace qir
