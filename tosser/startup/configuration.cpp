/*
 * Turns the configuration text into the settings and tables of the run. read_configuration opens
 * one file after another, as areafile chains them, and gives each to read_configuration_from,
 * which looks a line's first word up in two keyword tables and otherwise tries it as the type word
 * of an area line. The handlers share one TokenReader with that loop and must leave it behind what
 * belongs to them, because the next token is taken as a new keyword. A value that fails its check
 * goes to configuration_problem and reading goes on; the problems are logged together after the
 * last file.
 */
#include "tosser/startup/configuration.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <set>

#include "platform/paths.h"
#include "tosser/core/configuration_problems.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// The configuration file is tried this often whatever shareretries says.
constexpr unsigned kConfigTries = 254;

// The inner cast is needed because tolower takes the value of an unsigned char or EOF, and a plain
// char above 127 may be negative.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An empty value stays empty, which is how apply_directory_defaults recognises a directory that
// was not set.
std::string directory(std::string s) {
    s = without_trailing_blanks(std::move(s));
    return s.empty() ? s : platform::strip_trailing_separator(s);
}

// A relative name in a configuration file is taken from that file's directory, so the
// file means the same from cron as from a shell in its own directory.
std::string configured_path(const TokenReader& r, std::string name) {
    // An empty name must stay empty; joined, it would turn into the configuration file's own
    // directory and look like a set value.
    if (name.empty() || name.front() == platform::kSeparator) return name;
    const std::string dir = platform::dir_name(r.origin());
    // In /etc/qir/main.cfg the name "bad" becomes /etc/qir/bad. A configuration file opened by a
    // bare name has no directory part, so the name then stays relative to the current directory.
    return dir.empty() ? name : platform::join_path(dir, name);
}

// A directory that the run reads or writes must be there before the run starts.
void require_directory(RunContext& ctx, const TokenReader& r, const char* what,
                       const std::string& dir) {
    // An empty setting names no directory and is accepted here.
    if (dir.empty() || ctx.fs.directory_exists(dir)) return;
    configuration_problem(ctx, r, format_text("%s directory %s does not exist", what, dir.c_str()));
}

// The directory a file is to be made in.
void require_directory_of(RunContext& ctx, const TokenReader& r, const char* what,
                          const std::string& file) {
    // A bare file name has no directory part, so there is nothing to look for.
    const std::string dir = platform::dir_name(file);
    if (dir.empty() || ctx.fs.directory_exists(dir)) return;
    configuration_problem(ctx, r, format_text("%s %s: its directory %s does not exist", what,
                                              file.c_str(), dir.c_str()));
}

// The value of a numeric keyword: decimal digits only, at most `max`; nothing (and a
// message) otherwise, so the setting keeps its default.
std::optional<std::uint32_t> number_value(RunContext& ctx, const TokenReader& r,
                                          const char* keyword, const std::string& text,
                                          std::uint32_t max) {
    const std::string t = without_trailing_blanks(text);
    // Ten characters are enough for 4294967295, the largest limit in use, and keep stoull far from
    // overflow. The length counts leading zeros too, so "00000000001" is refused, as are "+5",
    // "-1" and an empty text.
    bool digits = !t.empty() && t.size() <= 10;
    for (char c : t) digits = digits && c >= '0' && c <= '9';
    // `digits` has to be tested first: stoull throws on a text without digits. With a `max` of
    // 255, "255" is taken and "256" refused.
    if (digits && std::stoull(t) <= max) return static_cast<std::uint32_t>(std::stoull(t));
    configuration_problem(ctx, r, format_text("%s \"%s\": expected a whole number from 0 to %lu",
                                              keyword, shown_text(t).c_str(), (unsigned long)max));
    return std::nullopt;
}

void getting(RunContext& ctx, std::string_view text) {
    window_print(ctx, ctx.settings.colors.config, text);
}

// Opens one configuration file: 254 tries, one second apart, unless it does not exist.
File open_configuration(RunContext& ctx, const std::string& name) {
    RetryOptions options;
    options.directory_is_missing = true;
    // The first file is opened before a shareretries line can have been read, so the number of
    // tries cannot come from there.
    options.limit = kConfigTries;
    options.own_count = true;
    // The lambda holds ctx by reference and sleeps through ctx.clock, so the pace of the tries is
    // that of the clock the run was given.
    options.wait = [&](unsigned failures) {
        window_printf(ctx, ctx.settings.colors.config, "Share problem, retry #%u\n\r", failures);
        ctx.clock.sleep_seconds(1);
    };
    if (File f = retry_open(ctx, name, "r", options)) return f;
    const std::string message = format_text("Can't open configfile \"%s\"", name.c_str());
    window_printf(ctx, ctx.settings.colors.config, "%s\n\r", message.c_str());
    // The message must be in place before abandon_run, which leaves by an exception; this path has
    // no File to return.
    ctx.exit_message = message;
    abandon_run(ctx, 1);
}

