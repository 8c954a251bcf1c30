#pragma once
// Running a command line through the command interpreter (COMSPEC, default /bin/sh, with
// -c), and the quoting that keeps outside names from changing what a command does.
#include <string>
#include <string_view>

namespace platform {

// Runs the command and waits for it. Returns its exit status (0-255), 128 + the signal
// number when it was killed, or -1 when the interpreter could not be started.
int run_command(const std::string& command_line);

// The same, with what the command writes to its standard output and error kept in
// *output (the first `limit` bytes) instead of reaching the user: an archiver's chatter
// is shown only when it failed.
int run_command_captured(const std::string& command_line, std::string* output,
                         std::size_t limit = 16384);

// The text as one shell word: 'it''s' style single quoting, so no character in it is
// special to the interpreter.
std::string shell_quote(std::string_view s);

// Looks a program up: a name holding '/' is taken as a path; otherwise each directory of
// PATH is tried in order (never the current directory unless PATH names it). Each place is
// tried with the name as given, then with ".exe" and ".com" appended. Returns the path of
// the first executable regular file found, or "".
std::string find_program(std::string_view name);

// True: file sharing (here flock) is always available. Kept as one call so the start-up
// check of the tosser reads as it always has.
bool file_sharing_installed();

}  // namespace platform
