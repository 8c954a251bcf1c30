/*
 * Builds the text of a configuration from the converter's settings: a head, one line per area and
 * a tail. A one-letter argument picks a row of the type table, and that row's keyword and kind
 * then decide how the head and the area lines look. The code opens no files itself: the reader
 * pulls bytes through a callback, and the caller numbers the areas and joins the pieces in order.
 */
#include "arealist/area_list.h"

#include <array>
#include <cstdio>

#include "platform/paths.h"

namespace arealist {
namespace {
// Each keyword is padded to ten characters, so the path that configuration_head appends starts in
// the same column as after "OUTBOUND  ". H and G share a keyword and differ only in the letter
// that begins their area lines.
constexpr std::array<AreaType, 13> kTypes = {{
    {'X', "MSGDIR    ", AreaLineKind::numbered},
    {'H', "HMSGDIR   ", AreaLineKind::numbered},
    {'G', "HMSGDIR   ", AreaLineKind::numbered},
    {'S', nullptr, AreaLineKind::path},
    {'J', nullptr, AreaLineKind::path},
    {'*', nullptr, AreaLineKind::path},
    {'T', nullptr, AreaLineKind::path},
    {'R', nullptr, AreaLineKind::path},
    {'Z', "EMSGDIR   ", AreaLineKind::numbered},
    {'W', "WCMSGDIR  ", AreaLineKind::numbered},
    {'N', "NXMSGDIR  ", AreaLineKind::numbered},
    {'K', nullptr, AreaLineKind::dowsel},
    {'P', nullptr, AreaLineKind::passthrough},
}};

constexpr std::string_view kLineEnd = "\r\n";

// "%-50.50s": the newsgroup padded with blanks or cut to exactly 50 characters.
std::string column50(std::string_view s) {
    // substr does not throw on a short or empty name, so resize only has to pad: a 3-character
    // name gains 47 blanks.
    std::string out(s.substr(0, 50));
    out.resize(50, ' ');
    return out;
}

std::string hex(std::uint32_t n) {
    // 32 bits give at most 8 hex digits, so the buffer has room to spare; 26 becomes "1a".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", unsigned(n));
    return buf;
}

bool is_blank(int c) { return c == ' ' || c == '\t'; }
// The negative end mark counts as a line end, which stops a word that the list ends with.
bool ends_line(int c) { return c == '\n' || c == '\r' || c < 0; }

constexpr std::string_view kUsage =
    "Usage: fenwax <type> <msgpath> <outbound> <inbound> <logfile>\n"
    "       fenwax --help | --version\n"
    "\n"
    "Reads morvalis.txt in the current directory (one newsgroup a line) and writes\n"
    "vozar.cfg there: a starter qir configuration with one news area per newsgroup.\n"
    "\n"
    "<type>     the areas' message base:\n"
    "             * *.MSG directories    S Squish    J JAM    P passthrough\n"
    "             X XBBS   H Hudson   G GoldBase   Z EzyCom   W WildCat   N NX\n"
    "             T Telegard   R Renegade   K a DOWSEL area list\n"
    "             (qir handles * and P so far)\n"
    "<msgpath>  the directory of the message bases (no trailing /)\n"
    "<outbound> qir's outbound directory (no trailing /)\n"
    "<inbound>  qir's inbound directory (no trailing /)\n"
    "<logfile>  qir's log file\n"
    "\n"
    "Example:\n"
    "  fenwax '*' /var/spool/ftn/msgs /var/spool/ftn/out /var/spool/ftn/in /var/log/ftn/qir.log\n"
    "\n"
    "Exit codes: 0 done (also without morvalis.txt: nothing is written); 1 usage;\n"
    "2 vozar.cfg cannot be written.\n";
}  // namespace

std::optional<AreaType> area_type_of(std::string_view argument) {
    // The length test also keeps argument[0] from being read on an empty argument. The match is
    // case-sensitive, so "x" names no type.
    if (argument.size() != 1) return std::nullopt;
    for (const AreaType& t : kTypes) {
        if (t.letter == argument[0]) return t;
    }
    return std::nullopt;
}

std::string configuration_head(const ConverterSettings& s) {
    std::string out;
    auto line = [&](std::string_view a, std::string_view b = {}) {
        out.append(a);
        out.append(b);
        out.append(kLineEnd);
    };
    line("ADDRESS   0:0/0.0@Fidonet");
    line("OUTBOUND  ", s.outbound_path);
    // The null test must stay: building a string_view from a null pointer is undefined. Path and
    // dowsel types carry the message path in their area lines instead.
    if (s.type.base_directory_keyword) line(s.type.base_directory_keyword, s.message_path);
    line("LOGFILE   ", s.log_name);
    line("INBOUND   ", s.inbound_path);
    line("DISKBUFECHO QIRECHO.TMP");
    line("DISKBUFTAG  QIRTAG.TMP");
    line("FASTLOGS");
    line("FIND_ONCE");
    line("BREAKLEN 63000");
    line("SHARERETRIES 60");
    line("INTERNOTSCANNED");
    return out;
}

std::string area_line(const ConverterSettings& s, std::string_view newsgroup, std::uint32_t n) {
    std::string out;
    switch (s.type.kind) {
        case AreaLineKind::numbered: {
            char number[16];
            // Four is the least width, not a limit: 7 gives "   7" and 12345 keeps all its digits.
            std::snprintf(number, sizeof number, "%4u", unsigned(n));
            out = std::string(1, s.type.letter) + "ECHOI " + column50(newsgroup) + " " + number + " _ ]";
            break;
        }
        case AreaLineKind::path:
            out = std::string(1, s.type.letter) + "ECHOI " + column50(newsgroup) + " " +
                  platform::join_path(s.message_path, hex(n)) + " _ ]";
            break;
        case AreaLineKind::passthrough:
            // Neither the number nor the message path is used here, and the letter is fixed
            // because P is the only row of this kind.
            out = "PECHOI " + column50(newsgroup) + " _ _ ]";
            break;
        case AreaLineKind::dowsel:
            out = "AREA " + column50(newsgroup) + " " + platform::join_path(s.message_path, hex(n));
            break;
    }
    out.append(kLineEnd);
    return out;
}

std::string configuration_tail() { return "; 'D End!\r\n"; }

// Each turn of the loop consumes one line. On false, newsgroup may still hold an earlier name or
// be empty, so use it only after true.
bool NewsgroupReader::next(std::string& newsgroup) {
    for (;;) {
        int c = next_char_();
        if (c < 0) return false;
        // The first character alone decides: " alt.test" is skipped whole, while "alt.test more"
        // gives "alt.test".
        bool names_one = !is_blank(c) && !ends_line(c);
        newsgroup.clear();
        while (names_one && !is_blank(c) && !ends_line(c)) {
            newsgroup.push_back(char(c));
            c = next_char_();
        }
        // The rest of the line; a CR alone is taken as part of a CR LF or a stray byte.
        while (c >= 0 && c != '\n') c = next_char_();
        // This must come before the end test, or a last line without a line end would lose its
        // name. The next call then asks next_char_ again and relies on another negative value.
        if (names_one) return true;
        if (c < 0) return false;
    }
}

std::string_view usage_text() { return kUsage; }

}  // namespace arealist
