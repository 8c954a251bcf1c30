/*
 * Turns the text of an address list into parsed addresses and appends each one to the place its
 * mode selects. The list is cut into words at blanks; each word is split into its numbers, domain
 * and password, then goes to the own addresses, the accepted systems or a link list. A word that
 * fails is reported with its password masked, and the list goes on after it. The reader is asked
 * for more text only when a '-' continues the list.
 */
#include "tosser/areas/address_list.h"

#include "tosser/areas/run_context.h"
#include "tosser/core/configuration_problems.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// Link lists keep at most this much of a domain or a password.
constexpr std::size_t kLinkFieldMax = 8;

// A rejected address may still carry a packet password after its '!'; the log and the
// screen get the text without it.
std::string without_passwords(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '!') {
            out.push_back(text[i]);
            continue;
        }
        // The skip stops before the next blank because the text may hold several words: "1!abc
        // 2!de" becomes "1!* 2!*".
        out += "!*";
        while (i + 1 < text.size() && text[i + 1] != ' ') ++i;
    }
    return out;
}

void report_bad_address(RunContext& ctx, const TokenReader& reader, std::string_view word) {
    // The password is masked before the text is used at all, so both ways of reporting below carry
    // only the masked form.
    const std::string text = log_safe(shown_text(without_passwords(word)));
    if (!reader.origin().empty()) {
        configuration_problem(ctx, reader,
                              "Bad address " + text +
                                  " skipped: the form is zone:net/node.point@domain, as "
                                  "2:250/1.0@fidonet (a link may have a type prefix and "
                                  "!password)");
        return;
    }
    log_line(ctx, "Bad address %s skipped", text.c_str());
    window_printf(ctx, ctx.settings.colors.config, "Bad address %s skipped\n\r", text.c_str());
}

// Leaves out untouched on failure; an empty text, a sign or a blank is refused.
bool parse_u16(std::string_view s, std::uint16_t& out) {
    // Five digits keep v at 99999 or less, so the sum cannot overflow 32 bits; the range check
    // below then refuses 65536 to 99999. Leading zeros count as digits: "00001" is 1, "000001" is
    // refused.
    if (s.empty() || s.size() > 5) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (v > 0xFFFFu) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

std::uint8_t prefix_link_type(char c, bool& is_prefix) {
    is_prefix = true;
    switch (c) {
        case 's': case 'S': return link_type::kType20;
        case '+': return link_type::kType2Plus;
        case '*': return link_type::kType3;
        case '#': return link_type::kType23;
        case 'i': case 'I': return link_type::kNews;
        default: is_prefix = false; return link_type::kType22;
    }
}

bool parse_address(std::string_view word, bool link_list_form, ParsedAddress& out) {
    // A failed parse may leave out partly filled, so its contents count only when the result is
    // true.
    out = ParsedAddress{};
    std::size_t i = 0;
    bool is_prefix = false;
    if (!word.empty()) {
        const std::uint8_t t = prefix_link_type(word[0], is_prefix);
        if (is_prefix) {
            out.link_type = t;
            i = 1;
        }
    }
    // Each separator is sought after the one before it, which enforces their order.
    // "+2:250/1.0@fidonet!pw" gives i = 1, zone 2, net 250, node 1, point 0, domain "fidonet" and
    // password "pw".
    const std::size_t colon = word.find(':', i);
    if (colon == std::string_view::npos) return false;
    const std::size_t slash = word.find('/', colon + 1);
    if (slash == std::string_view::npos) return false;
    const std::size_t dot = word.find('.', slash + 1);
    if (dot == std::string_view::npos) return false;
    const std::size_t at = word.find('@', dot + 1);
    if (at == std::string_view::npos) return false;
    if (!parse_u16(word.substr(i, colon - i), out.address.zone) ||
        !parse_u16(word.substr(colon + 1, slash - colon - 1), out.address.net) ||
        !parse_u16(word.substr(slash + 1, dot - slash - 1), out.address.node) ||
        !parse_u16(word.substr(dot + 1, at - dot - 1), out.address.point))
        return false;
    const std::size_t bang = word.find('!', at + 1);
    // Without a '!' the domain runs to the end of the word. It may be empty; only the '@' is
    // required.
    out.domain = std::string(word.substr(at + 1, bang == std::string_view::npos ? word.npos
                                                                                : bang - at - 1));
    if (bang != std::string_view::npos) out.password = std::string(word.substr(bang + 1));
    if (link_list_form) {
        if (out.domain.size() > kLinkFieldMax) out.domain.resize(kLinkFieldMax);
        if (out.password.size() > kLinkFieldMax) out.password.resize(kLinkFieldMax);
    }
    return true;
}

void parse_addresses(RunContext& ctx, TokenReader& reader, std::string_view text,
                     AddressMode mode, LinkList* links) {
    std::string line(text);
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        // Only a '-' that begins a word continues the list; one inside a word, as in a domain,
        // belongs to that word.
        if (line[pos] == '-') {
            // What follows the '-' on its line is not read; say so rather than drop it.
            const std::string rest = without_trailing_blanks(line.substr(pos + 1));
            const std::size_t first = rest.find_first_not_of(' ');
            if (first != std::string::npos) report_bad_address(ctx, reader, rest.substr(first));
            line = reader.read_token('\n');
            pos = 0;
            continue;
        }
        std::size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        const std::string_view word = std::string_view(line).substr(pos, end - pos);
        // Moved on before the word is judged, so that skipping a bad address cannot meet the same
        // word again.
        pos = end;
        ParsedAddress p;
        if (!parse_address(word, mode == AddressMode::link_list, p)) {
            report_bad_address(ctx, reader, word);
            continue;
        }
        if (mode == AddressMode::own_address) {
            ctx.tables.own_addresses.push_back({p.address, p.link_type, p.domain, p.password});
        } else if (mode == AddressMode::packets_for) {
            // Only the numbers are kept in this mode; a prefix, domain or password in the word is
            // parsed and dropped.
            ctx.settings.accept_packets_for.push_back(p.address);
        } else if (links) {
            links->push_back(find_or_add_link(
                ctx.tables, LinkRecord{p.address, p.link_type, p.domain, p.password}));
        }
    }
}

}  // namespace qir
