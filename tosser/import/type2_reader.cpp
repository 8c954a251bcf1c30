/*
 * Reads one Type 2 family packet into ctx.current, which is reused for each message and carries
 * the data to dispatch_message. The packet header comes first: it fixes the packet kind, which
 * decides how addresses and fixed parts are parsed, and the door check must pass before a message
 * is read. Each message then goes through its fixed part, four strings and text; a text longer
 * than the break length is dispatched in parts. The journal brackets the parts of one message, and
 * the offset given to it afterwards lies at the start of the next one. Damage ends the reading,
 * but messages before it have already been dispatched.
 */
#include "tosser/import/type2_reader.h"

#include <algorithm>
#include <cstring>

#include "common/le_fields.h"
#include "common/packet_format.h"
#include "platform/shared_file.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/packet_door.h"
#include "tosser/import/packet_input.h"

namespace qir {

namespace pkt = ftn::pkt;

constexpr std::uint16_t kDefaultBreakLength = 4000;

// A breaklen of 0 gives 4000 with *adjusted true; a nonzero one that fits the text buffer comes
// back unchanged with *adjusted false. The flag is written in both cases, and `adjusted` may be
// null.
std::size_t effective_break_length(std::uint16_t breaklen, bool* adjusted) {
    std::size_t n = breaklen;
    if (n == 0) n = kDefaultBreakLength;
    if (n > kTextMaxChars) n = kTextMaxChars;
    if (adjusted) *adjusted = n != breaklen;
    return n;
}

// The match is not tied to the start of a line: characters before "SEEN-BY:" on the same line
// stay, and lose their CR to the removal.
void remove_seen_by_lines(std::string& text) {
    static constexpr std::string_view kSeenBy = "SEEN-BY:";
    std::size_t from = 0, at;
    while ((at = text.find(kSeenBy, from)) != std::string::npos) {
        const std::size_t cr = text.find('\r', at);
        if (cr == std::string::npos) {
            text.resize(at);
            break;
        }
        // The search then steps back seven characters, one less than the length of the key, as a
        // key formed across the join can start no earlier. In "SEEN-SEEN-BY: 1\rBY: 2\r" the match
        // at 5 is erased, leaving "SEEN-BY: 2\r", which is found at 0 on the next turn.
        text.erase(at, cr - at + 1);
        // What stood before and after the removed line may join into a new one.
        from = at >= kSeenBy.size() - 1 ? at - (kSeenBy.size() - 1) : 0;
    }
}

namespace {

// One line of a kludge, from just after its name and separator to its CR.
struct KludgeLine {
    std::string_view rest;
    bool found = false;
};

// The whole text is searched for the blank form before the colon form is tried, so a later
// "\x01FMPT 5" wins over an earlier "\x01FMPT:7". `rest` is a view into `text` and must not
// outlive it; without a CR it runs to the end of the text.
KludgeLine find_kludge(std::string_view text, std::string_view name) {
    // "\x01NAME " is preferred over "\x01NAME:" wherever each stands.
    for (char sep : {' ', ':'}) {
        std::string key = "\x01";
        key.append(name);
        key.push_back(sep);
        const std::size_t at = text.find(key);
        if (at == std::string_view::npos) continue;
        std::string_view rest = text.substr(at + key.size());
        rest = rest.substr(0, std::min(rest.find('\r'), rest.size()));
        return {rest, true};
    }
    return {};
}

// Only the space character counts as a blank; a tab stops the skipping.
std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// The number at the start of s after blanks, into *out; a field without digits is left
// as it was.
void take_number(std::string_view s, std::uint16_t* out) {
    s = skip_blanks(s);
    if (s.empty() || s.front() < '0' || s.front() > '9') return;
    std::uint32_t v = 0;
    // There is no range check: the value wraps to 16 bits, so "70000" gives 4464. The first
    // character that is not a digit ends the number, which lets callers pass the rest of a line or
    // word.
    for (; !s.empty() && s.front() >= '0' && s.front() <= '9'; s.remove_prefix(1))
        v = v * 10 + std::uint32_t(s.front() - '0');
    *out = std::uint16_t(v);
}

// zone:net/node within one blank-separated word; a part whose separator is missing keeps
// its field.
void take_address(std::string_view word, std::uint16_t* zone, std::uint16_t* net,
                  std::uint16_t* node) {
    // "2:5020/100.4" gives zone 2, net 5020 and node 100; the point is not taken, as the node's
    // digits end at the dot. Without a colon only the zone can change.
    take_number(word, zone);
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos) return;
    take_number(word.substr(colon + 1), net);
    // The slash is looked for only after the colon, so one standing earlier in the word cannot be
    // taken for the node's separator.
    const std::size_t slash = word.find('/', colon + 1);
    if (slash != std::string_view::npos) take_number(word.substr(slash + 1), node);
}

}  // namespace

