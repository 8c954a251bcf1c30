#pragma once
// One run of the router and packer over the outbound tree, in-process: the arguments
// without the program name, the clock that names packets and archives, and the streams
// for progress lines and errors. Returns the exit code: 0 after a normal run, 1 for a
// usage error, a configuration that cannot be read or is wrong, a missing outbound (or,
// in FD mode, message) directory, and a packet no route takes.
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace yarp {

int run_yarp(const std::vector<std::string>& args, const platform::Clock& clock, std::ostream& out,
             std::ostream& err);

}  // namespace yarp
