#pragma once
// The walk over the outbound tree: the base outbound directory and its zone siblings
// ("<base>.zzz"), in each the packets "*.?UT" and then the point directories "*.pnt" with
// their packets. Searches are case-blind and listings sorted, so every run takes the same
// order. Whatever is not named as the layout names it is left alone with a progress line.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "common/ftn_address.h"

namespace yarp {

struct FoundPacket {
    std::string directory;  // as found on disk
    std::string name;       // the file name, as found on disk
    ftn::FtnAddress destination;
    std::string path() const;
};

// Calls `on_directory` with each directory whose packets are searched, before the search,
// and `on_packet` for each packet, printing "\nScanning %s" for each search and
// "\n. Found %s" for each packet. A false result from `on_packet` ends the walk at once.
// `own_zone` is the zone of the base directory's packets. Returns false when the walk was
// ended by `on_packet`.
bool walk_outbound(const std::string& outbound_path, std::uint16_t own_zone, std::ostream& out,
                   const std::function<void(const std::string&)>& on_directory,
                   const std::function<bool(const FoundPacket&)>& on_packet);

}  // namespace yarp
