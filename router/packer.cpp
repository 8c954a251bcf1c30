#include "router/packer.h"

#include <cctype>
#include <cstdio>

#include "platform/command.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace yarp {

namespace {

// How far the searches for a free name go before giving up.
constexpr std::uint32_t kNameTries = 65536;

constexpr const char* kWeekdayCodes[7] = {"su1", "mo1", "tu1", "we1", "th1", "fr1", "sa1"};

char extension_letter(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot + 1 >= name.size() ? '\0' : name[dot + 1];
}

// Puts the packet back under its old name, and the packing is over; false when that name
// has been taken meanwhile: the record then stays, so the next run packs the packet.
bool restore_name(const PackingRecord& r, std::ostream& out) {
    if (platform::rename_file(r.packet_path(), r.original_path())) {
        remove_packing_record(r);
        out << "\n...... " << r.original_path() << " keeps its name for the next run";
        return true;
    }
    out << "\n...... Cannot rename it back; the packet waits as " << r.packet_path() << " for the next run";
    return false;
}

std::optional<std::string> free_archive_path(const std::string& directory, const platform::DirectoryNames& taken,
                                             int weekday) {
    for (std::uint32_t counter = 0; counter < kNameTries; ++counter) {
        std::string name = archive_name(counter, weekday);
        if (!archive_name_taken(taken, name)) return platform::join_path(directory, name);
    }
    return std::nullopt;
}

// An archive name of the form mailers and packers use: eight hexadecimal digits, then a
// weekday's two letters and one more character ("0000001f.mo1").
bool is_archive_name(std::string_view name) {
    if (name.size() != 12 || name[8] != '.') return false;
    for (std::size_t i = 0; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    std::string day{name.substr(9, 2)};
    for (char& c : day) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool weekday = false;
    for (const char* code : kWeekdayCodes) weekday = weekday || day == std::string_view(code, 2);
    return weekday && std::isalnum(static_cast<unsigned char>(name[11]));
}

}  // namespace

std::string time_packet_name(char extension_letter, std::uint32_t seconds) {
    char buf[32];
    char letter = char(std::toupper(static_cast<unsigned char>(extension_letter)));
    if (letter == '3') std::snprintf(buf, sizeof buf, "%08lx.3kt", static_cast<unsigned long>(seconds));
    else if (letter == 'B') std::snprintf(buf, sizeof buf, "news%04lx.bag", static_cast<unsigned long>(seconds));
    else std::snprintf(buf, sizeof buf, "%08lx.pkt", static_cast<unsigned long>(seconds));
    return buf;
}

std::optional<std::uint32_t> time_of_packet_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    char letter = extension == "bag" ? 'B' : extension == "3kt" ? '3' : 'O';
    std::size_t start = letter == 'B' ? 4 : 0;
    if (dot <= start || dot - start > 8) return std::nullopt;
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::uint32_t seconds = 0;
    for (char c : name.substr(start, dot - start)) {
        std::size_t digit = kDigits.find(c);
        if (digit == std::string_view::npos) return std::nullopt;
        seconds = seconds * 16 + std::uint32_t(digit);
    }
    // Made again from the time, so only names of exactly that form count.
    if (time_packet_name(letter, seconds) != name) return std::nullopt;
    return seconds;
}

std::string archive_name(std::uint32_t counter, int weekday) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lx.%s", static_cast<unsigned long>(counter),
                  kWeekdayCodes[weekday >= 0 && weekday < 7 ? weekday : 0]);
    return buf;
}

std::vector<std::string> remove_sent_archives(const std::string& directory) {
    std::vector<std::string> removed;
    const platform::DirectoryNames names(directory);
    for (const platform::DirEntry& e : platform::find_files(directory, "*.*", platform::Attr::normal)) {
        if (e.size != 0 || !is_archive_name(e.name) || names.holds(record_name(e.name))) continue;
        if (platform::delete_file(platform::join_path(directory, e.name))) removed.push_back(e.name);
    }
    return removed;
}

std::optional<std::string> free_archive_path(const std::string& directory, int weekday) {
    return free_archive_path(directory, platform::DirectoryNames(directory), weekday);
}

