#pragma once
// printf-style formatting into a std::string: the screen, the log and the file names of
// the tosser are all written with the C formats they are given in.
#include <cstdarg>
#include <string>
#include <string_view>

namespace qir {

std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* fmt, std::va_list ap);

// What "%<width>lu" gives, without printf: the screen writes several for every message.
std::string padded_number(unsigned long value, std::size_t width);
// What "%0<digits>lx" gives.
std::string hex_number(unsigned long value, std::size_t digits);

}  // namespace qir

namespace qir {
// "Jan" ... "Dec" for month 0-11 ("???" for anything else).
const char* english_month(int month0);

// Equal without regard to the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);
// The text with its ASCII letters in capitals: a key that equal_ignoring_case texts share.
std::string in_capitals(std::string_view s);
// A text from a message or a file, fit for one log line: control characters (a CR or LF
// would start a line of its own) shown as '?'.
std::string log_safe(std::string_view s);
}  // namespace qir
