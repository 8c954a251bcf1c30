#pragma once
// The archive unpacker: finds the mail archives the mailer received, tells each one's
// compressor by its signature and runs that compressor's extract command so the packets
// land in the packet directory.
#include <string>
#include <vector>

#include "unpacker/runtime_error_report.h"

namespace unpacker {

constexpr int kMisconfiguredArchiver = 10;

// One run with the arguments after the program name. Returns the exit code: 0, 10 for an
// extract command without %A or %F, or the DOS error number of a failed file operation.
int run_tavishen(const std::vector<std::string>& args, const Console& console);

}  // namespace unpacker
