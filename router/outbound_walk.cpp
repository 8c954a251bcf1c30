/*
 * Visits the outbound directories zone by zone and turns file and directory names into packet
 * destinations. walk_outbound gets the list of zone directories first, then scans the packets of
 * each one and after that those of its point directories. The address is filled in along the way:
 * the zone from the directory, net and node from the name of a packet or point directory, the
 * point from a packet name inside a point directory. A false from on_packet passes up through
 * scan_packets and stops the whole walk, while names that give no address are reported and
 * skipped.
 */
#include "router/outbound_walk.h"

#include <strings.h>

#include <optional>
#include <vector>

#include "common/outbound_layout.h"
#include "platform/dir_search.h"
#include "platform/paths.h"

namespace yarp {

namespace {

constexpr const char* kPacketMask = "*.?UT";
constexpr const char* kPointMask = "*.PNT";

struct ZoneDirectory {
    std::string path;
    std::uint16_t zone;
};

// The base directory first, then the siblings named "<base>.<zone>" in sorted order.
std::vector<ZoneDirectory> zone_directories(const std::string& outbound_path, std::uint16_t own_zone,
                                            std::ostream& out) {
    std::vector<ZoneDirectory> dirs;
    std::string base = platform::strip_trailing_separator(outbound_path);
    dirs.push_back({base, own_zone});
    std::string parent = platform::dir_name(base);
    std::string stem = platform::base_name(base);
    // An empty parent means the base is a bare name, whose siblings lie in the current directory.
    for (const auto& e : platform::find_files(parent.empty() ? "." : parent, "*", platform::Attr::directories)) {
        // The length test comes first so that the index is within the name and something follows
        // the dot. With base "fido", "FIDO.002" goes on, while "fido" itself, "fido." and
        // "fidonet.002" are passed over without a progress line.
        if (e.name.size() <= stem.size() + 1 || e.name[stem.size()] != '.' ||
            ::strncasecmp(e.name.c_str(), stem.c_str(), stem.size()) != 0)
            continue;
        std::string path = platform::join_path(parent, e.name);
        std::string_view extension = std::string_view(e.name).substr(stem.size() + 1);
        auto zone = ftn::zone_from_extension(extension);
        if (!zone) {
            out << "\nSkipping " << path << ": not a zone directory";
            continue;
        }
        dirs.push_back({path, *zone});
    }
    return dirs;
}

// One "*.?UT" search; false when on_packet ended the walk.
bool scan_packets(const std::string& dir, const ftn::FtnAddress& owner, bool in_point_directory,
                  std::ostream& out, const std::function<void(const std::string&)>& on_directory,
                  const std::function<bool(const FoundPacket&)>& on_packet) {
    on_directory(dir);
    out << "\nScanning " << platform::join_path(dir, kPacketMask);
    for (const std::string& name : platform::refused_files(dir, kPacketMask))
        out << "\n. " << platform::join_path(dir, name) << " is no plain file; left alone";
    for (const auto& e : platform::find_files(dir, kPacketMask, platform::Attr::normal)) {
        // `owner` holds what the directory already tells. In a point directory {2, 5020, 1042, 0}
        // needs only point 7 to become 2:5020/1042.7; in a zone directory it is {2, 0, 0, 0}, and
        // net and node come from the packet's name.
        FoundPacket p{dir, e.name, owner};
        out << "\n. Found " << p.path();
        if (in_point_directory) {
            auto point = ftn::point_from_name(e.name);
            if (!point) {
                out << "\n.. Not named by a point number; left alone";
                continue;
            }
            p.destination.point = *point;
        } else {
            auto nn = ftn::net_node_from_name(e.name);
            if (!nn) {
                out << "\n.. Not named by net and node; left alone";
                continue;
            }
            p.destination.net = nn->net;
            p.destination.node = nn->node;
        }
        if (!on_packet(p)) return false;
    }
    return true;
}

}  // namespace

std::string FoundPacket::path() const { return platform::join_path(directory, name); }

bool walk_outbound(const std::string& outbound_path, std::uint16_t own_zone, std::ostream& out,
                   const std::function<void(const std::string&)>& on_directory,
                   const std::function<bool(const FoundPacket&)>& on_packet) {
    for (const ZoneDirectory& zd : zone_directories(outbound_path, own_zone, out)) {
        if (!scan_packets(zd.path, {zd.zone, 0, 0, 0}, false, out, on_directory, on_packet)) return false;
        // Searched with Attr::any, not just for directories, so that a plain file with a point
        // directory's name gets a progress line instead of going unnoticed.
        for (const auto& e : platform::find_files(zd.path, kPointMask, platform::Attr::any)) {
            std::string path = platform::join_path(zd.path, e.name);
            if (!e.is_directory) {
                out << "\nSkipping " << path << ": not a directory";
                continue;
            }
            auto nn = ftn::net_node_from_name(e.name);
            if (!nn) {
                out << "\nSkipping " << path << ": not named by net and node";
                continue;
            }
            if (!scan_packets(path, {zd.zone, nn->net, nn->node, 0}, true, out, on_directory, on_packet)) return false;
        }
    }
    return true;
}

}  // namespace yarp
