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

constexpr const char* kTavconfUsageText =
    "Usage: tavconf [-v] [archiver text file]\n"
    "       tavconf --help | --version\n"
    "\n"
    "Writes tavishen.bin, tavishen's table of archivers, into the current directory from\n"
    "the text file (default TAVISHEN.Cfg there): five lines per archiver, its name, its\n"
    "pack command, its extract command with %A (archive) and %F (packet directory), the\n"
    "signature's offset and one to ten signature byte values. With -v it names each\n"
    "archiver it wrote even when standard output is not a terminal.\n"
    "\n"
    "Example:\n"
    "  cd /etc/ftn && tavconf /usr/local/share/doc/ftn-suite/sample/TAVISHEN.Cfg\n"
    "\n"
    "Exit codes: 0 done; otherwise the DOS error number, shown as \"Runtime error N\"\n"
    "(2 no text file, 106 a word that is not a number, 201 a number out of range).\n";

// One run with the arguments after the program name. Returns the exit code: 0, or the
// number of the run-time error that ended it (2 no text file, 106 a word that is not a
// number, 201 a number out of range). Records written before an error stay written.
int run_tavconf(std::vector<std::string> args, Console console);

}  // namespace unpacker
