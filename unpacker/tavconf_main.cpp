/*
 * Runs the configurator on the process's arguments and standard streams, quiet unless standard
 * output is a terminal.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "unpacker/tavconf.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return unpacker::run_tavconf(args, {stdout, stderr, !platform::stdout_is_tty()});
}