using Handler = void (*)(RunContext&, TokenReader&, std::string*);

// One row of a keyword table. The name must be in lower case, since the main loop lowers a word
// before it looks it up. The handler is a plain function pointer, so the lambdas in the tables can
// capture nothing and get what they need as parameters; the third is where areafile leaves its
// file name.
struct Keyword {
    const char* name;
    Handler handler;
};

std::string rest_of_line(TokenReader& r) { return r.read_token('\n'); }

// A keyword's value stands on the keyword's line; without it the next line would be
// taken as the value.
bool has_value(RunContext& ctx, TokenReader& r, std::string_view keyword) {
    // Nothing is consumed here, so after a refusal the main loop goes on with the next line.
    if (r.line_has_more()) return true;
    configuration_problem(ctx, r, std::string(keyword) + " needs a value on its line");
    return false;
}

// `what` names a directory that must exist: one the mailer reads or writes, which a
// mistyped name would quietly replace (bad mail's directory is made when needed).
template <std::string Settings::*field>
void read_dir(RunContext& ctx, TokenReader& r, const char* text, const char* what = nullptr) {
    getting(ctx, text);
    // Blanks and the trailing separator go first, then the name is tied to the configuration
    // file's directory. It is stored before the check below, so the setting holds it even when the
    // directory is reported missing.
    ctx.settings.*field = configured_path(r, directory(rest_of_line(r)));
    if (what) require_directory(ctx, r, what, ctx.settings.*field);
}

// `field` picks the colour to set. A refused number leaves the colour as it was, and the frame is
// redrawn either way.
void set_color(RunContext& ctx, TokenReader& r, const char* keyword, std::uint8_t Colors::*field) {
    if (auto n = number_value(ctx, r, keyword, rest_of_line(r), 255))
        ctx.settings.colors.*field = static_cast<std::uint8_t>(*n);
    draw_frame(ctx);
}