// The header must already hold the addresses from the packet and the fixed part: a kludge replaces
// only the fields it has numbers for, and the others keep those values.
void apply_netmail_kludges(std::string_view text, MessageHeader& h) {
    if (KludgeLine intl = find_kludge(text, "INTL"); intl.found) {
        std::string_view s = skip_blanks(intl.rest);
        const std::size_t blank = std::min(s.find(' '), s.size());
        // The destination stands first in INTL, the origin second: "INTL 2:5020/1 1:102/3" sets
        // the destination to 2:5020/1 and the origin to 1:102/3. With a single address the origin
        // stays as it was.
        take_address(s.substr(0, blank), &h.dest_zone, &h.dest_net, &h.dest_node);
        if (blank < s.size()) {
            std::string_view second = skip_blanks(s.substr(blank));
            second = second.substr(0, std::min(second.find(' '), second.size()));
            take_address(second, &h.orig_zone, &h.orig_net, &h.orig_node);
        }
    }
    if (KludgeLine fmpt = find_kludge(text, "FMPT"); fmpt.found) take_number(fmpt.rest, &h.orig_point);
    if (KludgeLine topt = find_kludge(text, "TOPT"); topt.found) take_number(topt.rest, &h.dest_point);
}

namespace {

// How a string or a text part ended; its end byte is the NUL.
using End = TextEnd;

// Made for one packet. It holds references to the context, the file and the reporter, which must
// outlive it.
class PacketReader {
public:
    PacketReader(RunContext& ctx, platform::SharedFile& in, DamageReporter& reporter)
        : ctx_(ctx), in_(in), input_(in), reporter_(reporter) {}

    std::uint8_t read();

private:
    int get() { return input_.get(); }
    int peek() { return input_.peek(); }
    std::uint32_t offset() const { return input_.offset(); }

    void read_header_and_show();
    void take_packet_addresses();
    // A NUL-terminated string of at most `max_read` bytes (the NUL among them), keeping
    // `keep` characters; *length is how many characters it had. False at the end of the
    // file.
    bool read_string(std::size_t max_read, std::size_t keep, std::string& out,
                     std::size_t* length = nullptr);
    // Appends text bytes up to the NUL, the end of the file, or until the part holds
    // `limit` bytes; at the limit a NUL that follows is consumed and ends the text.
    End read_text(std::size_t limit);
    // The first bytes of the text: "AREA:" and its tag for echomail. Returns how the text
    // ended if it ended there, End::limit if it goes on.
    End read_text_start();
    // Does the text go on to its NUL before the end of the file? Looks ahead without
    // moving on.
    bool text_end_follows();
    // Steps after a part's text is read: SEEN-BY removal, lengths, kludges, dispatch.
    void place_part();
    void log_debug_header();

