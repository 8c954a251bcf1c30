#include "tosser/export/news_writer.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/news_batch_format.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

namespace news = ftn::news;

// What a MSGID without a domain, and a made name for an address without one, stand for.
constexpr std::string_view kDefaultDomain = "fidonet";
constexpr std::size_t kMsgidOriginMax = 100;
constexpr std::string_view kMsgidKludge = "\x01MSGID:";
constexpr std::string_view kRfcPrefix = "RFC-";

// Kludges that stand for a header the writer would otherwise make.
constexpr std::string_view kReplacing[] = {"From", "Date", "Newsgroups", "Subject", "Message-ID"};
// Not passed on: the writer counts the lines afresh, and the MSGID is the Message-ID.
constexpr std::string_view kDropped[] = {"Lines", "MSGID"};
constexpr std::string_view kPath = "Path";
// Headers passed on as they are, besides every "X-" header.
constexpr std::string_view kKnown[] = {
    "Followup-To", "Expires", "Reply-To", "Sender", "References", "Control", "Distribution",
    "Keywords", "Summary", "Approved", "Xref", "Organization", "Return-path", "Resent-Reply-To",
    "Resent-From", "Resent-Sender", "Resent-Date", "To", "Resent-To", "cc", "Resent-cc", "bcc",
    "Resent-bcc", "Resent-Message-ID", "In-Reply-To", "Comments", "Encrypted", "Received"};
constexpr std::string_view kUnknownPrefix = "X-";

constexpr std::string_view kNoSubject = "(no subject)";

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equal_ignoring_case(s.substr(0, prefix.size()), prefix);
}

bool is_one_of(std::string_view name, const std::string_view* first, const std::string_view* last) {
    for (; first != last; ++first)
        if (equal_ignoring_case(name, *first)) return true;
    return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

// A header line as a news server takes it: no control character (a line end in a message
// field or kludge would start a header of its own).
std::string header_safe(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) c = ' ';
    }
    return out;
}

// A header's name holds printable characters only, and no colon.
std::string name_safe(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == ':') c = '-';
    }
    return out;
}

// "Name: value": a kludge that has its colon and a blank after it stays as it came; one
// without the blank, or without a colon (an FTN kludge such as "INTL 2:250/10 1:234/5"),
// gets ": " after its name.
std::string header_line(std::string_view name, std::string_view rest) {
    if (rest.size() >= 2 && rest[0] == ':' && is_blank(rest[1]))
        return header_safe(std::string(name) + std::string(rest));
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    return header_safe(std::string(name) + ": " + std::string(skip_blanks(rest)));
}

// The lines of a text; a line ends at a CR, an LF or a CR LF, or at the end of the text.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
        if (text[end] == '\r' && from < text.size() && text[from] == '\n') ++from;
    }
    return lines;
}

std::uint16_t leading_number(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = (v * 10 + std::uint32_t(c - '0')) & 0xFFFF;
    }
    return std::uint16_t(v);
}

std::uint32_t leading_hex(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        const char l = char(std::tolower(static_cast<unsigned char>(c)));
        if (l >= '0' && l <= '9')
            v = v << 4 | std::uint32_t(l - '0');
        else if (l >= 'a' && l <= 'f')
            v = v << 4 | std::uint32_t(l - 'a' + 10);
        else
            break;
    }
    return v;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// zone:net/node[.point] at the start of s.
ftn::FtnAddress address_in(std::string_view s) {
    ftn::FtnAddress a;
    a.zone = leading_number(s);
    const std::size_t colon = s.find(':');
    const std::size_t slash = s.find('/', colon == std::string_view::npos ? 0 : colon);
    if (colon != std::string_view::npos) a.net = leading_number(s.substr(colon + 1));
    if (slash != std::string_view::npos) {
        a.node = leading_number(s.substr(slash + 1));
        const std::size_t dot = s.find('.', slash);
        if (dot != std::string_view::npos) a.point = leading_number(s.substr(dot + 1));
    }
    return a;
}

std::string serial_id(std::uint32_t number, std::string_view name) {
    return format_text("<%08lx@%.*s>", (unsigned long)number, int(name.size()), name.data());
}

