#include "tosser/import/type3_reader.h"

#include <algorithm>

#include "common/packet_format.h"
#include "common/stored_message_format.h"
#include "common/type3_format.h"
#include "platform/shared_file.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/packet_door.h"
#include "tosser/import/packet_input.h"
#include "tosser/import/type2_reader.h"

namespace qir {

namespace t3 = ftn::type3;
namespace pkt = ftn::pkt;

namespace {

// The leading digits of s after blanks, as the 16-bit field it fills (wrapping as the
// conversion into it does); 0 without digits.
std::uint16_t leading_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::uint32_t v = 0;
    for (; !s.empty() && s.front() >= '0' && s.front() <= '9'; s.remove_prefix(1))
        v = (v * 10 + std::uint32_t(s.front() - '0')) & 0xFFFF;
    return std::uint16_t(v);
}

// The two characters at `at`, fewer where the line is shorter.
std::string_view two_at(std::string_view s, std::size_t at) {
    return at < s.size() ? s.substr(at, 2) : std::string_view();
}

}  // namespace

Type3AddressLine parse_type3_address_line(std::string_view line) {
    Type3AddressLine a;
    if (line.empty()) {
        a.name = t3::kNoName;
        a.domain = t3::kEmptyLineDomain;
        return a;
    }
    const std::size_t hash = line.rfind(t3::kDomainEnd);
    const std::size_t at = line.rfind(t3::kNameEnd, hash);
    a.name = at == std::string_view::npos ? std::string(t3::kNoName)
                                          : std::string(line.substr(0, std::min(at, t3::kNameKept)));
    if (hash == std::string_view::npos) return a;
    const std::size_t from = at == std::string_view::npos ? 0 : at + 1;
    a.domain = std::string(line.substr(from, std::min(hash - from, t3::kDomainKept)));

    const std::string_view address = line.substr(hash + 1);
    a.address.zone = leading_number(address);
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return a;
    a.address.net = leading_number(address.substr(colon + 1));
    const std::size_t slash = address.find('/', colon + 1);
    if (slash == std::string_view::npos) return a;
    a.address.node = leading_number(address.substr(slash + 1));
    const std::size_t dot = address.find('.', slash + 1);
    if (dot != std::string_view::npos) a.address.point = leading_number(address.substr(dot + 1));
    return a;
}

std::string type3_date_text(std::string_view line) {
    const unsigned month = leading_number(two_at(line, t3::kDateMonth));
    const std::string name = month >= 1 && month <= 12 ? english_month(int(month) - 1) : "";
    const auto field = [&](std::size_t at) { return std::string(two_at(line, at)); };
    return format_text("%2.2s %-3.3s %2.2s  %2.2s:%2.2s:%2.2s", field(t3::kDateDay).c_str(),
                       name.c_str(), field(t3::kDateYear).c_str(), field(t3::kDateHour).c_str(),
                       field(t3::kDateMinute).c_str(), field(t3::kDateSecond).c_str());
}

namespace {

// How a line, or a part of a body, ended.
enum class End { cr, nul, limit, eof };

struct Line {
    std::string chars;  // without the CR or NUL that ended it
    End end = End::eof;
    // "Empty" as the format means it: the CR comes first.
    bool empty() const { return chars.empty() && end == End::cr; }
    bool begins_with_nul() const { return chars.empty() && end == End::nul; }
    // The file had ended before the line.
    bool none() const { return chars.empty() && end == End::eof; }
    // The line as it goes back into the text: its characters, and its CR if it had one.
    std::string with_end() const { return end == End::cr ? chars + t3::kLineEnd : chars; }
};

// Reads one packet; made afresh for each.
class PacketReader {
public:
    PacketReader(RunContext& ctx, platform::SharedFile& in, DamageReporter& reporter)
        : ctx_(ctx), input_(in), reporter_(reporter) {}

    std::uint8_t read();

private:
    int get() { return input_.get(); }
    int peek() { return input_.peek(); }
    std::uint32_t offset() const { return input_.offset(); }

