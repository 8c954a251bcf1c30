#pragma once
// The message dispatcher: places the message in hand into every area that takes it, hands
// area-manager netmail on as a request file, and files what no area takes as bad mail.
namespace qir {

struct RunContext;

// Places ctx.current (one message, or one part of a long one).
void dispatch_message(RunContext& ctx);

}  // namespace qir
