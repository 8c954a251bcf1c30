#pragma once
// One run of the router and packer over the outbound tree, in-process: the arguments
// without the program name, the clock that names packets and archives, and the streams
// for progress lines and errors. Returns the exit code: 0 after a normal run (also for
// --help and --version), 1 for a usage error, a configuration that cannot be read or is
// wrong, a missing outbound (or, in FD mode, message) directory or log directory, and a
// packet no route takes; 2 when a packet could not be packed (its archiver failed or
// was not found), which then waits for the next run. Banner and progress lines are
// written only with `show_progress` (a terminal) or -v.
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace yarp {

int run_yarp(std::vector<std::string> args, const platform::Clock& clock, std::ostream& out,
             std::ostream& err, bool show_progress = true);

constexpr int kExitPackingFailed = 2;

constexpr const char* kUsageText =
    "Usage: yarp [-v] <configuration file>\n"
    "       yarp --help | --version\n"
    "\n"
    "Routes every packet that qir left in the outbound tree, packs each alone into a new\n"
    "archive with the configured compressor and lists the archive in the flow file of\n"
    "the system it goes to (binkd's outbound), or writes a file-attach message (FD).\n"
    "Archives the mailer has sent and truncated to 0 bytes are removed first.\n"
    "\n"
    "  -v, --verbose  print the banner and progress even when standard output is not\n"
    "                 a terminal\n"
    "\n"
    "Relative names in the configuration file are taken from that file's directory.\n"
    "\n"
    "Example:\n"
    "  yarp /etc/ftn/yarp.cfg\n"
    "\n"
    "Exit codes: 0 done; 1 usage or a mistake in the configuration (nothing is done);\n"
    "2 a packet could not be packed (it waits for the next run; the log says why).\n";

}  // namespace yarp
