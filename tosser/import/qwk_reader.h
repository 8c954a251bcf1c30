#pragma once
// The reader of QWK mail packets, unpacked into qwkdir: every message of messages.dat
// into the current message under the name that control.dat gives its conference, in
// parts of at most breaklen, each part handed to the dispatcher.
#include <cstdint>
#include <string>

#include "tosser/import/damage_reporter.h"

namespace qir {

struct RunContext;

// Reads ctx.current.inbound_file (messages.dat) from its first message, or from
// ctx.current.resume_at, to its end; control.dat is looked for beside it in qwkdir.
// Returns (see packet_result in type2_reader.h):
//   kRead     read to its end; messages whose header block is damaged were passed by
//   kDamaged  a message runs past the end of the file: what stands before it is placed,
//             the rest is kept in the file for the sysop
//   kLeft     control.dat is missing, held by another program or shorter than its head:
//             nothing is read, and the file waits for the next run
// Damage found on the way goes to `reporter`; without one, to the log.
std::uint8_t read_qwk(RunContext& ctx, DamageReporter& reporter);
std::uint8_t read_qwk(RunContext& ctx);

// Removes the blanks at the end of `s`; a text of blanks becomes empty.
void trim(std::string& s);

}  // namespace qir
