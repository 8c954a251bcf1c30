#pragma once
// Bad mail: the message in hand written into a file of its own in the bad-mail directory,
// "%08lx.<ext>", as a one-message packet of the kind it came in (Type 2 family, or Type 3)
// that can be tossed again under that kind's extension.
#include <string_view>

namespace qir {

struct RunContext;

// Writes the inbound packet's header in the variant of packet_kind, the packed message as
// it stood in the packet (or, for a message that came as no packed message, one made from
// the record), and the terminator; for a Type 3 packet its header lines, the message as it
// stood and the closing NUL. The number in the name counts up across the
// run. Counts the copy in bad_msgs and logs "%s to %s" (reason, file name). A file that
// cannot be created is skipped, its log line already written.
void write_bad_mail(RunContext& ctx, std::string_view extension, std::string_view reason);

}  // namespace qir
