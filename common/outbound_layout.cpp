/*
 * Turns addresses into the directories and file names of an outbound tree, and names of that form
 * back into numbers. outbound_path joins address_directory, itself built on zone_directory, with a
 * hex name: net and node for a node, the point number for a point. make_outbound_directories
 * creates the same directories that outbound_path refers to. The parsers give nullopt for a name
 * that does not fit, never a partial value.
 */
#include "common/outbound_layout.h"

#include <cctype>
#include <cstdio>

#include "platform/paths.h"

namespace ftn {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of a run of hex digits that must fill `s` wholly, at most `max_digits` long
// and at most `limit` in value.
std::optional<std::uint32_t> whole_hex(std::string_view s, std::size_t max_digits,
                                       std::uint32_t limit) {
    // Eight digits fill 32 bits exactly; a larger max_digits would let v wrap before the limit is
    // checked.
    if (s.empty() || s.size() > max_digits) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + std::uint32_t(d);
    }
    if (v > limit) return std::nullopt;
    return v;
}
}  // namespace

// Zone 0 counts as zone 1, so both lead to the same directory.
std::uint16_t outbound_zone(std::uint16_t zone) { return zone == 0 ? 1 : zone; }

std::string node_name(std::uint16_t net, std::uint16_t node) {
    char buf[16];
    // Net 5020 and node 1042 give 139c0412; the zero padding keeps the net in the first four
    // digits, where net_node_from_name expects it.
    std::snprintf(buf, sizeof buf, "%04x%04x", unsigned(net), unsigned(node));
    return buf;
}

std::string point_directory_name(std::uint16_t net, std::uint16_t node) {
    return node_name(net, node) + "." + std::string(outbound::kPointDirectory);
}

std::string point_name(std::uint16_t point) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", unsigned(point));
    return buf;
}

std::string flow_extension(char flavour) {
    std::string ext = "lo";
    // The cast is needed because tolower is undefined for negative values other than EOF. 'F'
    // gives flo.
    ext.insert(ext.begin(), char(std::tolower(static_cast<unsigned char>(flavour))));
    return ext;
}

std::string zone_directory(const OutboundLayout& layout, std::uint16_t zone) {
    std::string dir = platform::strip_trailing_separator(layout.root);
    // Both sides are normalised, so a main zone of 0 matches zone 1. The main zone uses the bare
    // root; with main zone 1, zone 2 gets the root plus .002.
    if (outbound_zone(zone) != outbound_zone(layout.main_zone)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%03x", unsigned(outbound_zone(zone)));
        dir += buf;
    }
    return dir;
}

std::string address_directory(const OutboundLayout& layout, const FtnAddress& address) {
    std::string dir = zone_directory(layout, address.zone);
    if (address.point != 0) dir = platform::join_path(dir, point_directory_name(address.net, address.node));
    return dir;
}

std::string outbound_path(const OutboundLayout& layout, const FtnAddress& address,
                          std::string_view extension) {
    // A point's file name lacks net and node; the directory named after them keeps equal point
    // numbers of different nodes apart.
    std::string name = address.point != 0 ? point_name(address.point) : node_name(address.net, address.node);
    name += '.';
    name += extension;
    return platform::join_path(address_directory(layout, address), name);
}

bool make_outbound_directories(const OutboundLayout& layout, const FtnAddress& address,
                               platform::FileSystem& fs) {
    // One level at a time, so a missing parent of the root is never created.
    std::string zone_dir = zone_directory(layout, address.zone);
    if (!fs.make_directory(zone_dir)) return false;
    if (address.point == 0) return true;
    return fs.make_directory(address_directory(layout, address));
}

std::optional<std::uint16_t> zone_from_extension(std::string_view extension) {
    auto v = whole_hex(extension, outbound::kMaxZoneDigits, 0xFFFF);
    if (!v) return std::nullopt;
    return std::uint16_t(*v);
}

std::optional<NetNode> net_node_from_name(std::string_view name) {
    auto dot = name.find('.');
    // The only dot must stand at index 5 or later: four digits of net and at least one of node. So
    // 139c412.flo is accepted too, as net 0x139c, node 0x412.
    if (dot == std::string_view::npos || dot < 5 || name.rfind('.') != dot) return std::nullopt;
    auto net = whole_hex(name.substr(0, 4), 4, 0xFFFF);
    auto node = whole_hex(name.substr(4, dot - 4), 4, 0xFFFF);
    if (!net || !node) return std::nullopt;
    return NetNode{std::uint16_t(*net), std::uint16_t(*node)};
}

std::optional<std::uint16_t> point_from_name(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos || name.rfind('.') != dot) return std::nullopt;
    // Eight digits may be present, but the value must fit 16 bits: 0000000c.flo gives 12,
    // 00010000.flo gives nullopt.
    auto v = whole_hex(name.substr(0, dot), 8, 0xFFFF);
    if (!v) return std::nullopt;
    return std::uint16_t(*v);
}

}  // namespace ftn
