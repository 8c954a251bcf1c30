/*
 * Runs run_tavishen once and exits with its result.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "unpacker/tavishen.h"

int main(int argc, char** argv) {
    // With argc 1 the list is empty.
    std::vector<std::string> args(argv + 1, argv + argc);
    return unpacker::run_tavishen(args, {stdout, stderr, !platform::stdout_is_tty()});
}
