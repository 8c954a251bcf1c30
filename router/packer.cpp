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

// Puts the packet back under its old name; false when that name has been taken meanwhile.
bool restore_name(const PackedPacket& p, std::ostream& out) {
    if (platform::rename_file(p.packet_path, p.original_path)) {
        out << "\n...... " << p.original_path << " keeps its name for the next run";
        return true;
    }
    out << "\n...... Cannot rename it back; the packet waits as " << p.packet_path;
    return false;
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

std::string archive_name(std::uint32_t counter, int weekday) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lx.%s", static_cast<unsigned long>(counter),
                  kWeekdayCodes[weekday >= 0 && weekday < 7 ? weekday : 0]);
    return buf;
}

namespace {
std::optional<std::string> free_archive_path(const std::string& directory, const platform::DirectoryNames& taken,
                                             int weekday) {
    for (std::uint32_t counter = 0; counter < kNameTries; ++counter) {
        std::string name = archive_name(counter, weekday);
        if (!taken.holds(name)) return platform::join_path(directory, name);
    }
    return std::nullopt;
}
}  // namespace

std::optional<std::string> free_archive_path(const std::string& directory, int weekday) {
    return free_archive_path(directory, platform::DirectoryNames(directory), weekday);
}

std::optional<PackedPacket> rename_and_pack(const std::string& path, const std::string& compressor,
                                            std::uint32_t seconds, int weekday, std::ostream& out) {
    std::string directory = platform::dir_name(path);
    char letter = extension_letter(platform::base_name(path));
    PackedPacket p{path, "", ""};
    // Packet and archive names never look alike, so one reading of the directory serves
    // both searches.
    const platform::DirectoryNames taken(directory);
    // Two packets within one second, or one left from an earlier run, must not share a
    // name: the compressor would be handed the other file.
    for (std::uint32_t i = 0; i < kNameTries && p.packet_path.empty(); ++i) {
        std::string candidate = time_packet_name(letter, seconds + i);
        if (!taken.holds(candidate)) {
            p.packet_path = platform::join_path(directory, candidate);
            p.name_time = seconds + i;
        }
    }
    if (p.packet_path.empty()) {
        out << "\n.... No free packet name in " << directory << "; " << path << " left for the next run";
        return std::nullopt;
    }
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
    out << "\n.... Renaming " << path << " to " << p.packet_path;
    if (!platform::rename_file(path, p.packet_path)) {
        out << "\n.... Cannot rename " << path << "; left for the next run";
        return std::nullopt;
    }

    auto archive = free_archive_path(directory, taken, weekday);
    if (!archive) {
        out << "\n..... No free archive name in " << directory;
        restore_name(p, out);
        return std::nullopt;
    }
    p.archive_path = *archive;

    std::string command = compressor + " " + platform::shell_quote(p.archive_path) + " " +
                          platform::shell_quote(p.packet_path);
    out << "\n..... Running " << command;
    out.flush();
    int status = platform::run_command(command);
    bool archive_made = platform::file_exists(p.archive_path);
    bool packet_left = platform::file_exists(p.packet_path);
    if (status == 0 && archive_made) return p;
    if (status == -1) {
        out << "\n...... The command interpreter could not be started";
    } else if (!archive_made) {
        out << "\n...... No archive " << p.archive_path << " was made (exit code " << status << ")";
    } else {
        out << "\n...... The compressor failed (exit code " << status << ")";
    }
    if (archive_made && !packet_left) {
        out << "\n...... The archive holds the only copy of the packet; it is sent as it is";
        return p;
    }
    if (!packet_left) {
        out << "\n...... The compressor removed " << p.packet_path << " without making an archive";
        return std::nullopt;
    }
    if (archive_made) platform::delete_file(p.archive_path);
    restore_name(p, out);
    return std::nullopt;
}

void undo_packing(const PackedPacket& packed, std::ostream& out) {
    if (!platform::file_exists(packed.packet_path)) {
        out << "\n...... " << packed.archive_path << " holds the only copy of the packet and stays";
        return;
    }
    platform::delete_file(packed.archive_path);
    restore_name(packed, out);
}

void remove_packed_packet(const PackedPacket& packed) {
    if (platform::file_exists(packed.packet_path)) platform::delete_file(packed.packet_path);
}

}  // namespace yarp