// The Message-ID of the message: from its MSGID kludge, or the run's serial number.
std::string message_id(const RunContext& ctx, std::string_view text, std::string_view our_name,
                       std::uint32_t serial) {
    const std::string ours = serial_id(serial, our_name);
    const std::size_t at = text.find(kMsgidKludge);
    if (at == std::string_view::npos) return ours;
    std::string_view line = text.substr(at + kMsgidKludge.size());
    line = line.substr(0, line.find_first_of("\r\n"));
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    const std::string_view origin = line.substr(0, std::min(blank, kMsgidOriginMax));
    const std::uint32_t number =
        blank == std::string_view::npos ? 0 : leading_hex(line.substr(blank + 1));

    std::string id;
    if (origin.find(':') != std::string_view::npos && origin.find('/') != std::string_view::npos) {
        // An FTN address: zone:net/node.point@domain, or domain#zone:net/node.point.
        std::string domain;
        ftn::FtnAddress a;
        if (std::isdigit(static_cast<unsigned char>(origin.front()))) {
            const std::size_t at_sign = origin.find('@');
            a = address_in(origin.substr(0, at_sign));
            domain = at_sign == std::string_view::npos ? std::string(kDefaultDomain)
                                                       : std::string(origin.substr(at_sign + 1));
        } else {
            const std::size_t hash = origin.find('#');
            domain = hash == std::string_view::npos ? std::string() : std::string(origin.substr(0, hash));
            a = address_in(hash == std::string_view::npos ? origin : origin.substr(hash + 1));
        }
        id = serial_id(number, news_name(ctx, a, lower(domain)));
    } else {
        // A gateway's own Message-ID is kept; any other origin names no news host.
        id = std::string(origin);
    }
    return is_valid_message_id(id) ? id : ours;
}

// The made Date header: the weekday of the date text's time, then its date and time.
std::string date_header(const RunContext& ctx, const MessageHeader& h) {
    const std::string_view d = h.date_text;
    const std::tm t = ctx.clock.local(std::time_t(date_to_time(h)));
    const char* weekday = t.tm_wday >= 0 && t.tm_wday < 7 ? kWeekdays[t.tm_wday] : "Sun";
    const std::string_view date = d.substr(0, 9);
    const std::string_view time = d.size() > 11 ? d.substr(11) : std::string_view();
    return format_text("Date: %3.3s, %.*s %.*s", weekday, int(date.size()), date.data(),
                       int(time.size()), time.data());
}

// The headers the writer makes, in the order it writes them.
enum Made { kFrom, kDate, kNewsgroups, kSubject, kMessageId, kPathMade, kMadeCount };

Made replaced_header(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (equal_ignoring_case(name, kReplacing[i])) return Made(i);
    return kMadeCount;
}

}  // namespace

std::string news_name(const RunContext& ctx, const ftn::FtnAddress& a, std::string_view domain) {
    for (const TranslationRecord& t : ctx.tables.translations) {
        if (t.links.empty()) continue;
        const LinkRecord& first = *t.links.front();
        if (first.address == a && equal_ignoring_case(first.domain, domain)) return t.name;
    }
    if (domain.empty()) domain = kDefaultDomain;
    const std::string dom = std::string(1, char(std::tolower(static_cast<unsigned char>(domain.front())))) +
                            std::string(domain.substr(1));
    if (a.point == 0)
        return format_text("f%u.n%u.z%u.%s.org", unsigned(a.node), unsigned(a.net), unsigned(a.zone), dom.c_str());
    return format_text("p%u.f%u.n%u.z%u.%s.org", unsigned(a.point), unsigned(a.node), unsigned(a.net),
                       unsigned(a.zone), dom.c_str());
}

bool is_valid_message_id(std::string_view id) {
    if (id.size() < 5 || id.front() != '<' || id.back() != '>') return false;
    const std::string_view core = id.substr(1, id.size() - 2);
    for (char c : core) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '<' || c == '>') return false;
    }
    const std::size_t at = core.rfind('@');
    return at != std::string_view::npos && at > 0 && at + 1 < core.size();
}

