#pragma once
// The outbound tree: where the tosser leaves packets and attach/request lists for another
// system and where the router leaves archives and flow files, every name made from the FTN
// address it is for, so no index is needed.
//
//   zone = main zone, point = 0   root/NNNNnnnn.ext
//   zone = main zone, point > 0   root/NNNNnnnn.pnt/pppppppp.ext
//   other zone,       point = 0   root.zzz/NNNNnnnn.ext
//   other zone,       point > 0   root.zzz/NNNNnnnn.pnt/pppppppp.ext
//
// NNNN net, nnnn node (four hex digits each), pppppppp point (eight), zzz zone ("%03x").
// Everything after the configured root is made up here and therefore lower case: mailers
// on Linux (binkd) look for lower-case names and find point directories only as ".pnt".
// Zone 0 is taken as zone 1 everywhere, for the address and for the main zone alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ftn_address.h"
#include "platform/file_system.h"

namespace ftn {

namespace outbound {
// Packet extensions; the first letter tells the kind, the router renames by it.
inline constexpr std::string_view kType2Packet = "out";
inline constexpr std::string_view kType3Packet = "3ut";
inline constexpr std::string_view kNewsBatch = "but";
// Lists of files to send or request, one name per line, CR LF ends. The attach list is
// also the flow file of flavour C, so the router's crash lines join the same file.
inline constexpr std::string_view kAttachList = "clo";
inline constexpr std::string_view kRequestList = "req";
inline constexpr std::string_view kPointDirectory = "pnt";
// Zones whose "%03x" is longer than three digits (above 4095) get a fourth digit; the
// names stay distinct and are what binkd uses for them as well.
inline constexpr std::size_t kMaxZoneDigits = 4;
}  // namespace outbound

struct OutboundLayout {
    // The outbound root as configured, used exactly as given; a trailing separator is
    // tolerated.
    std::string root;
    // The zone of the first own address: its mail lives in the root itself.
    std::uint16_t main_zone = 1;
};

// 0 becomes 1; every other zone stays.
std::uint16_t outbound_zone(std::uint16_t zone);

// "%04x%04x": net 250, node 10 give "00fa000a".
std::string node_name(std::uint16_t net, std::uint16_t node);
// "%04x%04x.pnt", the directory of a node's points.
std::string point_directory_name(std::uint16_t net, std::uint16_t node);
// "%08x": point 3 gives "00000003".
std::string point_name(std::uint16_t point);
// The flow file extension for a flavour letter: 'H' gives "hlo", 'C' "clo".
std::string flow_extension(char flavour);

// The directory that holds the zone's mail: the root (without its trailing separator) for
// the main zone, otherwise the root followed by ".zzz".
std::string zone_directory(const OutboundLayout& layout, std::uint16_t zone);
// The directory that holds the address's files: its zone directory, or for a point the
// boss node's point directory inside it.
std::string address_directory(const OutboundLayout& layout, const FtnAddress& address);
// The full name of the address's file with the given extension (without its dot), by the
// table above. The result is only a name; nothing is created.
std::string outbound_path(const OutboundLayout& layout, const FtnAddress& address,
                          std::string_view extension);

// Creates what is missing of the address's directory chain, from the outside in: the zone
// directory (the root itself for the main zone), then for a point its point directory.
// Nothing above the root is created, so a root whose parent is missing fails. A directory
// that exists already counts as success. True when the whole chain exists afterwards.
bool make_outbound_directories(const OutboundLayout& layout, const FtnAddress& address,
                               platform::FileSystem& fs = platform::posix_file_system());

// Reading addresses back from names found in the tree. Each takes a bare name (no
// directory) and accepts only what the layout makes, in any letter case; anything else
// (a stray file, a foreign directory) gives nothing, so a caller can leave it alone.

// The zone of a zone directory's extension: one to four hex digits whose value fits in
// 16 bits ("002" gives 2, "015" gives 21).
std::optional<std::uint16_t> zone_from_extension(std::string_view extension);

struct NetNode {
    std::uint16_t net = 0;
    std::uint16_t node = 0;
};
// Net and node of a node file or point directory name: four hex digits of net, then one
// to four hex digits of node up to the dot ("00fa000a.out", "00fa000a.pnt"). The name
// must have an extension, and only one.
std::optional<NetNode> net_node_from_name(std::string_view name);
// The point of a file in a point directory: one to eight hex digits up to its only dot,
// with a value that fits in 16 bits ("00000003.out" gives 3).
std::optional<std::uint16_t> point_from_name(std::string_view name);

}  // namespace ftn
