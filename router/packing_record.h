#pragma once
// What yarp writes down beside a packet before it renames the packet, so the next run can
// finish a packet whose run was killed half-way: "<archive>.yarp", naming the packet's
// destination, the name the tosser gave it and its time-based name. The compressor makes
// the archive as "yarp-<archive>", renamed to the archive's own name only once it
// succeeded, so an archive under its own name is always whole. The record goes once the
// archive is in a flow file or an attach message; so a record still there means an
// unfinished packet, and the archives yarp made are told from anything else by it.
#include <string>
#include <string_view>
#include <vector>

#include "common/ftn_address.h"
#include "platform/dir_search.h"

namespace yarp {

struct PackingRecord {
    std::string directory;      // the packet's; its archive and the record lie there too
    std::string archive_name;   // "00000000.tu1"
    ftn::FtnAddress destination;
    std::string original_name;  // the tosser's name for the packet: "00010002.out"
    std::string packet_name;    // its time-based name: "6553f100.pkt"

    std::string archive_path() const;
    std::string temp_archive_path() const;
    std::string record_path() const;
    std::string packet_path() const;
    std::string original_path() const;
};

std::string temp_archive_name(std::string_view archive_name);  // "yarp-00000000.tu1"
std::string record_name(std::string_view archive_name);        // "00000000.tu1.yarp"

// Whether an archive name is taken: by an entry of that name, or by the record or the
// temporary archive of an unfinished packet, which keep it for that packet.
bool archive_name_taken(const platform::DirectoryNames& taken, std::string_view archive_name);

// Creates the record under its name, its bytes and its directory entry on disk before
// this returns, since the packet's rename follows. False (and nothing left) when it
// cannot be made.
bool write_packing_record(const PackingRecord& record);
bool remove_packing_record(const PackingRecord& record);

struct FoundRecords {
    std::vector<PackingRecord> records;  // sorted by archive name
    std::vector<std::string> unreadable;  // paths of "*.yarp" files that are no record
};
FoundRecords find_packing_records(const std::string& directory);

// fsync(2) of a file's bytes, and of a directory's entries; false when either fails.
bool sync_file(const std::string& path);
bool sync_directory(const std::string& directory);

}  // namespace yarp
