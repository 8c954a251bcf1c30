#include "unpacker/extract_command.h"

#include <algorithm>
#include <vector>

#include "platform/command.h"
#include "platform/paths.h"

namespace unpacker {
namespace {
std::size_t find_placeholder(std::string_view s, std::string_view preferred, std::string_view other) {
    std::size_t at = s.find(preferred);
    return at != std::string_view::npos ? at : s.find(other);
}

bool program_differs(std::string_view name, std::string_view found) {
    if (name.find(platform::kSeparator) != std::string_view::npos) return found != name;
    return platform::base_name(found) != name;
}

enum class Quoting { none, single, dquote };

struct ShellPosition {
    Quoting quoting = Quoting::none;
    bool escaped = false;  // right after a backslash that escapes the next character
};

// Where `at` stands in the shell syntax of the configured command. A placeholder that a
// sysop wrote inside quotes would otherwise get our quoted word inside theirs, where a
// double quote lets "$(...)" of a received name run.
ShellPosition position_at(std::string_view s, std::size_t at) {
    ShellPosition p;
    for (std::size_t i = 0; i < at && i < s.size(); ++i) {
        char c = s[i];
        p.escaped = false;
        if (p.quoting == Quoting::single) {
            if (c == '\'') p.quoting = Quoting::none;
        } else if (c == '\\') {
            if (++i == at) p.escaped = true;
        } else if (p.quoting == Quoting::dquote) {
            if (c == '"') p.quoting = Quoting::none;
        } else if (c == '\'') {
            p.quoting = Quoting::single;
        } else if (c == '"') {
            p.quoting = Quoting::dquote;
        }
    }
    return p;
}

// The text as one shell word at `at`: surrounding quotes are closed around it, and a
// backslash before it is paired so it cannot take our opening quote.
std::string quoted_at(std::string_view command, std::size_t at, std::string_view text) {
    ShellPosition p = position_at(command, at);
    std::string out = p.escaped ? "\\" : "";
    switch (p.quoting) {
        case Quoting::single: return out + "'" + platform::shell_quote(text) + "'";
        case Quoting::dquote: return out + "\"" + platform::shell_quote(text) + "\"";
        case Quoting::none: break;
    }
    return out + platform::shell_quote(text);
}

struct Replacement {
    std::size_t at;
    std::size_t length;
    std::string text;
};
}  // namespace

std::string_view program_name(std::string_view extract_command) {
    return extract_command.substr(0, extract_command.find(' '));
}

BuiltCommand build_extract_command(std::string_view extract_command, std::string_view program_path,
                                   std::string_view archive_path, std::string_view packet_directory) {
    BuiltCommand out;
    std::size_t archive_at = find_placeholder(extract_command, "%a", "%A");
    if (archive_at == std::string_view::npos) {
        out.problem = CommandProblem::missing_archive;
        return out;
    }
    std::size_t packet_at = find_placeholder(extract_command, "%f", "%F");
    if (packet_at == std::string_view::npos) {
        out.problem = CommandProblem::missing_packet_directory;
        return out;
    }
    std::vector<Replacement> parts = {
        {archive_at, 2, quoted_at(extract_command, archive_at, archive_path)},
        {packet_at, 2, quoted_at(extract_command, packet_at, packet_directory)},
    };
    std::string_view name = program_name(extract_command);
    bool placeholder_in_name = archive_at < name.size() || packet_at < name.size();
    if (!program_path.empty() && !placeholder_in_name && program_differs(name, program_path))
        parts.push_back({0, name.size(), platform::shell_quote(program_path)});
    std::sort(parts.begin(), parts.end(), [](const Replacement& a, const Replacement& b) { return a.at < b.at; });

    std::size_t from = 0;
    for (const Replacement& r : parts) {
        out.command.append(extract_command.substr(from, r.at - from));
        out.command.append(r.text);
        from = r.at + r.length;
    }
    out.command.append(extract_command.substr(from));
    return out;
}

std::string command_with_masks(std::string_view built_command) {
    std::string line(built_command);
    for (std::string_view mask : kPacketMasks) {
        line.push_back(' ');
        line.append(platform::shell_quote(mask));
    }
    return line;
}

}  // namespace unpacker
