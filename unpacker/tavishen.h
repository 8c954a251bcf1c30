#pragma once
// The archive unpacker: finds the mail archives the mailer received, tells each one's
// compressor by its signature and runs that compressor's extract command so the packets
// land in the packet directory.
#include <string>
#include <vector>

#include "unpacker/runtime_error_report.h"

namespace unpacker {

constexpr int kMisconfiguredArchiver = 10;

constexpr int kUsageExit = 1;

constexpr const char* kUsageText =
    "Usage: tavishen [-v] <configuration dir> <archive dir> <packet dir> [smart]\n"
    "       tavishen --help | --version\n"
    "\n"
    "Unpacks the mail archives the mailer received (names such as 0000fffe.mo1) with\n"
    "the archiver that their signature names, so that only packets come out.\n"
    "  <configuration dir>  the directory of tavishen.bin, which tavconf writes\n"
    "  <archive dir>        where the mailer leaves received archives (binkd's inbound)\n"
    "  <packet dir>         where the packets go: qir's inbound directory\n"
    "  [smart]              accepted for old command lines; it changes nothing\n"
    "  -v, --verbose        print the banner and each archiver's result even when\n"
    "                       standard output is not a terminal\n"
    "\n"
    "Example:\n"
    "  tavishen /etc/ftn /var/spool/binkd/inbound /var/spool/ftn/inbound\n"
    "\n"
    "Exit codes: 0 done; 1 usage; 10 an extract command without %A or %F; otherwise\n"
    "the DOS error number of a failed file operation, shown as \"Runtime error N\"\n"
    "(2 no tavishen.bin, 3 a directory that does not exist, 5 access denied).\n";

// One run with the arguments after the program name. Returns the exit code: 0, 1 for the
// usage, 10 for an extract command without %A or %F, or the DOS error number of a failed
// file operation (3 also for an archive or packet directory that does not exist).
int run_tavishen(std::vector<std::string> args, Console console);

}  // namespace unpacker