std::optional<PackedPacket> rename_and_pack(const std::string& path, const ftn::FtnAddress& destination,
                                            const std::string& compressor, std::uint32_t seconds, int weekday,
                                            std::ostream& out, bool* compressor_failed) {
    PackedPacket p;
    PackingRecord& r = p.record;
    r.directory = platform::dir_name(path);
    r.original_name = platform::base_name(path);
    r.destination = destination;
    char letter = extension_letter(r.original_name);
    // Packet and archive names never look alike, so one reading of the directory serves
    // both searches.
    const platform::DirectoryNames taken(r.directory);
    // Two packets within one second, or one left from an earlier run, must not share a
    // name: the compressor would be handed the other file.
    for (std::uint32_t i = 0; i < kNameTries && r.packet_name.empty(); ++i) {
        std::string candidate = time_packet_name(letter, seconds + i);
        if (!taken.holds(candidate)) {
            r.packet_name = candidate;
            p.name_time = seconds + i;
        }
    }
    if (r.packet_name.empty()) {
        out << "\n.... No free packet name in " << r.directory << "; " << path << " left for the next run";
        return std::nullopt;
    }
    auto archive = free_archive_path(r.directory, taken, weekday);
    if (!archive) {
        out << "\n.... No free archive name in " << r.directory << "; " << path << " left for the next run";
        return std::nullopt;
    }
    r.archive_name = platform::base_name(*archive);
    // The tosser holds a packet locked while it writes to it; one taken now would be
    // packed half-written. The lock follows the file through the rename and is held
    // until the compressor is done, so no writer can start on it meanwhile.
    platform::OpenError why = platform::OpenError::none;
    auto held = platform::share_open(path, "rb", &why);
    if (!held) {
        out << "\n.... " << path
            << (why == platform::OpenError::access_denied ? " is in use" : " cannot be opened")
            << "; left for the next run";
        return std::nullopt;
    }
    if (!write_packing_record(r)) {
        out << "\n.... Cannot write " << r.record_path() << "; " << path << " left for the next run";
        return std::nullopt;
    }
    out << "\n.... Renaming " << path << " to " << r.packet_path();
    if (!platform::rename_file(path, r.packet_path())) {
        remove_packing_record(r);
        out << "\n.... Cannot rename " << path << "; left for the next run";
        return std::nullopt;
    }
    if (!pack_renamed(r, compressor, out)) {
        if (compressor_failed) *compressor_failed = true;
        return std::nullopt;
    }
    return p;
}

bool pack_renamed(const PackingRecord& r, const std::string& compressor, std::ostream& out) {
    const std::string temp = r.temp_archive_path();
    const std::string packet = r.packet_path();
    std::string command = compressor + " " + platform::shell_quote(temp) + " " + platform::shell_quote(packet);
    out << "\n..... Running " << command;
    out.flush();
    std::string chatter;
    int status = platform::run_command_captured(command, &chatter);
    bool archive_made = platform::file_exists(temp);
    bool packet_left = platform::file_exists(packet);
    if (status == 0 && archive_made) return place_archive(r, out);
    // What the compressor said is worth seeing only now.
    if (!chatter.empty()) out << "\n" << chatter;
    if (status == -1) {
        out << "\n...... The command interpreter could not be started";
    } else if (status == 127) {
        out << "\n...... The compressor was not found (exit code 127)";
    } else if (!archive_made) {
        out << "\n...... No archive " << temp << " was made (exit code " << status << ")";
    } else {
        out << "\n...... The compressor failed (exit code " << status << ")";
    }
    if (archive_made && !packet_left) {
        out << "\n...... The archive holds the only copy of the packet; it is sent as it is";
        return place_archive(r, out);
    }
    if (!packet_left) {
        out << "\n...... The compressor removed " << packet << " without making an archive";
        remove_packing_record(r);
        return false;
    }
    if (archive_made) platform::delete_file(temp);
    restore_name(r, out);
    return false;
}

bool place_archive(const PackingRecord& r, std::ostream& out) {
    const std::string temp = r.temp_archive_path();
    // Power may fail after the rename: the archive's own name must not come to stand for
    // bytes that never reached the disk.
    sync_file(temp);
    if (platform::rename_file(temp, r.archive_path())) return true;
    out << "\n...... Cannot rename " << temp << " to " << r.archive_path();
    if (!platform::file_exists(r.packet_path())) {
        out << "; it holds the only copy of the packet and waits for the next run";
        return false;
    }
    platform::delete_file(temp);
    restore_name(r, out);
    return false;
}

void undo_packing(const PackingRecord& r, std::ostream& out) {
    if (!platform::file_exists(r.packet_path())) {
        out << "\n...... " << r.archive_path() << " holds the only copy of the packet and stays for the next run";
        return;
    }
    platform::delete_file(r.archive_path());
    restore_name(r, out);
}

void finish_packing(const PackingRecord& r) {
    if (platform::file_exists(r.packet_path())) platform::delete_file(r.packet_path());
    remove_packing_record(r);
}

}  // namespace yarp
