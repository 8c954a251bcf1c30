/*
 * Judges standard output by isatty and TERM, and picks out the switches that are handled ahead of
 * a program's own arguments.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

bool stdout_is_tty() { return ::isatty(STDOUT_FILENO) == 1; }

bool stdout_is_terminal() {
    if (!stdout_is_tty()) return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::string_view(term) != "dumb";
}

ConsoleRequest console_request(const std::vector<std::string>& args) {
    // The first match decides: "--version -h" gives version, and a switch after ordinary arguments
    // still counts.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") return ConsoleRequest::help;
        if (a == "--version") return ConsoleRequest::version;
    }
    return ConsoleRequest::none;
}

bool take_verbose_flag(std::vector<std::string>& args) {
    if (args.empty() || (args.front() != "-v" && args.front() != "--verbose")) return false;
    args.erase(args.begin());
    return true;
}

}  // namespace platform
