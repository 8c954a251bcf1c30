/*
 * Turns numbers and texts into strings. vformat_text does the printf work and format_text wraps
 * it, while the two number functions use to_chars and pad on the left. The case functions and
 * log_safe work byte by byte and leave bytes from 0x80 up unchanged.
 */
#include "tosser/core/text_format.h"

#include <charconv>
#include <cstdio>

namespace qir {

std::string padded_number(unsigned long value, std::size_t width) {
    char buf[24];
    const std::size_t n = std::size_t(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
    // A value wider than the field is kept whole: at width 4, 7 gets three blanks and 12345 stays
    // as it is. Comparing first keeps the unsigned subtraction from wrapping.
    std::string out(n < width ? width - n : 0, ' ');
    out.append(buf, n);
    return out;
}

std::string hex_number(unsigned long value, std::size_t digits) {
    char buf[24];
    const std::size_t n = std::size_t(std::to_chars(buf, buf + sizeof buf, value, 16).ptr - buf);
    std::string out(n < digits ? digits - n : 0, '0');
    out.append(buf, n);
    return out;
}

std::string vformat_text(const char* fmt, std::va_list ap) {
    std::va_list again;
    // The first vsnprintf uses up ap, so the second pass, for results of 256 characters or more,
    // needs its own copy.
    va_copy(again, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        // The extra byte holds the NUL that vsnprintf writes; the last resize drops it.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

std::string format_text(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::string s = vformat_text(fmt, ap);
    va_end(ap);
    return s;
}

const char* english_month(int month0) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month0 >= 0 && month0 < 12 ? kMonths[month0] : "???";
}

std::string in_capitals(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string log_safe(std::string_view s) {
    std::string out(s);
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and turn into
    // '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace qir