    Line read_line();
    // Lines 1 to 6 and the further header lines; false when the packet ends there.
    bool read_packet_header(std::uint8_t* result);
    // One message from its origin line on; false when the file ended inside it.
    bool read_message(std::uint32_t start, const Line& origin);
    // Does the body go on to its NUL before the end of the file? Looks ahead without
    // moving on.
    bool body_end_follows();
    // The message's header lines after the origin line, its kludges into `kludges`; false
    // when the file ended among them.
    bool read_message_header(std::string& kludges);
    void add_kludge(std::string& kludges, std::string_view line, std::uint32_t start);
    // Appends body bytes to the text until it holds `limit` characters, or up to the NUL;
    // at the limit a NUL that follows is taken and ends the body.
    End read_body(std::size_t limit);

    RunContext& ctx_;
    PacketInput input_;
    DamageReporter& reporter_;
    std::size_t part_limit_ = 0;
    bool kludges_cut_ = false;
};

Line PacketReader::read_line() {
    Line l;
    for (;;) {
        const int c = get();
        if (c < 0) return l;
        if (c == t3::kLineEnd) {
            l.end = End::cr;
            return l;
        }
        if (c == t3::kEnd) {
            l.end = End::nul;
            return l;
        }
        l.chars.push_back(char(c));
        if (l.chars.size() == t3::kMaxLineChars) {
            // The rest goes on as the next line; only its end, if it follows, is this one's.
            const int next = peek();
            if (next == t3::kLineEnd || next == t3::kEnd) {
                get();
                l.end = next == t3::kLineEnd ? End::cr : End::nul;
            } else {
                l.end = next < 0 ? End::eof : End::limit;
            }
            return l;
        }
    }
}

bool PacketReader::read_packet_header(std::uint8_t* result) {
    CurrentMessage& m = ctx_.current;
    // A file that ends before its header does is kept as it came, like a damaged one.
    *result = packet_result::kDamaged;
    const Line first = read_line();
    if (first.end == End::eof && t3::kSignature.starts_with(first.chars)) {
        reporter_.damage(ctx_, Damage::short_header, 0);
        return false;
    }
    if (first.end != End::cr || first.chars != t3::kSignature) {
        window_print(ctx_, ctx_.settings.colors.text, "Not a FSC-0065 Ascii file!\n\r");
        reporter_.damage(ctx_, Damage::not_type3, 0);
        return false;
    }
    show_packet_type(ctx_, link_type::kType3);
    m.packet_kind = pkt::kType22;

    Line lines[t3::kFixedHeaderLines - 1];
    for (Line& l : lines) {
        l = read_line();
        if (l.end == End::eof) {
            reporter_.damage(ctx_, Damage::short_header, 0);
            return false;
        }
    }
    for (Line l = read_line(); !l.empty(); l = read_line()) {
        if (l.end == End::eof) {
            reporter_.damage(ctx_, Damage::short_header, 0);
            return false;
        }
    }

    // The packet's ends as the kept header of a Type 2.2 packet would hold them, for the
    // forwarders' tests of origin and destination.
    const Type3AddressLine origin = parse_type3_address_line(lines[0].chars);
    const Type3AddressLine dest = parse_type3_address_line(lines[1].chars);
    const ftn::MutableBytes h(m.packet_header);
    m.packet_header.fill(0);
    ftn::put_u16(h, pkt::kOrigZone, origin.address.zone);
    ftn::put_u16(h, pkt::kOrigNet, origin.address.net);
    ftn::put_u16(h, pkt::kOrigNode, origin.address.node);
    ftn::put_u16(h, pkt::kOrigPoint, origin.address.point);
    ftn::put_padded(h, pkt::kOrigDomain, pkt::kDomainWidth, origin.domain);
    ftn::put_u16(h, pkt::kDestZone, dest.address.zone);
    ftn::put_u16(h, pkt::kDestNet, dest.address.net);
    ftn::put_u16(h, pkt::kDestNode, dest.address.node);
    ftn::put_u16(h, pkt::kDestPoint, dest.address.point);
    ftn::put_padded(h, pkt::kDestDomain, pkt::kDomainWidth, dest.domain);
    ftn::put_u16(h, pkt::kPacketVersion, 2);
    ftn::put_u16(h, pkt::kSubVersion, 2);

    const Line& password = lines[3];
    show_passworded(ctx_, !password.chars.empty());
    show_packet_address(ctx_, origin.address);

    // The same door as for every other packet from outside; neither password is logged.
    *result = packet_result::kRead;
    const DoorVerdict door = check_packet_door(ctx_, origin.address, dest.address, password.chars);
    const std::string from = ftn::format_address(origin.address);
    if (door == DoorVerdict::wrong_password) {
        log_line(ctx_, "Packet %s from %s: wrong password, not tossed", log_safe(m.packet_name).c_str(),
                 from.c_str());
        *result = packet_result::kWrongPassword;
    } else if (door == DoorVerdict::not_for_us) {
        log_line(ctx_, "Packet %s from %s to %s: not for us, not tossed", log_safe(m.packet_name).c_str(),
                 from.c_str(), ftn::format_address(dest.address).c_str());
        *result = packet_result::kNotForUs;
    }
    return door == DoorVerdict::open;
}

void PacketReader::add_kludge(std::string& kludges, std::string_view line, std::uint32_t start) {
    // The text buffer bounds a message's kludge lines; a message with more is damaged.
    if (kludges.size() + line.size() > kTextMaxChars) {
        if (!kludges_cut_)
            log_line(ctx_, "Kludge lines of the message at %lu cut at %u characters",
                     (unsigned long)start, unsigned(kludges.size()));
        kludges_cut_ = true;
        return;
    }
    kludges.append(line);
}

bool PacketReader::read_message_header(std::string& kludges) {
    CurrentMessage& m = ctx_.current;
    MessageHeader& h = m.header;
    const std::uint32_t start = m.msg_start;
    Line l = read_line();
    if (l.end == End::eof) return false;
    const Type3AddressLine dest = parse_type3_address_line(l.chars);
    set_dest_address(h, dest.address);
    m.to_name = dest.domain == t3::kEmptyLineDomain ? std::string(t3::kToAll) : dest.name;
    h.hdr_to = m.to_name;

    if ((l = read_line()).end == End::eof) return false;
    m.subject = l.chars.substr(0, t3::kSubjectKept);

    if ((l = read_line()).end == End::eof) return false;
    h.date_text = type3_date_text(l.chars);

    if ((l = read_line()).end == End::eof) return false;
    if (l.chars.empty() || l.chars.front() == ' ') {
        h.kind_flags |= kind_flag::kNetmail;
        m.area_tag = kNetmailTag;
    } else {
        h.kind_flags |= kind_flag::kEchomail;
        m.area_tag = l.chars.substr(0, t3::kAreaTagKept);
    }

    // MSGID and REPLY go back into the text as the kludges they were; a line without
    // characters carries no value.
    for (std::string_view kludge : {t3::kMsgidKludge, t3::kReplyKludge}) {
        if ((l = read_line()).end == End::eof) return false;
        if (!l.chars.empty()) add_kludge(kludges, std::string(kludge) + l.with_end(), start);
    }
    for (l = read_line(); !l.empty(); l = read_line()) {
        if (l.end == End::eof) return false;
        if (!l.chars.empty()) add_kludge(kludges, "\x01" + l.with_end(), start);
        // The line stays among the kludges; the message is also stored as private.
        if (l.chars == t3::kPrivateLine) h.attributes |= ftn::stored_msg::kAttrPrivate;
    }
    return true;
}

End PacketReader::read_body(std::size_t limit) {
    switch (input_.read_text(ctx_.current.text, limit, t3::kEnd)) {
        case TextEnd::stop: return End::nul;
        case TextEnd::limit: return End::limit;
        case TextEnd::eof: break;
    }
    return End::eof;
}

bool PacketReader::body_end_follows() { return input_.stop_follows(t3::kEnd); }

bool PacketReader::read_message(std::uint32_t start, const Line& origin_line) {
    CurrentMessage& m = ctx_.current;
    MessageHeader& h = m.header;
    m.msg_start = start;
    m.part_lead_start = m.part_lead_end = 0;
    m.text.clear();
    h.kind_flags = kind_flag::kScanned;
    h.arrival_date = arrival_date_of(ctx_.clock.local(ctx_.clock.now()));
    h.times_read = 0;
    h.cost = 0;
    h.attributes = 0;
    h.hdr_subject.clear();
    h.text_offset = 0;
    kludges_cut_ = false;

    const Type3AddressLine origin = parse_type3_address_line(origin_line.chars);
    m.from_name = origin.name;
    h.hdr_from = m.from_name;
    set_orig_address(h, origin.address);

    // A message that the end of the file cuts is neither stored nor sent on, not even its
    // first parts: the packet is kept for the sysop, as it came.
    std::string kludges;
    if (origin_line.end == End::eof || !read_message_header(kludges)) {
        reporter_.damage(ctx_, Damage::cut_message, start);
        return false;
    }
    // The kludges open the first part, however long they are; the body fills it up to the
    // part size, and the parts after it.
    m.text = std::move(kludges);
    const std::uint32_t body_start = offset();
    End end = read_body(part_limit_);
    if (end == End::eof || (end == End::limit && !body_end_follows())) {
        reporter_.damage(ctx_, Damage::cut_message, start);
        return false;
    }
    bool first_cut = true;
    // Every part of the message is one change of the files, undone as one.
    ctx_.journal.begin();
    for (;;) {
        m.msg_end = offset();
        m.header.text_length = std::uint16_t(m.text.size());
        dispatch_message(ctx_);
        if (end != End::limit) break;
        if (first_cut) {
            if (m.subject.size() > 58) m.subject.resize(58);
            m.subject += "[cont]";
            first_cut = false;
        }
        m.part_lead_start = start;
        m.part_lead_end = body_start;
        m.msg_start = offset();
        m.text.clear();
        end = read_body(part_limit_);
    }
    // Done together with the messages that follow it; the inbound scan ends the group.
    ctx_.journal.done_in_group(ctx_, offset());
    return true;
}

std::uint8_t PacketReader::read() {
    CurrentMessage& m = ctx_.current;
    m.msg_start = 0;
    // Parts of breaklen - 1 characters; one at the least, so that every part reads on.
    bool adjusted = false;
    const std::size_t break_length = effective_break_length(ctx_.settings.breaklen, &adjusted);
    part_limit_ = std::max<std::size_t>(break_length - 1, 1);
    if (adjusted || break_length == 1)
        log_line(ctx_, "Break length %u cannot be used, parts of %u instead",
                 unsigned(ctx_.settings.breaklen), unsigned(part_limit_));

    std::uint8_t result = packet_result::kRead;
    if (!read_packet_header(&result)) return result;
    m.type3_header_end = offset();
    // The messages before this point were finished by a run that stopped.
    if (m.resume_at > offset()) input_.seek(m.resume_at);

    for (;;) {
        const std::uint32_t start = offset();
        const Line origin = read_line();
        if (origin.begins_with_nul() || origin.none()) return packet_result::kRead;
        if (!read_message(start, origin)) return packet_result::kDamaged;
    }
}

// The header end is the reader's note for bad mail while this packet is read.
struct HeaderEndInUse {
    explicit HeaderEndInUse(CurrentMessage& m) : m_(m) {}
    ~HeaderEndInUse() { m_.type3_header_end = 0; }
    HeaderEndInUse(const HeaderEndInUse&) = delete;
    HeaderEndInUse& operator=(const HeaderEndInUse&) = delete;
    CurrentMessage& m_;
};

}  // namespace

std::uint8_t read_type3_packet(RunContext& ctx, DamageReporter& reporter) {
    platform::SharedFile* in = ctx.current.inbound_file;
    if (!in) return packet_result::kRead;
    in->seek(0, SEEK_SET);
    HeaderEndInUse in_use(ctx.current);
    return PacketReader(ctx, *in, reporter).read();
}

std::uint8_t read_type3_packet(RunContext& ctx) {
    DamageReporter to_the_log;
    return read_type3_packet(ctx, to_the_log);
}

}  // namespace qir
