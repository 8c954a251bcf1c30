#pragma once
// The area types of the configuration: for each type code, every fact about it that the
// phases need, in one table. A new base adds its row here and its driver in tosser/bases/.
#include <cstdint>
#include <string_view>

namespace qir {

// Area type codes (the type letter of an area line).
namespace area_type {
constexpr std::uint8_t kXbbs = 0;
constexpr std::uint8_t kSquish = 1;
constexpr std::uint8_t kHudson = 2;
constexpr std::uint8_t kStoredMsg = 3;
constexpr std::uint8_t kJam = 4;
constexpr std::uint8_t kGoldBase = 5;
constexpr std::uint8_t kTelegard = 6;
constexpr std::uint8_t kRenegade = 7;
constexpr std::uint8_t kPassthrough = 8;
constexpr std::uint8_t kNoBase9 = 9;
constexpr std::uint8_t kWildCat = 10;
constexpr std::uint8_t kEzyCom = 11;
constexpr std::uint8_t kSynchronet = 12;
constexpr std::uint8_t kUnused13 = 13;  // no letter gives it
constexpr std::uint8_t kNx = 14;
constexpr std::uint8_t kNoBase15 = 15;
constexpr int kCount = 16;
}  // namespace area_type

// What the location word of an area line is for the type.
enum class BaseLocation : std::uint8_t {
    none,   // read and ignored (passthrough)
    board,  // a board number
    path,   // the base's path
};

// A bit of the four-byte flag set (see flag_bits).
struct FlagBit {
    std::uint8_t byte = 0;
    std::uint8_t mask = 0;  // 0: none
};

struct AreaTypeInfo {
    std::uint8_t code = 0;
    char letter = 0;  // the type letter of an area line; 0: none
    BaseLocation location = BaseLocation::path;
    // Messages placed in the area are stored in a base, so the type needs a driver: without
    // one an area of the type cannot take mail.
    bool needs_driver = false;
    // The base is opened by the first area line of the type, which also sets this bit of
    // the flag set; it is closed at the end of the run only if it was opened.
    bool opens_at_first_area = false;
    FlagBit first_area_flag;
    // The export scan's log line names the area by its path ("Scanning %s %s"); otherwise
    // by its board number ("Scanning %s %u").
    bool scan_logs_path = false;
    // What the status screen shows in the message-number field: the number with this
    // letter after it ("%4uS"), or for a type without a base the whole text ("----P").
    char number_letter = 0;
    std::string_view taken_without_base;
    // The base's name in "Exporting %s msg #%u"; empty for a base that logs none.
    std::string_view export_log_name;
};

// The row of a type code; a code outside the table gets the row of the unused code 13
// (no base, no driver, nothing stored or exported).
const AreaTypeInfo& area_type_info(std::uint8_t code);

// The type code of an area line's type letter (already lower-cased); a letter that names
// no type gives XBBS, as a plain "echo" does.
std::uint8_t area_type_of_letter(char letter);

}  // namespace qir
