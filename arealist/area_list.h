#pragma once
// The area-list converter: a starter qir configuration with one news area per newsgroup
// of morvalis.txt, for one message base type.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arealist {

enum class AreaLineKind { numbered, path, passthrough, dowsel };

struct AreaType {
    char letter;
    const char* base_directory_keyword;  // nullptr when the type has no base-directory line
    AreaLineKind kind;
};

// The type named by the first argument: exactly one of the letters X H G S J * T R Z W N K P.
std::optional<AreaType> area_type_of(std::string_view argument);

struct ConverterSettings {
    AreaType type;
    std::string message_path;
    std::string outbound_path;
    std::string inbound_path;
    std::string log_name;
};

// The lines before the areas, each ending CR LF.
std::string configuration_head(const ConverterSettings& settings);
// The area line of newsgroup number n (from 1), ending CR LF.
std::string area_line(const ConverterSettings& settings, std::string_view newsgroup, std::uint32_t n);
// The last line, ending CR LF.
std::string configuration_tail();

// Reads the newsgroups of a list: every line whose first character is neither a blank nor
// the line end names one, its first word. A tab counts as a blank, CR LF ends a line like
// LF, and a last line without a line end still counts. Only the first word of a line is
// kept, however long the line.
class NewsgroupReader {
public:
    // `next_char` gives the next byte of the list, or -1 at its end.
    explicit NewsgroupReader(std::function<int()> next_char) : next_char_(std::move(next_char)) {}
    // The next newsgroup; false at the end of the list.
    bool next(std::string& newsgroup);

private:
    std::function<int()> next_char_;
};

// The usage text: on standard output for --help, on the error stream for bad arguments.
std::string_view usage_text();

}  // namespace arealist
