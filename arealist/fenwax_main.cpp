/*
 * Runs the converter on the command line's arguments, with the bell on a terminal and quiet
 * elsewhere.
 */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arealist/fenwax.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool terminal = platform::stdout_is_tty();
    return arealist::run_fenwax(args, {stdout, stderr, terminal, !terminal});
}
