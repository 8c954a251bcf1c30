/*
 * Cuts the configuration text into tokens and stores what they say in the settings. One loop reads
 * a keyword, then takes its values from the same tokenizer, whose position all of them share.
 * Tokens run on over line ends, so the loop asks whether the line has more before it takes a
 * value. A mistake is noted with its line and reading goes on, so one run can report several.
 * Reading from a file also puts the file's name into the messages and resolves relative paths.
 */
#include "router/router_config.h"

#include <cctype>

#include "platform/paths.h"
#include "platform/shared_file.h"

namespace yarp {

namespace {

constexpr std::size_t kMaxToken = 1023;

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

class ConfigTokens {
public:
    explicit ConfigTokens(std::string_view text) : text_(text) {}

    // The next token that ends at a blank or the line end.
    std::optional<std::string> word() { return next(true); }
    // The line (from 1) on which the last token began.
    int line() const { return line_; }
    // Whether the current line holds more than blanks and a comment.
    bool line_has_more() const {
        // Looks ahead on a copy of the position, so asking consumes nothing and the next token
        // still starts where it would have.
        std::size_t at = pos_;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
        return at < text_.size() && !is_line_end(text_[at]) && text_[at] != ';';
    }
    // Skips what is left of the current line.
    void skip_line() {
        while (pos_ < text_.size() && !is_line_end(text_[pos_])) ++pos_;
    }
    // The next token that runs to the line end.
    std::optional<std::string> rest_of_line() {
        // A token of nothing but tabs is empty once trimmed, so the search goes on with the next
        // one.
        for (;;) {
            auto t = next(false);
            if (!t) return t;
            while (!t->empty() && (t->back() == ' ' || t->back() == '\t')) t->pop_back();
            if (!t->empty()) return t;
        }
    }

private:
    std::optional<std::string> next(bool blank_ends) {
        for (;;) {
            // Only blanks and line ends are skipped here. A tab becomes part of the token, which
            // is why the callers deal with tabs themselves.
            while (pos_ < text_.size() && (text_[pos_] == ' ' || is_line_end(text_[pos_]))) {
                // CR LF, a lone CR and a lone LF each end one line.
                if (text_[pos_] == '\n' || (text_[pos_] == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n')))
                    ++line_no_;
                ++pos_;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            // Taken before the token is read, so messages name the line it starts on, not the one
            // reached afterwards.
            line_ = line_no_;
            std::string token;
            while (pos_ < text_.size()) {
                char c = text_[pos_];
                // The line end is left unread: line_has_more must still see it, and the skipping
                // loop above counts it when the next token is fetched.
                if (is_line_end(c) || (blank_ends && c == ' ')) break;
                // A semicolon starts a comment even in the middle of a token, so "ARCA;old" gives
                // "ARCA".
                if (c == ';') {
                    while (pos_ < text_.size() && !is_line_end(text_[pos_])) ++pos_;
                    break;
                }
                // Characters past the limit are read but dropped, so the tail of an overlong token
                // does not come back as a token of its own.
                if (token.size() < kMaxToken) token.push_back(c);
                ++pos_;
            }
            if (!token.empty()) return token;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_no_ = 1;
    int line_ = 1;
};

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A flavour names a flow file (".?lo") and must stay a plain name there.
std::optional<char> parse_flavour(const std::string& token) {
    // Needs a token that is not empty, which the tokenizer ensures. Only the first character
    // counts: "hold" gives 'H'.
    unsigned char c = static_cast<unsigned char>(token[0]);
    // isalnum follows the locale, so the second test keeps the letter within ASCII.
    if (!std::isalnum(c) || c >= 0x80) return std::nullopt;
    return char(std::toupper(c));
}

std::optional<std::uint16_t> parse_part(std::string_view s, bool wildcards) {
    if (s.empty()) return std::nullopt;
    if (s[0] == '*') {
        if (!wildcards) return std::nullopt;
        return kWildcard;
    }
    // Five digits give at most 99999, so the sum below cannot overflow before it is compared with
    // 65535. Leading zeros count as digits too: "000001" is refused.
    if (s.size() > 5) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint32_t(c - '0');
    }
    if (v > 0xFFFF) return std::nullopt;
    return std::uint16_t(v);
}

}  // namespace

// In "2:5020/100.3" the colon is at 1, the slash at 6 and the dot at 10, so the net is the 4
// characters from 2 and the node the 3 characters from 7. An empty part is refused, also after a
// dot with nothing behind it.
std::optional<ftn::FtnAddress> parse_address(std::string_view text, bool wildcards) {
    auto colon = text.find(':');
    auto slash = text.find('/');
    if (colon == text.npos || slash == text.npos || slash < colon) return std::nullopt;
    auto dot = text.find('.', slash);
    auto zone = parse_part(text.substr(0, colon), wildcards);
    auto net = parse_part(text.substr(colon + 1, slash - colon - 1), wildcards);
    auto node = parse_part(text.substr(slash + 1, dot == text.npos ? text.npos : dot - slash - 1), wildcards);
    if (!zone || !net || !node) return std::nullopt;
    std::uint16_t point = *node == kWildcard ? kWildcard : 0;
    if (dot != text.npos) {
        auto p = parse_part(text.substr(dot + 1), wildcards);
        if (!p) return std::nullopt;
        point = *p;
    }
    return ftn::FtnAddress{*zone, *net, *node, point};
}

std::vector<std::string> parse_router_config(std::string_view text, RouterSettings& settings) {
    std::vector<std::string> problems;
    // TYPE and COMPRESS write to routes.front(), so there has to be a default route before the
    // first keyword is read.
    if (settings.routes.empty()) settings.routes.push_back(Route{});
    ConfigTokens tokens(text);
    int line = 1;
    // Holds `line` by reference, so a message carries the line of the keyword being handled at
    // that moment.
    auto problem = [&](const std::string& what) { problems.push_back("line " + std::to_string(line) + ": " + what); };
    auto missing = [&](const std::string& keyword) { problem(keyword + " has no value on its line"); };
    while (auto token = tokens.word()) {
        line = tokens.line();
        // A line of tabs is as blank to the eye as an empty one.
        if (token->find_first_not_of('\t') == std::string::npos) continue;
        // Keywords are compared in upper case, so "compress" works as well; messages about an
        // unknown one quote it as written.
        std::string keyword = upper(*token);
        if (keyword == "FD") {
            settings.fd_mode = true;
        } else if (keyword == "COMPRESS" || keyword == "OUTBOUND" || keyword == "MSGDIR" ||
                   keyword == "LOGFILE" || keyword == "MYADDR" || keyword == "TYPE") {
            // A value taken from the next line would be a setting nobody wrote.
            if (!tokens.line_has_more()) { missing(keyword); continue; }
            auto value = tokens.rest_of_line();
            if (!value) { missing(keyword); break; }
            if (keyword == "COMPRESS") {
                settings.routes.front().compressor = *value;
            } else if (keyword == "OUTBOUND") {
                settings.outbound_path = *value;
                settings.outbound_line = line;
            } else if (keyword == "MSGDIR") {
                settings.message_directory = *value;
                settings.message_directory_line = line;
            } else if (keyword == "LOGFILE") {
                settings.log_file = *value;
                settings.log_file_line = line;
            } else if (keyword == "TYPE") {
                if (auto f = parse_flavour(*value)) settings.routes.front().flavour = *f;
                else problem("TYPE " + *value + ": not a flavour letter");
            } else if (auto a = parse_address(*value, false)) {
                // MYADDR is the one keyword left at this point, and wildcards are refused because
                // it names a single system.
                settings.own_address = *a;
            } else {
                problem("MYADDR " + *value + ": not an address zone:net/node.point");
            }
        } else if (keyword == "ADDRESS") {
            // Takes a word only while the current line has one. Each value below depends on the
            // one before it, so a short line leaves the compressor empty and that single test
            // covers all four.
            auto on_line = [&] { return tokens.line_has_more() ? tokens.word() : std::nullopt; };
            auto destination = on_line();
            auto attach = destination ? on_line() : std::nullopt;
            auto flavour = attach ? on_line() : std::nullopt;
            auto compressor = flavour && tokens.line_has_more() ? tokens.rest_of_line() : std::nullopt;
            if (!compressor) {
                problem("ADDRESS needs a destination, an attach-to address, a flavour and a compressor on its line");
                // Without this, words left on the line would be read as keywords and reported
                // again.
                tokens.skip_line();
                continue;
            }
            Route r;
            r.compressor = *compressor;
            auto d = parse_address(*destination, true);
            auto t = parse_address(*attach, true);
            auto f = parse_flavour(*flavour);
            if (!d) problem("ADDRESS " + *destination + ": not a pattern zone:net/node.point");
            if (!t) problem("ADDRESS " + *destination + " " + *attach + ": not a pattern zone:net/node.point");
            if (!f) problem("ADDRESS " + *destination + " " + *attach + " " + *flavour + ": not a flavour letter");
            // Tested only after all three messages had their chance, so one line can report
            // several mistakes. The route is then dropped whole.
            if (!d || !t || !f) continue;
            r.destination_pattern = *d;
            r.attach_pattern = *t;
            r.flavour = *f;
            // Added at the end, because of two routes with the same destination pattern
            // choose_route takes the earlier.
            settings.routes.push_back(std::move(r));
        } else {
            // A mistyped keyword (COMPRES) would quietly leave its default in force.
            problem("unknown keyword \"" + *token +
                    "\" (expected MYADDR, OUTBOUND, LOGFILE, TYPE, COMPRESS, ADDRESS, FD or MSGDIR)");
            tokens.skip_line();
        }
    }
    return problems;
}

std::optional<RouterSettings> read_router_config(const std::string& path,
                                                 std::vector<std::string>& problems) {
    std::string text;
    if (!platform::read_whole_file(path, text)) return std::nullopt;
    RouterSettings settings;
    // Replaces whatever the caller's list held. Settings are returned even when there are
    // problems, so the caller has to look at the list before using them.
    problems = parse_router_config(text, settings);
    // "line N: ..." becomes "<file>:N: ...", as compilers say it.
    for (std::string& p : problems)
        if (p.rfind("line ", 0) == 0) p = path + ":" + p.substr(5);
    // Relative names are the configuration file's neighbours, wherever yarp is started.
    const std::string dir = platform::dir_name(path);
    // With the configuration in /etc/yarp, OUTBOUND "out" becomes /etc/yarp/out. An empty name
    // stays empty, since that is how a missing setting is recognised later.
    for (std::string* name : {&settings.outbound_path, &settings.message_directory, &settings.log_file})
        if (!dir.empty() && !name->empty() && name->front() != platform::kSeparator)
            *name = platform::join_path(dir, *name);
    return settings;
}

}  // namespace yarp
