/*
 * Turns a packing record into three lines of text on disk and back, and derives each path of one
 * packing from its directory and its names. The text holds neither the directory nor the archive
 * name: both are filled in from where the record was found and what it is called, so a record must
 * not be renamed or moved on its own. Writing returns only after the bytes and then the directory
 * entry are synced, because the caller renames the packet next.
 */
#include "router/packing_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "platform/paths.h"
#include "platform/shared_file.h"
#include "router/router_config.h"

namespace yarp {

namespace {

constexpr std::string_view kRecordExtension = ".yarp";
constexpr std::string_view kTempPrefix = "yarp-";
// A record is three short lines; anything much longer is not one.
constexpr std::size_t kRecordMax = 1024;

// A name within the record's directory: the record never leads out of it.
bool bare_name(std::string_view name) {
    // A NUL is refused because the path would be cut short there once it is passed on through
    // c_str().
    return !name.empty() && name != "." && name != ".." && name.find(platform::kSeparator) == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string record_text(const PackingRecord& r) {
    return "destination " + ftn::format_address(r.destination) + "\npacket " + r.original_name + "\nrenamed " +
           r.packet_name + "\n";
}

// Splits each line at its first blank, so "packet 00010002.out" gives the key "packet" and the
// value "00010002.out", and a value may hold blanks itself. The lines may come in any order, but a
// line without a blank, even an empty one, spoils the record.
std::optional<PackingRecord> parse_record(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        // The emplace fails on a key seen before, so a repeated line makes the record unreadable
        // instead of one value winning.
        if (!fields.emplace(std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))).second)
            return std::nullopt;
    }
    if (fields.size() != 3 || !fields.count("destination") || !fields.count("packet") || !fields.count("renamed"))
        return std::nullopt;
    PackingRecord r;
    auto destination = parse_address(fields["destination"], false);
    if (!destination) return std::nullopt;
    r.destination = *destination;
    r.original_name = fields["packet"];
    r.packet_name = fields["renamed"];
    // The resumption tells how far a run got by which of the two names exists, which equal names
    // could not show.
    if (!bare_name(r.original_name) || !bare_name(r.packet_name) || r.original_name == r.packet_name)
        return std::nullopt;
    return r;
}

bool sync_path(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    // The close comes first in the condition so that the descriptor is closed even when fsync
    // failed.
    return ::close(fd) == 0 && synced;
}

}  // namespace

std::string PackingRecord::archive_path() const { return platform::join_path(directory, archive_name); }
std::string PackingRecord::temp_archive_path() const {
    return platform::join_path(directory, temp_archive_name(archive_name));
}
std::string PackingRecord::record_path() const { return platform::join_path(directory, record_name(archive_name)); }
std::string PackingRecord::packet_path() const { return platform::join_path(directory, packet_name); }
std::string PackingRecord::original_path() const { return platform::join_path(directory, original_name); }

std::string temp_archive_name(std::string_view archive_name) {
    return std::string(kTempPrefix) + std::string(archive_name);
}
std::string record_name(std::string_view archive_name) {
    return std::string(archive_name) + std::string(kRecordExtension);
}

bool archive_name_taken(const platform::DirectoryNames& taken, std::string_view archive_name) {
    return taken.holds(archive_name) || taken.holds(record_name(archive_name)) ||
           taken.holds(temp_archive_name(archive_name));
}

bool write_packing_record(const PackingRecord& record) {
    const std::string path = record.record_path();
    const std::string text = record_text(record);
    // O_EXCL makes this fail when the record exists already. That return comes before the unlink
    // below, so another packet's record is never removed here.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (written && sync_directory(record.directory)) return true;
    ::unlink(path.c_str());
    return false;
}

bool remove_packing_record(const PackingRecord& record) { return platform::delete_file(record.record_path()); }

FoundRecords find_packing_records(const std::string& directory) {
    FoundRecords found;
    for (const platform::DirEntry& e : platform::find_files(directory, "*.yarp", platform::Attr::normal)) {
        std::string path = platform::join_path(directory, e.name);
        std::string text;
        std::optional<PackingRecord> r;
        // The size is checked first, so a large file that merely has the extension is not read
        // into memory.
        if (e.size <= static_cast<long long>(kRecordMax) && platform::read_whole_file(path, text)) r = parse_record(text);
        if (!r || e.name.size() <= kRecordExtension.size()) {
            found.unreadable.push_back(path);
            continue;
        }
        r->directory = directory;
        // Dropping the 5 characters of ".yarp" from "00000000.tu1.yarp" leaves the archive name
        // "00000000.tu1"; the check above keeps it from being empty.
        r->archive_name = e.name.substr(0, e.name.size() - kRecordExtension.size());
        found.records.push_back(*r);
    }
    return found;
}

bool sync_file(const std::string& path) { return sync_path(platform::resolve_case(path), O_RDONLY); }
bool sync_directory(const std::string& directory) {
    return sync_path(directory.empty() ? "." : platform::resolve_case(directory), O_RDONLY | O_DIRECTORY);
}

}  // namespace yarp
