#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arealist/fenwax.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return arealist::run_fenwax(args, {stdout, stderr, ::isatty(STDOUT_FILENO) == 1});
}
