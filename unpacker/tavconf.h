#pragma once
// The unpacker's configurator: turns the five-line blocks of a text file into the records
// of TAVISHEN.BIN.
#include <string>
#include <vector>

#include "unpacker/runtime_error_report.h"

namespace unpacker {

constexpr const char* kDefaultArchiverText = "TAVISHEN.Cfg";
// Created in the current directory; an existing one, in any letter case, is replaced.
constexpr const char* kArchiverTableFile = "tavishen.bin";

// One run with the arguments after the program name. Returns the exit code: 0, or the
// number of the run-time error that ended it (2 no text file, 106 a word that is not a
// number, 201 a number out of range). Records written before an error stay written.
int run_tavconf(const std::vector<std::string>& args, const Console& console);

}  // namespace unpacker