    RunContext& ctx_;
    // The same file that input_ reads. It is used directly only for the packet header, before the
    // first byte is taken through input_.
    platform::SharedFile& in_;
    PacketInput input_;
    DamageReporter& reporter_;
    std::size_t break_length_ = kDefaultBreakLength;
};

// When `max_read` bytes pass without a NUL the result is still true, and the next field starts
// right after them. Characters beyond `keep` are consumed and counted in *length but not stored,
// so the file position does not depend on how much is kept.
bool PacketReader::read_string(std::size_t max_read, std::size_t keep, std::string& out,
                               std::size_t* length) {
    out.clear();
    std::size_t n = 0;
    bool ended = true;
    for (; n < max_read; ++n) {
        const int c = get();
        if (c <= 0) {
            ended = c == 0;
            break;
        }
        if (out.size() < keep) out.push_back(char(c));
    }
    if (length) *length = n;
    return ended;
}

// The limit is for the whole text, not for this call: the characters read_text_start left in it
// count towards the first part, and later parts start from a cleared text.
End PacketReader::read_text(std::size_t limit) {
    return input_.read_text(ctx_.current.text, limit, 0);
}

// Sets the area tag and adds the netmail or echomail flag to kind_flags, so the caller must have
// reset the flags for this message. The "AREA:" line is taken out of the text; for netmail the
// bytes read for the test are put back as its beginning.
End PacketReader::read_text_start() {
    CurrentMessage& m = ctx_.current;
    m.text.clear();
    char start[5];
    std::size_t n = 0;
    while (n < sizeof start) {
        const int c = get();
        if (c < 0) break;
        // A text shorter than five characters ends inside the test. "Hi" and its NUL make a
        // complete netmail of two characters.
        if (c == 0) {
            m.text.assign(start, n);
            m.header.kind_flags |= kind_flag::kNetmail;
            m.area_tag = kNetmailTag;
            return End::stop;
        }
        start[n++] = char(c);
    }
    if (n == sizeof start && std::memcmp(start, "AREA:", 5) == 0) {
        m.header.kind_flags |= kind_flag::kEchomail;
        m.area_tag.clear();
        if (peek() == ' ') get();
        // At kAreaTagMax characters the loop stops without reading on, so whatever follows in the
        // file becomes the start of the text. A NUL inside the tag ends the message with an empty
        // text.
        while (m.area_tag.size() < kAreaTagMax) {
            const int c = get();
            if (c < 0) return End::eof;
            if (c == 0) return End::stop;
            if (c == '\r') break;
            m.area_tag.push_back(char(c));
        }
        // Fetched while the text is read.
        ctx_.area_lines.fetch(ctx_.tables.tag_numbers.of(m.area_tag));
        return End::limit;
    }
    m.header.kind_flags |= kind_flag::kNetmail;
    m.area_tag = kNetmailTag;
    m.text.assign(start, n);
    // Fewer than five bytes here means that the file ended, since a NUL has already returned
    // above.
    return n < sizeof start ? End::eof : End::limit;
}

bool PacketReader::text_end_follows() { return input_.stop_follows(0); }

// Expects the finished part in m.text and the reader just behind it, as msg_end is taken from the
// current offset.
void PacketReader::place_part() {
    CurrentMessage& m = ctx_.current;
    m.msg_end = offset();
    // Must come before the length is taken, or text_length would count the removed lines.
    if (ctx_.settings.flags.noseenbys) remove_seen_by_lines(m.text);
    m.header.text_length = std::uint16_t(m.text.size());
    // Runs for each part, but the header is not reset between parts, so addresses found in the
    // first part also hold for the later ones.
    if (m.header.kind_flags & kind_flag::kNetmail) apply_netmail_kludges(m.text, m.header);
    dispatch_message(ctx_);
}

// Sets packet_kind, on which the origin, the destination and the size of the fixed part depend, so
// it must run before any of them is asked for.
void PacketReader::read_header_and_show() {
    CurrentMessage& m = ctx_.current;
    m.packet_kind = ftn::detect_packet_kind(m.packet_header);
    show_packet_type(ctx_, m.packet_kind);
    if (ctx_.settings.flags.debug) log_debug_header();
    show_passworded(ctx_, m.packet_header[pkt::kPassword] != 0);
    const ftn::FtnAddress o = ftn::packet_origin(m.packet_header, m.packet_kind);
    const std::string addr =
        m.packet_kind == pkt::kType20
            ? format_text("%u:%u/%u", unsigned(o.zone), unsigned(o.net), unsigned(o.node))
            : ftn::format_address(o);
    // Padded and cut to exactly 20 characters, so a short address covers what a longer one left on
    // the screen.
    put_field(ctx_, screen_layout::kPacketAddrCol, screen_layout::kPacketAddrRow,
              format_text("%-20.20s", addr.c_str()));
}

// Needs packet_kind to be set, as the same header bytes are read by different layouts. Domains are
// text from the packet and pass through log_safe before they reach the log.
void PacketReader::log_debug_header() {
    const ftn::Bytes h = ctx_.current.packet_header;
    auto addr = [&](std::size_t zone_at, std::size_t net_at, std::size_t node_at,
                    std::size_t point_at) {
        return format_text("%u:%u/%u.%u", unsigned(ftn::get_u16(h, zone_at)),
                           unsigned(ftn::get_u16(h, net_at)), unsigned(ftn::get_u16(h, node_at)),
                           unsigned(ftn::get_u16(h, point_at)));
    };
    std::string line;
    switch (ctx_.current.packet_kind) {
        case pkt::kType22:
        case pkt::kType23:
            line = format_text(
                "%s To:%s@%s From:%s@%s",
                ctx_.current.packet_kind == pkt::kType22 ? "Type 2.2:" : "Type 2.3:",
                addr(pkt::kDestZone, pkt::kDestNet, pkt::kDestNode, pkt::kDestPoint).c_str(),
                log_safe(ftn::packet_dest_domain(h)).c_str(),
                addr(pkt::kOrigZone, pkt::kOrigNet, pkt::kOrigNode, pkt::kOrigPoint).c_str(),
                log_safe(ftn::packet_orig_domain(h)).c_str());
            break;
        // Zones and points are read from the 2+ fields; the plain zone fields are logged beside
        // them, so a header whose two zone pairs differ shows in the log.
        case pkt::kType2Plus:
            line = format_text(
                "Type 2+: To:%s(qdzone %u)  From:%s(qozone %u)",
                addr(pkt::kPlusDestZone, pkt::kDestNet, pkt::kDestNode, pkt::kPlusDestPoint).c_str(),
                unsigned(ftn::get_u16(h, pkt::kDestZone)),
                addr(pkt::kPlusOrigZone, pkt::kOrigNet, pkt::kOrigNode, pkt::kPlusOrigPoint).c_str(),
                unsigned(ftn::get_u16(h, pkt::kOrigZone)));
            break;
        default:
            line = format_text("Type Stoneage: To:%u:%u/%u From:%u:%u/%u",
                               unsigned(ftn::get_u16(h, pkt::kDestZone)),
                               unsigned(ftn::get_u16(h, pkt::kDestNet)),
                               unsigned(ftn::get_u16(h, pkt::kDestNode)),
                               unsigned(ftn::get_u16(h, pkt::kOrigZone)),
                               unsigned(ftn::get_u16(h, pkt::kOrigNet)),
                               unsigned(ftn::get_u16(h, pkt::kOrigNode)));
    }
    log_text(ctx_, line);
}

// Fills only zones and points, since nets and nodes come from each message's fixed part. It is
// repeated for each message because the kludges of a netmail before it may have overwritten these
// fields.
void PacketReader::take_packet_addresses() {
    CurrentMessage& m = ctx_.current;
    const ftn::FtnAddress o = ftn::packet_origin(m.packet_header, m.packet_kind);
    const ftn::FtnAddress d = ftn::packet_destination(m.packet_header, m.packet_kind);
    m.header.orig_zone = o.zone;
    m.header.dest_zone = d.zone;
    m.header.orig_point = o.point;
    m.header.dest_point = d.point;
}

std::uint8_t PacketReader::read() {
    CurrentMessage& m = ctx_.current;
    bool adjusted = false;
    break_length_ = effective_break_length(ctx_.settings.breaklen, &adjusted);
    if (adjusted)
        log_line(ctx_, "Break length %u cannot be used, parts of %u instead",
                 unsigned(ctx_.settings.breaklen), unsigned(break_length_));

    m.packet_header.fill(0);
    if (in_.read(m.packet_header.data(), m.packet_header.size()) != m.packet_header.size()) {
        reporter_.damage(ctx_, Damage::short_header, 0);
        return packet_result::kDamaged;
    }
    read_header_and_show();
    const DoorVerdict door = check_packet_door(
        ctx_, ftn::packet_origin(m.packet_header, m.packet_kind),
        ftn::packet_destination(m.packet_header, m.packet_kind),
        ftn::get_fixed(m.packet_header, pkt::kPassword, pkt::kPasswordWidth));
    // Decided before any message is read, so a refused packet has dispatched nothing.
    if (door != DoorVerdict::open) {
        // Neither password is written anywhere.
        const std::string from = ftn::format_address(ftn::packet_origin(m.packet_header, m.packet_kind));
        const std::string to = ftn::format_address(ftn::packet_destination(m.packet_header, m.packet_kind));
        if (door == DoorVerdict::wrong_password) {
            log_line(ctx_, "Packet %s from %s: wrong password, not tossed", log_safe(m.packet_name).c_str(),
                     from.c_str());
            return packet_result::kWrongPassword;
        }
        log_line(ctx_, "Packet %s from %s to %s: not for us, not tossed", log_safe(m.packet_name).c_str(),
                 from.c_str(), to.c_str());
        return packet_result::kNotForUs;
    }
    // The messages before this point were finished by a run that stopped.
    if (m.resume_at > offset()) input_.seek(m.resume_at);

    const std::size_t fixed_size = ftn::fixed_part_size(m.packet_kind);
    // Sized for the fixed part of Type 2.3; fixed_part_size must not return more for any kind, or
    // the loop below would write past the end.
    std::uint8_t fixed[pkt::kFixedSize23];
    for (;;) {
        take_packet_addresses();
        const std::uint32_t start = offset();
        std::size_t got = 0;
        while (got < fixed_size) {
            const int c = get();
            if (c < 0) break;
            fixed[got++] = std::uint8_t(c);
        }
        if (got < fixed_size) {
            // Whatever is left at the end of the file counts as the terminator if it is all zeros,
            // such as two zero bytes. Nothing left at all also passes, so a packet that stops
            // right after a message is read in full. One nonzero byte makes it a cut message.
            if (std::none_of(fixed, fixed + got, [](std::uint8_t b) { return b != 0; }))
                return packet_result::kRead;  // the terminator
            reporter_.damage(ctx_, Damage::cut_message, start);
            return packet_result::kDamaged;
        }
        if (!ftn::fixed_part_accepted({fixed, fixed_size})) {
            reporter_.damage(ctx_, Damage::grundge, start);
            return packet_result::kDamaged;
        }
        m.msg_start = start;
        m.part_lead_start = m.part_lead_end = 0;
        const ftn::PackedFixed f = ftn::parse_fixed_part({fixed, fixed_size}, m.packet_kind);
        MessageHeader& h = m.header;
        h.orig_node = f.orig_node;
        h.dest_node = f.dest_node;
        h.orig_net = f.orig_net;
        h.dest_net = f.dest_net;
        h.attributes = f.attributes;
        h.cost = f.cost;
        // Type 2.3 carries zones and points in each message, and these replace the ones just taken
        // from the packet header.
        if (m.packet_kind == pkt::kType23) {
            h.orig_zone = f.orig_zone;
            h.dest_zone = f.dest_zone;
            h.orig_point = f.orig_point;
            h.dest_point = f.dest_point;
        }

        std::size_t date_length = 0;
        // The strings are read in file order, and && stops at the first one the end of the file
        // cuts.
        const bool ok = read_string(pkt::kDateRead, pkt::kDateKept, h.date_text, &date_length) &&
                        read_string(pkt::kNameRead, pkt::kNameKept, m.to_name) &&
                        read_string(pkt::kNameRead, pkt::kNameKept, m.from_name) &&
                        read_string(pkt::kSubjectRead, pkt::kSubjectKept, m.subject);
        // A date of unusual length only sounds the bell; the message is still taken.
        if (date_length != pkt::kDateKept && !ctx_.settings.flags.shut_up)
            ctx_.screen.putch('\a');
        if (!ok) {
            reporter_.damage(ctx_, Damage::cut_message, start);
            return packet_result::kDamaged;
        }
        h.hdr_from = m.from_name;
        h.hdr_to = m.to_name;
        h.hdr_subject.clear();
        h.text_offset = 0;
        h.times_read = 0;
        // Assigned rather than added, which drops the netmail or echomail flag of the message
        // before; read_text_start then adds the one for this message.
        h.kind_flags = kind_flag::kScanned;
        h.arrival_date = arrival_date_of(ctx_.clock.local(ctx_.clock.now()));

        End end = read_text_start();
        // Where the body starts, without the "AREA:" line. For a netmail starting at 200, five
        // bytes are already in the text, so 205 - 5 gives 200; after "AREA:TEST\r" the text is
        // empty and the offset 210 stands. It is used only when the text goes on in further parts.
        const std::uint32_t body_start = offset() - std::uint32_t(m.text.size());
        if (end == End::limit) end = read_text(break_length_);
        // A message that the end of the file cuts is neither stored nor sent on, not even
        // its first parts: the packet is kept for the sysop, as it came.
        if (end == End::eof || (end == End::limit && !text_end_follows())) {
            reporter_.damage(ctx_, Damage::cut_message, start);
            return packet_result::kDamaged;
        }
        bool first_cut = true;
        // Every part of the packed message is one change of the files, undone as one.
        ctx_.journal.begin();
        for (;;) {
            place_part();
            if (end != End::limit) break;
            if (first_cut) {
                // 58 characters and the six of "[cont]" make at most 64. The mark is added once,
                // and all later parts share that subject.
                if (m.subject.size() > 58) m.subject.resize(58);
                m.subject += "[cont]";
                first_cut = false;
            }
            // A later part begins in the middle of the body, so it also records the range from the
            // message's start to its body, where the fixed part, strings and any "AREA:" line
            // stand. Both ends are 0 for a first part.
            m.part_lead_start = start;
            m.part_lead_end = body_start;
            m.msg_start = offset();
            m.text.clear();
            end = read_text(break_length_);
        }
        // Done together with the messages that follow it; the inbound scan ends the group.
        ctx_.journal.done_in_group(ctx_, offset());
    }
}

}  // namespace

std::uint8_t read_type2_packet(RunContext& ctx, DamageReporter& reporter) {
    platform::SharedFile* in = ctx.current.inbound_file;
    // Without an open file there is nothing to read, and the result is the same as for a packet
    // read to its end.
    if (!in) return packet_result::kRead;
    in->seek(0, SEEK_SET);
    return PacketReader(ctx, *in, reporter).read();
}

std::uint8_t read_type2_packet(RunContext& ctx) {
    // The reporter lives only for this call, which is long enough because the reader is gone when
    // the call returns.
    DamageReporter to_the_log;
    return read_type2_packet(ctx, to_the_log);
}

}  // namespace qir
