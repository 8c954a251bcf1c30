#include "tosser/export/type3_writer.h"

#include <cstdio>

#include "common/stored_message_format.h"
#include "common/type3_format.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace t3 = ftn::type3;

namespace {

constexpr char kKludgeStart = '\x01';
// A message to the sysop leaves its name out of the destination line.
constexpr std::string_view kToSysop = "sysop";
// The kind flag of a private message, as the bases that have one set it.
constexpr std::uint16_t kPrivateKind = 0x0001;

// A text put into one header line. A CR there would end the line early and make the rest
// of it the next item (a forged date, area or body for the receiver), and a NUL would
// end the message; both become blanks.
std::string one_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == t3::kLineEnd || c == t3::kEnd) c = ' ';
    return out;
}

std::string address_text(std::string_view domain, const ftn::FtnAddress& a) {
    return one_line(domain) + t3::kDomainEnd +
           format_text("%u:%u/%u.%u", unsigned(a.zone), unsigned(a.net), unsigned(a.node),
                       unsigned(a.point));
}

std::string_view two_at(std::string_view s, std::size_t at) {
    return at < s.size() ? s.substr(at, 2) : std::string_view();
}

unsigned two_digit_number(std::string_view s) {
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + unsigned(c - '0');
    }
    return v;
}

// The value of a kludge line that starts with "\x01NAME:", after the one blank that
// follows the colon.
std::string_view kludge_value(std::string_view line, std::string_view kludge) {
    std::string_view v = line.substr(kludge.size() - 1);
    if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return v;
}

}  // namespace

std::string type3_date_line(std::string_view d) {
    unsigned month = 0;
    for (int i = 0; i < 12; ++i)
        if (d.size() >= 6 && d.substr(3, 3) == english_month(i)) month = unsigned(i + 1);
    const std::string year(two_at(d, 7));
    const unsigned century = full_year_of(two_digit_number(year)) / 100;
    const auto field = [&](std::size_t at) { return std::string(two_at(d, at)); };
    return format_text(t3::kDateLineFormat, century, year.c_str(), month, field(0).c_str(),
                       field(11).c_str(), field(14).c_str(), field(17).c_str());
}

void write_type3_header(RunContext& ctx, PacketWriter& packets) {
    const LinkRecord& link = packets.current_link();
    const OwnAddress& ours = packets.our_address();
    std::string h;
    for (const std::string& line :
         {std::string(t3::kSignature), address_text(ours.domain, ours.address),
          address_text(link.domain, link.address), std::string(t3::kProduct),
          is_passworded(link.password) ? one_line(link.password) : std::string(), std::string(),
          std::string(t3::kForwardLine), std::string()}) {
        h += line;
        h += t3::kLineEnd;
    }
    h += t3::kEnd;
    packets.write_at_end(ctx, h, 0);
}

void write_type3_message(RunContext& ctx, PacketWriter& packets, const AreaRecord*) {
    const CurrentMessage& m = ctx.current;
    const MessageHeader& h = m.header;
    std::string out;
    const auto line = [&out](std::string_view s) {
        out += s;
        out += t3::kLineEnd;
    };

    const OwnAddress* from_ours = choose_own_address(ctx, orig_address(h));
    line(one_line(m.from_name) + t3::kNameEnd +
         address_text(from_ours ? from_ours->domain : std::string(), orig_address(h)));
    std::string to;
    if (!equal_ignoring_case(m.to_name, kToSysop)) to = one_line(m.to_name) + t3::kNameEnd;
    line(to + address_text(packets.our_address().domain, dest_address(h)));
    line(one_line(m.subject));
    line(type3_date_line(h.date_text));
    const bool netmail = (h.kind_flags & kind_flag::kNetmail) || equal_ignoring_case(m.area_tag, kNetmailTag);
    line(netmail ? std::string() : one_line(m.area_tag));

    // The kludge lines become header lines; what is left is the body.
    std::string_view text = m.text;
    text = text.substr(0, text.find(t3::kEnd));
    // A private message stays private: the mark comes from the kind flag of the bases
    // that have one, or from the Private attribute that the others carry it in.
    const bool is_private = (h.kind_flags & kPrivateKind) || (h.attributes & ftn::stored_msg::kAttrPrivate);
    std::string msgid, reply, kludges, body;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t cr = text.find(t3::kLineEnd, at);
        const std::size_t next = cr == std::string_view::npos ? text.size() : cr + 1;
        const std::string_view whole = text.substr(at, next - at);
        const std::string_view chars = text.substr(at, (cr == std::string_view::npos ? text.size() : cr) - at);
        at = next;
        if (chars.empty() || chars.front() != kKludgeStart) {
            body += whole;
        } else if (chars.starts_with(t3::kMsgidKludge.substr(0, t3::kMsgidKludge.size() - 1))) {
            msgid += kludge_value(chars, t3::kMsgidKludge);
        } else if (chars.starts_with(t3::kReplyKludge.substr(0, t3::kReplyKludge.size() - 1))) {
            reply += kludge_value(chars, t3::kReplyKludge);
        } else if (chars.substr(1) == t3::kPrivateLine && is_private) {
            // Written once, below.
        } else if (chars.size() > 1) {
            // An empty kludge would be the empty line that ends the header lines.
            kludges += chars.substr(1);
            kludges += t3::kLineEnd;
        }
    }
    line(msgid);
    line(reply);
    out += kludges;
    if (is_private) line(t3::kPrivateLine);
    line("");
    out += body;
    out += t3::kEnd;  // the body's end
    out += t3::kEnd;  // the packet's
    packets.write_at_end(ctx, out, 1);
}

KindWriter type3_writer() { return {write_type3_header, write_type3_message}; }

}  // namespace qir