std::string news_article(RunContext& ctx, std::string_view our_name, const AreaRecord* area,
                         NewsSerial& serial) {
    const CurrentMessage& m = ctx.current;
    if (!serial.started) {
        serial.next = std::uint32_t(ctx.clock.now());
        serial.started = true;
    }
    const std::uint32_t number = serial.next++;
    std::string_view text = m.text;
    text = text.substr(0, text.find('\0'));

    std::string headers, body, path;
    std::size_t path_at = 0;
    unsigned long body_lines = 0;
    bool has[kMadeCount] = {};
    bool last_written = false;  // a continuation line belongs to the header written last
    for (std::string_view line : text_lines(text)) {
        if (line.empty() || line.front() != '\x01') {
            body.append(line);
            body += news::kLineEnd;
            ++body_lines;
            continue;
        }
        std::string_view k = line.substr(1);
        bool from_news = false;
        while (starts_with_ignoring_case(k, kRfcPrefix)) {
            k.remove_prefix(kRfcPrefix.size());
            from_news = true;
        }
        if (from_news && !k.empty() && is_blank(k.front())) {
            // A folded header line of a news article.
            if (last_written) headers += header_safe(k) + news::kLineEnd;
            continue;
        }
        const std::size_t name_end = std::min(k.find_first_of(": \t"), k.size());
        const std::string_view name = k.substr(0, name_end);
        const std::string_view rest = k.substr(name_end);
        last_written = true;
        if (name.empty() || is_one_of(name, std::begin(kDropped), std::end(kDropped))) {
            last_written = false;
        } else if (const Made made = replaced_header(name); made != kMadeCount) {
            has[made] = true;
            headers += header_line(name, rest) + news::kLineEnd;
        } else if (equal_ignoring_case(name, kPath)) {
            std::string_view old = rest;
            if (!old.empty() && old.front() == ':') old.remove_prefix(1);
            // An FTN message has a PATH line for every run of systems; a news server takes
            // one Path header only, so the later ones join the first, where it stands.
            if (!has[kPathMade]) {
                path = "Path: " + std::string(our_name) + "," + std::string(skip_blanks(old));
                path_at = headers.size();
                has[kPathMade] = true;
            } else {
                path += " " + std::string(skip_blanks(old));
                last_written = false;
            }
        } else if (starts_with_ignoring_case(name, kUnknownPrefix) ||
                   is_one_of(name, std::begin(kKnown), std::end(kKnown))) {
            headers += header_line(name_safe(name), rest) + news::kLineEnd;
        } else {
            headers += header_line("X-" + name_safe(name), rest) + news::kLineEnd;
        }
    }

    if (has[kPathMade]) headers.insert(path_at, header_safe(path) + news::kLineEnd);

    std::string_view group = m.area_tag;
    if (area && area->is_news() && area->has_alt_name && !area->alt_name.empty()) group = area->alt_name;
    const std::string made[kMadeCount] = {
        format_text("From: %.*s (%s)", int(our_name.size()), our_name.data(), m.from_name.c_str()),
        date_header(ctx, m.header),
        "Newsgroups: " + std::string(group),
        // A news server refuses an article without a subject.
        "Subject: " + (m.subject.empty() ? std::string(kNoSubject) : m.subject),
        "Message-ID: " + message_id(ctx, text, our_name, number),
        "Path: " + std::string(our_name),
    };
    for (int i = 0; i < kMadeCount; ++i)
        if (!has[i]) headers += header_safe(made[i]) + news::kLineEnd;
    headers += format_text("Lines: %lu", body_lines) + news::kLineEnd;

    const std::string article = headers + news::kLineEnd + body;
    return format_text(news::kSeparatorFormat, (unsigned long)article.size()) + article;
}

void write_news_article(RunContext& ctx, PacketWriter& packets, const AreaRecord* area,
                        NewsSerial& serial) {
    const OwnAddress& ours = packets.our_address();
    const std::string our_name = news_name(ctx, ours.address, ours.domain);
    // Nothing stands between two articles: the last line of each ends with its LF.
    packets.write_at_end(ctx, news_article(ctx, our_name, area, serial), 0);
}

KindWriter news_writer() {
    auto serial = std::make_shared<NewsSerial>();
    KindWriter w;
    w.write_message = [serial](RunContext& ctx, PacketWriter& packets, const AreaRecord* area) {
        write_news_article(ctx, packets, area, *serial);
    };
    return w;
}

}  // namespace qir
