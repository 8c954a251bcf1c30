#pragma once
// printf-style formatting into a std::string: the screen, the log and the file names of
// the tosser are all written with the C formats they are given in.
#include <cstdarg>
#include <string>

namespace qir {

std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* fmt, std::va_list ap);

}  // namespace qir

namespace qir {
// "Jan" ... "Dec" for month 0-11 ("???" for anything else).
const char* english_month(int month0);
}  // namespace qir
