#pragma once
// Packing one packet: the time-based new name, the archive name by the weekday, the
// compressor run, and putting things back when it fails. A packet is deleted only once
// an archive holding it exists; a packet whose packing failed gets its old name back, so
// the next run tries it again. Each packing is written down before the packet is renamed
// (packing_record.h), so a run killed at any point leaves what the next run needs.
#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <string_view>

#include "common/ftn_address.h"
#include "router/packing_record.h"

namespace yarp {

// The new name of a packet by the first letter of its extension: '3' gives "%08lx.3kt",
// 'B' "news%04lx.bag", anything else "%08lx.pkt" (the letter in either case).
std::string time_packet_name(char extension_letter, std::uint32_t seconds);

// The seconds a name of time_packet_name was made from; nothing for any other name.
std::optional<std::uint32_t> time_of_packet_name(std::string_view name);

// "%08lx." and the weekday code of tm_wday ("su1" for Sunday ... "sa1").
std::string archive_name(std::uint32_t counter, int weekday);

// The first archive name in `directory` that no entry, no packing record and no temporary
// archive takes, the counter counting from 0; nothing when every one is taken.
std::optional<std::string> free_archive_path(const std::string& directory, int weekday);

// Removes the archives of `directory` that the mailer has sent and truncated to 0 bytes
// (a "#" line of a flow file), so that their names are free again and they do not pile
// up; one that a packing record still names is left to the resumption. Returns the names
// removed.
std::vector<std::string> remove_sent_archives(const std::string& directory);

struct PackedPacket {
    PackingRecord record;
    std::uint32_t name_time = 0;  // the time the packet's new name was made from
};

// Leaves a packet that another program holds locked (the tosser writing it) alone.
// Otherwise chooses the first free time-based name from `seconds` upward and the archive
// name, writes the packing record, renames the packet ("\n.... Renaming %s to %s") and
// packs it (pack_renamed). Each step that fails says so on `out`, and the packet then
// keeps its name. Returns the names on success.
// *compressor_failed, when given, tells a failed compressor (or one not found) from a
// packet that only waits (in use, no free name).
std::optional<PackedPacket> rename_and_pack(const std::string& path, const ftn::FtnAddress& destination,
                                            const std::string& compressor, std::uint32_t seconds, int weekday,
                                            std::ostream& out, bool* compressor_failed = nullptr);

// Runs "<compressor> <temporary archive> <packet>" with both paths shell-quoted,
// printing "\n..... Running %s", and renames the archive to its own name once it is
// whole. Success needs the interpreter to run, the archive to exist afterwards and the
// compressor's exit status 0 (or, where the compressor has taken the packet away, the
// archive to exist: it then holds the only copy). On failure a half-made archive is
// removed and the packet gets its old name back; where that name has been taken since,
// it waits under its time-based name, its record kept for the next run.
bool pack_renamed(const PackingRecord& record, const std::string& compressor, std::ostream& out);

// Renames a whole temporary archive to the archive's own name, its bytes on disk first.
// When that fails the packet gets its old name back, or where the archive holds its only
// copy, the archive waits with the record for the next run.
bool place_archive(const PackingRecord& record, std::ostream& out);

// Puts a packed packet back when what should follow the packing (the flow file line)
// failed: the archive is removed and the packet gets its old name, unless the compressor
// took the packet away, when the archive stays as its only copy, its record kept so the
// next run lists it.
void undo_packing(const PackingRecord& record, std::ostream& out);

// The archive is handed to the mailer: the packet, if the compressor left it, and the
// record go.
void finish_packing(const PackingRecord& record);

}  // namespace yarp
