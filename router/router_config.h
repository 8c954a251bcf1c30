#pragma once
// The router's configuration: own address, outbound and message directories, log file,
// FD mode and the routes. Keywords are upper case; see read_router_config for the token
// rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ftn_address.h"

namespace yarp {

// A pattern part written "*".
constexpr std::uint16_t kWildcard = 0xFFFF;
constexpr ftn::FtnAddress kAllWildcards{kWildcard, kWildcard, kWildcard, kWildcard};

struct Route {
    // Which packet destinations the route covers.
    ftn::FtnAddress destination_pattern = kAllWildcards;
    // The flow file letter and the attach message's flags; upper case.
    char flavour = 'H';
    // The command that makes an archive: "<compressor> <archive> <packet>".
    std::string compressor = "ARCA";
    // The system the packet goes through; a wildcard part takes the destination's part.
    ftn::FtnAddress attach_pattern = kAllWildcards;
};

struct RouterSettings {
    ftn::FtnAddress own_address;
    std::string outbound_path;      // OUTBOUND, with its trailing separator as written
    std::string message_directory;  // MSGDIR, used in FD mode
    std::string log_file;           // LOGFILE; empty: no log
    bool fd_mode = false;
    // The lines that set OUTBOUND, MSGDIR and LOGFILE (0: none), for messages about them.
    int outbound_line = 0;
    int message_directory_line = 0;
    int log_file_line = 0;
    // The default route first (TYPE and COMPRESS change it), then the ADDRESS routes in
    // file order.
    std::vector<Route> routes;
};

// Reads configuration text into `settings`, which starts with the default route alone.
// Tokens: blanks and line ends are skipped before each; a token ends at a blank (keyword,
// patterns, flavour) or at the line end (values that run to it, trailing blanks and tabs
// dropped); ";" ends what is stored of the line; at most 1023 characters are kept; an
// empty token is skipped, so a value missing on its line is taken from the next.
// Unknown keywords are skipped. Returns the problems found, one text each (a malformed
// address, a missing value, a flavour that cannot name a flow file); the settings hold
// everything that was read well.
std::vector<std::string> parse_router_config(std::string_view text, RouterSettings& settings);

// Reads the file and parses it. Nothing when the file cannot be read.
std::optional<RouterSettings> read_router_config(const std::string& path,
                                                 std::vector<std::string>& problems);

// "zone:net/node.point"; with wildcards allowed a part beginning with "*" is kWildcard.
// A missing ".point" is point 0, or a wildcard after a wildcard node. Each number is
// decimal and at most 65535. Nothing when the text has another form.
std::optional<ftn::FtnAddress> parse_address(std::string_view text, bool wildcards);

}  // namespace yarp
