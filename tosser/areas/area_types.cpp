/*
 * Holds the fixed facts about the area types in one table built at compile time, and answers from
 * it which row belongs to a type code and which code belongs to a type letter. Small builders make
 * the rows, and the rarer properties are wrapped around a finished row. Lookup by code is a plain
 * index, which works only while row N describes code N, so the build checks that.
 */
#include "tosser/areas/area_types.h"

#include <array>

namespace qir {

namespace {

using L = BaseLocation;

constexpr AreaTypeInfo row(std::uint8_t code, char letter, L location, bool needs_driver,
                           bool scan_logs_path, char number_letter,
                           std::string_view export_log_name) {
    AreaTypeInfo i;
    i.code = code;
    i.letter = letter;
    i.location = location;
    i.needs_driver = needs_driver;
    i.scan_logs_path = scan_logs_path;
    i.number_letter = number_letter;
    i.export_log_name = export_log_name;
    return i;
}

// Takes the row by value and returns the changed copy, so it can wrap a row() call inside the
// table. Hudson's {0, 0x20} means mask 0x20 in byte 0 of the flag set.
constexpr AreaTypeInfo opened_at_first_area(AreaTypeInfo i, FlagBit bit) {
    i.opens_at_first_area = true;
    i.first_area_flag = bit;
    return i;
}

constexpr AreaTypeInfo without_base(AreaTypeInfo i, std::string_view shown) {
    i.taken_without_base = shown;
    return i;
}

namespace t = area_type;

// In code order. XBBS has no letter of its own: it is what any other letter gives.
constexpr std::array<AreaTypeInfo, t::kCount> kTable = {
    row(t::kXbbs, 0, L::board, true, false, 'X', "XBBS"),
    row(t::kSquish, 's', L::path, true, true, 'S', "Squish"),
    opened_at_first_area(row(t::kHudson, 'h', L::board, true, false, 'H', ""), {0, 0x20}),
    row(t::kStoredMsg, '*', L::path, true, true, '*', "*.MSG"),
    row(t::kJam, 'j', L::path, true, true, 'J', "JAM"),
    opened_at_first_area(row(t::kGoldBase, 'g', L::board, true, false, 'G', ""), {0, 0x40}),
    row(t::kTelegard, 't', L::path, true, true, 'T', "TG"),
    row(t::kRenegade, 'r', L::path, true, true, 'R', "RG"),
    without_base(row(t::kPassthrough, 'p', L::none, false, false, 0, ""), "----P"),
    row(t::kNoBase9, 'c', L::path, false, true, 0, ""),
    row(t::kWildCat, 'w', L::board, true, false, 'W', "WC"),
    opened_at_first_area(row(t::kEzyCom, 'z', L::board, true, false, 'Z', "EZY"), {2, 0x08}),
    row(t::kSynchronet, 'y', L::path, true, true, 'Y', ""),
    row(t::kUnused13, 0, L::path, false, false, 0, ""),
    row(t::kNx, 'n', L::board, true, false, 'N', "NX"),
    row(t::kNoBase15, 'l', L::path, false, false, 0, ""),
};

// This also catches a row left out at the end: it would be value-initialised with code 0, which
// differs from its index.
static_assert([] {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].code != i) return false;
    return true;
}(), "the table stands in code order");

}  // namespace

const AreaTypeInfo& area_type_info(std::uint8_t code) {
    return code < kTable.size() ? kTable[code] : kTable[area_type::kUnused13];
}

std::uint8_t area_type_of_letter(char letter) {
    // The match is exact: 's' gives 1, but 'S' matches no row and falls through to 0.
    for (const AreaTypeInfo& i : kTable)
        if (i.letter != 0 && i.letter == letter) return i.code;
    return area_type::kXbbs;
}

}  // namespace qir
