/*
 * Recognizes mail archives by name alone and makes the name that takes a failed one out of that
 * test. No day pair begins with B, so 0000FFFF.MO0 becomes 0000FFFF.BO0, which is no longer
 * accepted.
 */
#include "unpacker/mail_archive_name.h"

#include <array>
#include <cctype>

namespace unpacker {
namespace {
// toupper is undefined for negative values other than EOF, which a plain char above 127 can be;
// hence the cast.
char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

std::string upper_case(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}
}  // namespace

bool is_mail_archive_name(std::string_view name) {
    std::string n = upper_case(name);
    std::size_t dot = n.rfind('.');
    std::string_view stem = dot == std::string::npos ? std::string_view(n) : std::string_view(n).substr(0, dot);
    if (stem == "MORVALIS") return true;
    // The dot == 0 case refuses a bare ".MO0", which has no stem.
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view ext = std::string_view(n).substr(dot + 1);
    if (ext.size() != 3 || !std::isdigit(static_cast<unsigned char>(ext[2]))) return false;
    static constexpr std::array<std::string_view, 7> kDays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (std::string_view day : kDays) {
        if (ext.substr(0, 2) == day) return true;
    }
    return false;
}

std::string failed_archive_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return "";
    std::string out(name);
    out[dot + 1] = std::islower(static_cast<unsigned char>(out[dot + 1])) ? 'b' : 'B';
    return out;
}

}  // namespace unpacker
