#pragma once
// Packing one packet: the time-based new name, the archive name by the weekday, the
// compressor run, and putting things back when it fails. A packet is deleted only once
// an archive holding it exists; a packet whose packing failed gets its old name back, so
// the next run tries it again.
#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

namespace yarp {

// The new name of a packet by the first letter of its extension: '3' gives "%08lx.3kt",
// 'B' "news%04lx.bag", anything else "%08lx.pkt" (the letter in either case).
std::string time_packet_name(char extension_letter, std::uint32_t seconds);

// "%08lx." and the weekday code of tm_wday ("su1" for Sunday ... "sa1").
std::string archive_name(std::uint32_t counter, int weekday);

// The first free archive name in `directory`, the counter counting from 0; nothing when
// every one is taken.
std::optional<std::string> free_archive_path(const std::string& directory, int weekday);

struct PackedPacket {
    std::string original_path;  // the packet's name before the rename
    std::string packet_path;    // the time-named packet the compressor was given
    std::string archive_path;
    std::uint32_t name_time = 0;  // the time the packet's new name was made from
};

// Leaves a packet that another program holds locked (the tosser writing it) alone.
// Otherwise renames the packet at `path` to the first free time-based name from `seconds` upward,
// printing "\n.... Renaming %s to %s", chooses the archive, and runs
// "<compressor> <archive> <packet>" with both paths shell-quoted, printing
// "\n..... Running %s". Success needs the interpreter to run, the archive to exist
// afterwards and the compressor's exit status 0 (or, where the compressor has taken the
// packet away, the archive to exist: it then holds the only copy). On failure the packet
// gets its old name back and an archive left half-made is removed; each step says so on
// `out`. Returns the names on success.
std::optional<PackedPacket> rename_and_pack(const std::string& path, const std::string& compressor,
                                            std::uint32_t seconds, int weekday, std::ostream& out);

// Puts a packed packet back when what should follow the packing (the flow file line)
// failed: the archive is removed and the packet gets its old name, unless the compressor
// took the packet away, when the archive stays as its only copy.
void undo_packing(const PackedPacket& packed, std::ostream& out);

// Deletes the packet if the compressor left it.
void remove_packed_packet(const PackedPacket& packed);

}  // namespace yarp
