#pragma once
// Which files of the archive directory are mail archives, and the name a failed one is
// moved to.
#include <string>
#include <string_view>

namespace unpacker {

// With the name upper-cased: an extension of the day letters MO TU WE TH FR SA SU and a
// digit after a non-empty name (0000FFFF.MO0), or the name MORVALIS with any extension.
bool is_mail_archive_name(std::string_view name);

// The name with the first character of its extension replaced by B (b when that
// character is lower case), so later scans pass it by; "" when it has no extension.
std::string failed_archive_name(std::string_view name);

}  // namespace unpacker
