#pragma once
// The run-time error report with which the unpacker and the configurator end on a failed
// file operation or an unreadable number: "Runtime error " and the number, which is also
// the exit code.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/shared_file.h"

namespace unpacker {

struct Console {
    std::FILE* out;  // the program's own output
    std::FILE* err;  // explanations for the operator
    // Nobody watches (cron): nothing is said on success, and what goes wrong goes to err.
    bool quiet = false;
};

// Where a line that reports a failure goes: the program's own output while someone
// watches it, else the error stream.
inline std::FILE* failure_stream(const Console& c) { return c.quiet ? c.err : c.out; }

// Writes the report to out and, when `why` is not empty, a line saying why to err.
// Returns `number`, so callers can end with it.
int report_runtime_error(const Console& console, int number, std::string_view why);

// The DOS error number of an open of `path` that failed with `error`: a missing
// directory is "path not found", a missing file "file not found".
int dos_error_of_open(platform::OpenError error, const std::string& path);

// The DOS error number for the current errno.
int dos_error_now();

}  // namespace unpacker