// In the order the keywords are compared.
const Keyword kKeywords[] = {
    {"address", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting address\n\r");
         parse_addresses(ctx, r, rest_of_line(r), AddressMode::own_address);
     }},
    {"accept_packets_for", [](RunContext& ctx, TokenReader& r, std::string*) {
         parse_addresses(ctx, r, rest_of_line(r), AddressMode::packets_for);
     }},
    {"dupe", [](RunContext& ctx, TokenReader& r, std::string*) {
         DupeArea d;
         d.tag = r.read_token(' ');
         window_printf(ctx, ctx.settings.colors.config, "Getting dupe area %s\n\r",
                       shown_text(d.tag).c_str());
         // If the tag ended its line, another read would take the first word of the next line as
         // the count.
         const std::string count = r.ended_line() ? std::string() : r.read_token(' ');
         // This looks at whichever read came last, of the tag or of the count. For "dupe FIDO.TEST
         // 500" the count ends the line, so the file name is missing and the entry is dropped with
         // nothing of the next line consumed.
         if (r.ended_line()) {
             configuration_problem(ctx, r, "dupe needs an area tag, a count of message keys "
                                           "and a file name, as \"dupe FIDO.TEST 500 fido_test.dup\"");
             return;
         }
         // After a bad count the rest of the line is still read and its directory checked, so one
         // run tells both problems and the reader ends at the next line.
         const auto n = number_value(ctx, r, "dupe count", count, 0xFFFFFFFFu);
         d.max_entries = n.value_or(0);
         d.file_name = configured_path(r, without_trailing_blanks(rest_of_line(r)));
         // Told now, not by a failed open of every message of the area's.
         const std::string dir = platform::dir_name(d.file_name);
         // The last directory found is remembered, so successive dupe lines for one directory ask
         // the file system once. A missing one clears the memory and is reported again for each
         // further line that names it.
         if (!dir.empty() && dir != ctx.dupe_directory_found && !ctx.fs.directory_exists(dir)) {
             ctx.dupe_directory_found.clear();
             configuration_problem(ctx, r, format_text(
                 "No directory %s for the dupe file of \"dupe %s %lu %s\"", dir.c_str(),
                 d.tag.c_str(), (unsigned long)d.max_entries, d.file_name.c_str()));
         } else {
             ctx.dupe_directory_found = dir;
         }
         // The test is whether a number was read, not whether it is nonzero: a count of "0" adds
         // an area with max_entries 0. A missing directory has been reported by now but does not
         // keep the area out.
         if (n) ctx.tables.dupe_areas.push_back(std::move(d));
     }},
    {"trans", [](RunContext& ctx, TokenReader& r, std::string*) {
         TranslationRecord t;
         t.name = r.read_token(' ');
         window_printf(ctx, ctx.settings.colors.config, "Getting trans %s\n\r",
                       shown_text(t.name).c_str());
         // In link_list mode the addresses go into t.links, so the record must be filled before it
         // is moved into the table.
         parse_addresses(ctx, r, rest_of_line(r), AddressMode::link_list, &t.links);
         ctx.tables.translations.push_back(std::move(t));
     }},
    {"areafile", [](RunContext& ctx, TokenReader& r, std::string* areafile) {
         getting(ctx, "Getting areafile\n\r");
         // The name is just noted here; the file is opened when the present one has been read to
         // its end. A second areafile line in the same file replaces the first.
         std::string name = configured_path(r, without_trailing_blanks(rest_of_line(r)));
         if (areafile) *areafile = std::move(name);
     }},
    {"pcboardext", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting PCB's LS extension\n\r");
         // At most three characters are kept; a shorter text is taken whole.
         ctx.settings.pcboardext = rest_of_line(r).substr(0, 3);
     }},
    {"routetype", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting Route Type\n\r");
         const std::string s = rest_of_line(r);
         bool known = false;
         // The first character alone decides. For an empty text `known` stays false, so the 1 is
         // not stored and the test below stops before s[0].
         const std::uint8_t t = s.empty() ? 1 : prefix_link_type(s[0], known);
         // Only the lower-case letters name a route type.
         if (known && s[0] != 'S' && s[0] != 'I') ctx.settings.routetype = t;
         else configuration_problem(ctx, r, "routetype: expected one of * + s # i");
     }},
    {"color_borleft", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_borleft", &Colors::borleft); }},
    {"color_config", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_config", &Colors::config); }},
    {"color_text", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_text", &Colors::text); }},
    {"color_texthigh", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_texthigh", &Colors::texthigh); }},
    {"color_info", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_info", &Colors::info); }},
    {"color_infohigh", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_infohigh", &Colors::infohigh); }},
    {"color_borright", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_borright", &Colors::borright); }},
    {"color_background", [](RunContext& c, TokenReader& r, std::string*) { set_color(c, r, "color_background", &Colors::background); }},
    {"background_char", [](RunContext& ctx, TokenReader& r, std::string*) {
         const std::string s = rest_of_line(r);
         // Kept as an unsigned byte, so a character above 127 does not turn negative; an empty
         // text gives 0.
         ctx.settings.colors.background_char = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
         draw_frame(ctx);
     }},
    {"shareretries", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting Share Retries\n\r");
         // 0xFFFF is the most the 16-bit setting holds, so the cast below cannot cut a number that
         // passed.
         if (auto n = number_value(ctx, r, "shareretries", rest_of_line(r), 0xFFFF))
             ctx.settings.shareretries = static_cast<std::uint16_t>(*n);
     }},
    {"breaklen", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting Break Length\n\r");
         const auto v = number_value(ctx, r, "breaklen", rest_of_line(r), 0xFFFF);
         // A refused text turns into 0 and goes the way of a written 0: the setting keeps its
         // value. 65535 passes the check and is stored as 65534.
         const auto n = static_cast<std::uint16_t>(v.value_or(0));
         // A length of 0 would let no reader make progress, and the text buffer holds
         // one character less than 65,535 beside its NUL.
         if (n != 0) ctx.settings.breaklen = std::min<std::uint16_t>(n, 65534);
     }},
    {"toname", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting ToName\n\r");
         // Each toname line adds a name to the list; none replaces an earlier one.
         ctx.tables.area_manager_names.push_back(without_trailing_blanks(rest_of_line(r)));
     }},
    {"journal", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting Journal Filename\n\r");
         ctx.settings.journal = configured_path(r, without_trailing_blanks(rest_of_line(r)));
         require_directory_of(ctx, r, "journal", ctx.settings.journal);
     }},
    {"logfile", [](RunContext& ctx, TokenReader& r, std::string*) {
         getting(ctx, "Getting Log Filename\n\r");
         ctx.settings.logfile = configured_path(r, without_trailing_blanks(rest_of_line(r)));
         require_directory_of(ctx, r, "logfile", ctx.settings.logfile);
     }},
    {"msgdir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::msgdir>(c, r, "Getting Message Dir\n\r"); }},
    {"hmsgdir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::hmsgdir>(c, r, "Getting Hudson Dir\n\r"); }},
    {"emsgdir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::emsgdir>(c, r, "Getting Ezycom Dir\n\r"); }},
    {"wcmsgdir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::wcmsgdir>(c, r, "Getting WildCat! Dir\n\r"); }},
    {"nxmsgdir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::nxmsgdir>(c, r, "Getting NXFormat Dir\n\r"); }},
    {"fixpath", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::fixpath>(c, r, "Getting AreaFix Dir\n\r"); }},
    {"outbound", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::outbound>(c, r, "Getting Outbound Direcotory\n\r", "outbound"); }},
    {"inbound", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::inbound>(c, r, "Getting Inbound Dir\n\r", "inbound"); }},
    {"badmaildir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::badmaildir>(c, r, "Getting BadMail Dir\n\r"); }},
    {"qwkdir", [](RunContext& c, TokenReader& r, std::string*) { read_dir<&Settings::qwkdir>(c, r, "Getting QWK Dir\n\r"); }},
};

// The member pointer is a template argument, so each flag gets its own plain function that fits
// Handler. It reads nothing: "fastlogs debug" on one line sets both flags, the second word being
// the next keyword. No line turns a flag off again.
template <bool Flags::*flag>
void set_flag(RunContext& ctx, TokenReader&, std::string*) {
    ctx.settings.flags.*flag = true;
}

const Keyword kFlagKeywords[] = {
    {"internotscanned", set_flag<&Flags::internotscanned>},
    {"qwknotscanned", set_flag<&Flags::qwknotscanned>},
    {"pvtechoasnet", set_flag<&Flags::pvtechoasnet>},
    {"noseenbys", set_flag<&Flags::noseenbys>},
    {"fastlogs", set_flag<&Flags::fastlogs>},
    {"debug", set_flag<&Flags::debug>},
    {"no_delete", set_flag<&Flags::no_delete>},
    {"no_tg_tearorigin", set_flag<&Flags::no_tg_tearorigin>},
    {"no_pcb_tearorigin", set_flag<&Flags::no_pcb_tearorigin>},
    {"no_wc_tearorigin", set_flag<&Flags::no_wc_tearorigin>},
    {"no_badmail", set_flag<&Flags::no_badmail>},
    {"no_dupemail", set_flag<&Flags::no_dupemail>},
    {"shut_up", set_flag<&Flags::shut_up>},
    {"pcb_not_normal", set_flag<&Flags::pcb_not_normal>},
    {"don't_use_real", set_flag<&Flags::dont_use_real>},
    {"fix_dupes_later", set_flag<&Flags::fix_dupes_later>},
    {"wc_dirty", set_flag<&Flags::wc_dirty>},
    {"find_once", set_flag<&Flags::find_once>},
    {"no_strip_junk", set_flag<&Flags::no_strip_junk>},
    {"fast_search", set_flag<&Flags::fast_search>},
    {"use_xms", set_flag<&Flags::use_xms>},
    {"diskbuftag", [](RunContext& ctx, TokenReader& r, std::string*) {
         // The main loop checks for a value just with the words of kKeywords, so this row does it
         // itself. The check precedes the flag, which is thus not set without a file name on the
         // line.
         if (!has_value(ctx, r, "diskbuftag")) return;
         ctx.settings.flags.diskbuftag = true;
         ctx.settings.diskbuftag_file = configured_path(r, without_trailing_blanks(rest_of_line(r)));
     }},
    {"diskbufecho", [](RunContext& ctx, TokenReader& r, std::string*) {
         if (!has_value(ctx, r, "diskbufecho")) return;
         ctx.settings.flags.diskbufecho = true;
         ctx.settings.diskbufecho_file = configured_path(r, without_trailing_blanks(rest_of_line(r)));
     }},
};

// A null handler means that the word is no keyword.
struct FoundKeyword {
    Handler handler = nullptr;
    bool takes_value = false;  // the keywords of kKeywords; a flag stands alone
};

// Compares whole words, kKeywords first; `word` must already be in lower case.
FoundKeyword find_keyword(std::string_view word) {
    for (const Keyword& k : kKeywords)
        if (word == k.name) return {k.handler, true};
    for (const Keyword& k : kFlagKeywords)
        if (word == k.name) return {k.handler, false};
    return {};
}

// Runs after each file of the chain. A directory filled in here counts as set from then on: a
// later file can still name its own badmaildir or qwkdir, but a new inbound there no longer
// carries over to them.
void apply_directory_defaults(Settings& s) {
    if (s.badmaildir.empty()) s.badmaildir = s.inbound;
    if (s.qwkdir.empty()) s.qwkdir = s.inbound;
}

}  // namespace

// Looks for "echo" behind at most three leading letters, room for the two option letters and the
// type letter that read_area_line takes off: "secho" has it at 1, "dasecho" at 3. What follows
// "echo" is not looked at. The length test also keeps substr from starting beyond the end, which
// would throw.
bool is_area_type_word(std::string_view w) {
    if (w.size() <= 3) return false;
    if (w == "echo") return true;
    for (std::size_t at = 1; at <= 3; ++at)
        if (w.substr(at, 4) == "echo") return true;
    return false;
}

// Takes the type word apart from the front, then reads the fields in their fixed order. "dasechoi"
// loses its "d" (kLog) and its "a" (kA), leaving "sechoi": the last letter sets kNews and the
// first, "s", picks the base type. The record is a local that enters the table in the last step,
// so a line that breaks off early leaves no half-filled area behind.
void read_area_line(RunContext& ctx, TokenReader& reader, std::string_view type_word) {
    std::string w(type_word);
    AreaRecord area;
    if (!w.empty() && w[0] == 'd') {
        w.erase(0, 1);
        area.area_flags |= area_flag::kLog;
    } else if (w.size() > 1 && w[1] == 'd') {
        // The "d" may also stand second: "sdecho" becomes "secho", and "adsecho" becomes "asecho",
        // whose "a" is then taken off below.
        w.erase(1, 1);
        area.area_flags |= area_flag::kLog;
    }
    if (!w.empty() && w[0] == 'a') {
        w.erase(0, 1);
        area.area_flags |= area_flag::kA;
    }
    // Must look at the end of the word, as the first letter is the type. A word has one last
    // letter, so an area gets one of the two flags at most.
    if (!w.empty() && w.back() == 'i') area.area_flags |= area_flag::kNews;
    else if (!w.empty() && w.back() == 'q') area.area_flags |= area_flag::kQwk;
    // A word that passed is_area_type_word still has its "echo" here; the empty case can arise for
    // a direct caller, with "d" or "da".
    area.area_type = w.empty() ? area_type::kXbbs : area_type_of_letter(w[0]);
    const AreaTypeInfo& type = area_type_info(area.area_type);

    const std::uint8_t attr = ctx.settings.colors.config;
    // Every field stands on the type word's line; read on, a short line would take the
    // next one as its links.
    const auto short_line = [&] {
        configuration_problem(ctx, reader,
                              format_text("%s %s: an area line is type, tag, location%s and "
                                          "the links (or ]) on one line",
                                          shown_text(type_word).c_str(), shown_text(area.tag).c_str(),
                                          area.is_news() || area.is_qwk() ? ", alternate name" : ""));
    };
    if (!reader.line_has_more()) return short_line();
    area.tag = reader.read_token(' ');
    if (!reader.line_has_more()) return short_line();
    // Padded and cut to 20 characters on the screen, so the locations line up; area.tag keeps its
    // full length.
    window_printf(ctx, attr, "%-20.20s ", area.tag.c_str());
    // Read whatever the type is. A type with neither board nor path drops the word, but it must be
    // on the line, or the links would be taken for it.
    const std::string location = reader.read_token(' ');
    if (type.location == BaseLocation::board) {
        area.board = static_cast<std::uint16_t>(leading_number(location));
        window_printf(ctx, attr, "#%3u", unsigned(area.board));
    } else if (type.location == BaseLocation::path) {
        // The full path is stored, while the screen shows the location as it was written.
        area.path = configured_path(reader, location);
        area.has_path = true;
        window_print(ctx, attr, shown_text(location));
    }
    window_print(ctx, attr, "\n\r");
    // Something has to follow the location, so an area without links is written with a "]".
    if (!reader.line_has_more()) return short_line();
    if (area.is_news() || area.is_qwk()) {
        const std::string alt = reader.read_token(' ');
        if (!reader.line_has_more()) return short_line();
        // "_" stands for the tag itself: an area FIDO.TEST with "_" here gets the alternate name
        // FIDO.TEST.
        area.alt_name = alt == "_" ? area.tag : alt;
        area.has_alt_name = true;
    }
    const std::string links_text = reader.read_token('\n');
    if (!links_text.empty() && links_text[0] != ']') {
        LinkList links;
        parse_addresses(ctx, reader, links_text, AddressMode::link_list, &links);
        // The tables take over the list, because `links` ends with this block while the area goes
        // on using it. With "]" or no address found, area.links is left unset, and readers have to
        // test for that.
        if (!links.empty()) area.links = ctx.tables.areas.keep_link_list(std::move(links));
    }
    // Stands behind the checks for short lines, so a line that is refused opens no base.
    if (type.opens_at_first_area) open_base_at_first_area(ctx, area.area_type);
    ctx.tables.areas.add_area(ctx, area);
}

void read_configuration_from(RunContext& ctx, TokenReader& reader, std::string* areafile) {
    for (;;) {
        std::string word = reader.read_token(' ');
        // A blank line gives an empty token as well, so an empty word alone does not mean the end
        // of the text.
        if (word.empty()) {
            if (reader.at_end()) return;
            continue;
        }
        // A line of tabs is as blank to the eye as an empty one.
        if (word.find_first_not_of('\t') == std::string::npos) continue;
        // The keyword alone is lowered. The handlers read their values afterwards with the case
        // kept, which file names and tags need.
        word = lower(std::move(word));
        // "pvtechoasnet" holds "echo" at its fourth character; taken for an area line it
        // could never be set and would swallow the lines after it. No type word of an
        // area line is also a keyword, so an exact keyword is looked for first.
        const FoundKeyword k = find_keyword(word);
        if (k.handler) {
            // A keyword without its value is reported by has_value and its handler is not called,
            // so a handler from kKeywords can count on something to read.
            if (!k.takes_value || has_value(ctx, reader, word)) k.handler(ctx, reader, areafile);
        } else if (is_area_type_word(word)) {
            read_area_line(ctx, reader, word);
        } else {
            configuration_problem(ctx, reader, "unknown keyword \"" + shown_text(word) + "\"");
            // The rest of its line is no keyword either.
            if (reader.line_has_more()) reader.read_token('\n');
        }
    }
}

void read_configuration(RunContext& ctx, const std::string& file_name) {
    std::string name = file_name;
    std::set<std::string> read_already;
    // What an earlier reading found on the disk may no longer hold.
    ctx.dupe_directory_found.clear();
    try {
        while (!name.empty()) {
            File f = open_configuration(ctx, name);
            // The set holds f->path(), and the test below asks for resolve_case(name). Both must
            // give the same form of a name, or a chain that comes back would go unnoticed.
            read_already.insert(f->path());
            clear_log_window(ctx, ctx.settings.colors.config);
            TokenReader reader(*f);
            // Must be set before reading, as configured_path takes the directory from it. Each
            // chained file thus resolves names from its own directory, not from that of the first
            // file.
            reader.set_origin(name);
            // Declared inside the loop, so it starts empty for each file, and a file without an
            // areafile line ends the chain.
            std::string areafile;
            read_configuration_from(ctx, reader, &areafile);
            // The reader refers to this file and is not used again; releasing it here means that
            // one configuration file at a time is open.
            f.reset();
            apply_directory_defaults(ctx.settings);
            name = areafile;
            // A chain that comes back to a file already read would never end.
            if (!name.empty() && read_already.count(ctx.fs.resolve_case(name))) {
                log_line(ctx, "areafile %s was read already", log_safe(shown_text(name)).c_str());
                // Leaves the loop and not the function: what was read stays in force, and the
                // problems are still logged.
                break;
            }
        }
        log_configuration_problems(ctx);
    } catch (const std::bad_alloc&) {
        // The try block spans the whole chain, so a failed allocation in a handler or a growing
        // table arrives here too.
        window_print(ctx, 12, "\aNot Enough memory\n\r");
        end_run(ctx, "Not Enough Mem");
    }
}

}  // namespace qir
