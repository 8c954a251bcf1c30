#pragma once
// The extract command of an archiver record, filled in for one archive.
#include <string>
#include <string_view>

namespace unpacker {

// The file masks the archiver is asked to extract, after the built command.
constexpr std::string_view kPacketMasks[] = {"*.Pkt", "*.BAG", "*.3kt"};

// The program of an extract command: the text up to its first blank.
std::string_view program_name(std::string_view extract_command);

enum class CommandProblem { none, missing_archive, missing_packet_directory };

struct BuiltCommand {
    std::string command;
    CommandProblem problem = CommandProblem::none;
};

// The extract command with the first %a (or, with none, the first %A) replaced by the
// archive path and the first %f (or %F) by the packet directory, both shell-quoted (also
// where the configuration writes a placeholder inside quotes of its own). The
// placeholders are looked for in the configured command only, so a received archive name
// that holds "%f" cannot move the packet directory into itself. When `program_path` is
// not empty and names the program otherwise than the command does (another letter case,
// an appended .exe), the program word is replaced by it, so the program run is the one
// that was found.
BuiltCommand build_extract_command(std::string_view extract_command, std::string_view program_path,
                                   std::string_view archive_path, std::string_view packet_directory);

// The command line handed to the interpreter: the built command and the quoted masks.
std::string command_with_masks(std::string_view built_command);

}  // namespace unpacker
