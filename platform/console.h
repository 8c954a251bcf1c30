#pragma once
// What every program of the suite does with its console before its own work: --help and
// --version, and whether anyone is watching standard output.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when someone watches standard output: it is a terminal. From cron (no terminal)
// the programs say nothing on success.
bool stdout_is_tty();

// True when standard output is a terminal that takes escape sequences: TERM set and not
// "dumb". Only then is a status screen drawn.
bool stdout_is_terminal();

enum class ConsoleRequest { none, help, version };

// --help (or -h) and --version among the arguments; either one is answered before
// anything else, whatever else stands on the command line.
ConsoleRequest console_request(const std::vector<std::string>& args);

// Takes a leading -v or --verbose off the arguments; true when there was one.
bool take_verbose_flag(std::vector<std::string>& args);

}  // namespace platform
