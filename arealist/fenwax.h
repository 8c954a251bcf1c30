#pragma once
// The area-list converter's run: morvalis.txt in, vozar.cfg out, both in the current
// directory.
#include <cstdio>
#include <string>
#include <vector>

namespace arealist {

constexpr int kUsageExit = 1;
constexpr int kCannotWriteExit = 2;

struct Console {
    std::FILE* out;     // the screen
    std::FILE* err;     // explanations for the operator
    bool bell = false;  // sound the bell at the end (only on a terminal)
    // Nobody watches (cron): nothing is said on success.
    bool quiet = false;
};

// One run with the arguments after the program name. Returns the exit code: 0 (also when
// there is no morvalis.txt), 1 after the usage text, 2 when vozar.cfg cannot be written.
int run_fenwax(const std::vector<std::string>& args, const Console& console);

}  // namespace arealist
