#include "tosser/import/qwk_reader.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/le_fields.h"
#include "common/qwk_format.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/held_writes.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/type2_reader.h"

namespace qir {

namespace qwk = ftn::qwk;

void trim(std::string& s) {
    const std::size_t keep = s.find_last_not_of(' ');
    s.resize(keep == std::string::npos ? 0 : keep + 1);
}

namespace {

using Block = std::array<std::uint8_t, qwk::kBlockSize>;

// The decimal number at the start of a field, after the blanks that some writers put
// before it; `digits` tells whether there was one at all. Kept from growing past what
// any field can mean.
std::uint32_t field_number(std::string_view s, bool* digits = nullptr) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::uint32_t v = 0;
    const std::size_t first = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<std::uint32_t>(v * 10 + std::uint32_t(s[i] - '0'), 100'000'000);
    if (digits) *digits = i > first;
    return v;
}

std::string text_field(const Block& b, std::size_t at, std::size_t width) {
    return ftn::get_fixed(b, at, width);
}

// A field as printf's "%-N.Ns" puts it into the date text: cut at its NUL and at N,
// blanks after it up to N.
std::string left_in(const Block& b, std::size_t at, std::size_t width) {
    std::string s = text_field(b, at, width);
    s.resize(width, ' ');
    return s;
}

// Lines of control.dat, as the news reader reads its lines: up to LF, CR dropped, at
// most kControlLineMax characters (the one after them is lost, the rest is a further
// line). False when the file has ended before the line.
bool read_line(platform::SharedFile& f, std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        const int c = f.getc();
        if (c < 0) return any;
        any = true;
        if (c == '\n') return true;
        if (c == '\r') continue;
        if (line.size() == qwk::kControlLineMax) return true;
        line.push_back(char(c));
    }
}

// The conferences that control.dat names, by number; where a number comes twice, its
// first name counts.
struct Conferences {
    bool whole_head = false;  // the eleven lines before the list were there
    std::unordered_map<std::uint16_t, std::string> names;
};

Conferences read_conferences(platform::SharedFile& f) {
    Conferences out;
    std::string line;
    for (std::size_t n = 0; n < qwk::kControlHeadLines; ++n)
        if (!read_line(f, line)) return out;
    out.whole_head = true;
    std::string name;
    while (read_line(f, line)) {
        bool digits = false;
        const std::uint32_t number = field_number(line, &digits);
        read_line(f, name);
        if (name.size() > kLongFieldChars) name.resize(kLongFieldChars);
        if (number <= 0xFFFF) out.names.emplace(std::uint16_t(number), name);
    }
    return out;
}

class QwkReader {
public:
    QwkReader(RunContext& ctx, platform::SharedFile& in, DamageReporter& reporter)
        : ctx_(ctx), in_(in), reporter_(reporter) {}

    std::uint8_t read();

private:
    // Fills the message's fields from its header block.
    void take_header(const Block& b);
    // Hands the part in hand on: line ends made CRs, the mark on the subject of a message
    // that goes on after it.
    void place_part(bool last);

    RunContext& ctx_;
    platform::SharedFile& in_;
    DamageReporter& reporter_;
    Conferences conferences_;
    std::size_t break_length_ = 0;
    bool marked_ = false;  // "[cont]" is on the subject of the message in hand
};

void QwkReader::take_header(const Block& b) {
    CurrentMessage& m = ctx_.current;
    std::uint8_t low = ftn::get_u8(b, qwk::kConference);
    if (low == ' ') low = 0;
    const std::uint16_t conference =
        std::uint16_t(low | (unsigned(ftn::get_u8(b, qwk::kConference + 1)) << 8));
    const auto found = conferences_.names.find(conference);
    // A conference that control.dat does not list: the dispatcher takes it for netmail.
    m.area_tag = found != conferences_.names.end() ? found->second : std::string();

    MessageHeader& h = m.header;
    m.to_name = text_field(b, qwk::kTo, qwk::kNameWidth);
    trim(m.to_name);
    m.from_name = text_field(b, qwk::kFrom, qwk::kNameWidth);
    trim(m.from_name);
    m.subject = text_field(b, qwk::kSubject, qwk::kSubjectWidth);
    trim(m.subject);
    h.hdr_to = m.to_name;
    h.hdr_from = m.from_name;
    h.hdr_subject.clear();

    const unsigned month = field_number(text_field(b, qwk::kMonth, qwk::kDatePartWidth));
    h.date_text = left_in(b, qwk::kDay, qwk::kDatePartWidth) + " " +
                  english_month(int(month) - 1) + " " +
                  left_in(b, qwk::kYear, qwk::kDatePartWidth) + "  " +
                  left_in(b, qwk::kTime, qwk::kTimeWidth) + ":00";

    const ftn::FtnAddress main =
        ctx_.tables.own_addresses.empty() ? ftn::FtnAddress{} : ctx_.tables.own_addresses.front().address;
    set_orig_address(h, main);
    set_dest_address(h, main);
    h.attributes = 0x0100;  // Local
    h.cost = 0;
    h.times_read = 0;
    h.text_offset = 0;
    h.kind_flags = ctx_.settings.flags.qwknotscanned ? kind_flag::kEchomail
                                                     : kind_flag::kScanned | kind_flag::kNewsScanned;
    m.packet_kind = ftn::pkt::kType22;
    m.packet_header.fill(0);
    m.part_lead_start = m.part_lead_end = 0;

    put_field(ctx_, screen_layout::kPasswordedCol, screen_layout::kPasswordedRow, "???");
    put_field(ctx_, screen_layout::kPacketTypeCol, screen_layout::kPacketTypeRow, "QWK    ");
    put_field(ctx_, screen_layout::kPacketAddrCol, screen_layout::kPacketAddrRow,
              "Somewhere in QWKland");
}

void QwkReader::place_part(bool last) {
    CurrentMessage& m = ctx_.current;
    m.msg_end = std::uint32_t(in_.tell());
    std::replace(m.text.begin(), m.text.end(), char(qwk::kLineEnd), '\r');
    if (!last && !marked_) {
        if (m.subject.size() > 58) m.subject.resize(58);
        m.subject += "[cont]";
        marked_ = true;
    }
    m.header.text_length = std::uint16_t(m.text.size());
    // Messages that no area takes cannot go to bad mail as packets; the log says so.
    const std::uint32_t counted = ctx_.counters.total_msgs, dupes = ctx_.counters.dupe_msgs;
    dispatch_message(ctx_);
    if (!m.text.empty() && counted == ctx_.counters.total_msgs && dupes == ctx_.counters.dupe_msgs)
        log_line(ctx_, "No area took the QWK message at %lu (%s), from %s",
                 (unsigned long)m.msg_start,
                 m.area_tag.empty() ? "no conference" : log_safe(m.area_tag).c_str(),
                 log_safe(m.from_name).c_str());
}

std::uint8_t QwkReader::read() {
    CurrentMessage& m = ctx_.current;
    const Settings& s = ctx_.settings;
    const std::string control = platform::join_path(s.qwkdir, std::string(qwk::kControlName));
    const std::string messages = in_.path();
    {
        platform::OpenError err = platform::OpenError::none;
        File f = retry_open(ctx_, control, "rb", {}, &err);
        if (!f) {
            log_line(ctx_, "%s %s, %s left for the next run", log_safe(control).c_str(),
                     err == platform::OpenError::not_found ? "does not exist" : "cannot be opened",
                     log_safe(messages).c_str());
            return packet_result::kLeft;
        }
        conferences_ = read_conferences(*f);
        if (!conferences_.whole_head) {
            log_line(ctx_, "%s is shorter than its %u lines about the board, %s left for the next run",
                     log_safe(control).c_str(), unsigned(qwk::kControlHeadLines),
                     log_safe(messages).c_str());
            return packet_result::kLeft;
        }
    }

    bool adjusted = false;
    break_length_ = effective_break_length(s.breaklen, &adjusted);
    if (adjusted)
        log_line(ctx_, "Break length %u cannot be used, parts of %u instead",
                 unsigned(s.breaklen), unsigned(break_length_));
    m.header.arrival_date = arrival_date_of(ctx_.clock.local(ctx_.clock.now()));

    const std::int64_t size = in_.size();
    Block block;
    in_.seek(0, SEEK_SET);
    if (in_.read(block.data(), block.size()) != block.size()) {
        if (size > 0) reporter_.damage(ctx_, Damage::short_header, 0);
        return packet_result::kRead;
    }
    // The messages before this point were finished by a run that stopped.
    if (m.resume_at > qwk::kBlockSize && m.resume_at <= size) in_.seek(m.resume_at, SEEK_SET);

    bool passing_by = false;
    for (;;) {
        const std::uint32_t start = std::uint32_t(in_.tell());
        const std::size_t got = in_.read(block.data(), block.size());
        if (got < block.size()) {
            // A piece shorter than a block: the file was cut, or it is padding.
            if (std::any_of(block.begin(), block.begin() + std::ptrdiff_t(got),
                            [](std::uint8_t c) { return c != 0 && c != qwk::kPadding; }))
                reporter_.damage(ctx_, Damage::cut_message, start);
            return packet_result::kRead;
        }
        bool digits = false;
        const std::uint32_t blocks =
            field_number(text_field(block, qwk::kBlocks, qwk::kBlocksWidth), &digits);
        // The text blocks after a damaged header are tried as headers in turn; the damage
        // is told once.
        if (!digits || blocks == 0) {
            if (!passing_by) reporter_.damage(ctx_, Damage::bad_block_count, start);
            passing_by = true;
            continue;
        }
        passing_by = false;
        if (blocks < 2) continue;  // no text: nothing to place
        // A count that runs past the end is a damaged header or a file cut short; either
        // way the blocks after it cannot be trusted to be this message's.
        const std::int64_t text_blocks = std::int64_t(blocks) - 1;
        if (text_blocks > (size - std::int64_t(start) - std::int64_t(qwk::kBlockSize)) /
                              std::int64_t(qwk::kBlockSize)) {
            reporter_.damage(ctx_, Damage::cut_message, start);
            return packet_result::kDamaged;
        }

        take_header(block);
        marked_ = false;
        m.text.clear();
        m.msg_start = std::uint32_t(in_.tell());
        std::size_t part_bytes = 0;
        // Every part of the message is one change of the files, undone as one.
        ctx_.journal.begin();
        for (std::int64_t n = 1; n <= text_blocks; ++n) {
            if (in_.read(block.data(), block.size()) != block.size()) {
                // The file shrank while it was read: what it held is placed, the rest kept.
                if (!m.text.empty()) place_part(true);
                commit_message(ctx_, std::uint32_t(in_.tell()));
                reporter_.damage(ctx_, Damage::cut_message, start);
                return packet_result::kDamaged;
            }
            // A NUL would end the text early for everything after the reader.
            for (std::uint8_t c : block)
                if (c != 0) m.text.push_back(char(c));
            part_bytes += block.size();
            const bool last = n == text_blocks;
            // A part may not grow past the text buffer, whatever breaklen says.
            if (last || part_bytes >= break_length_ || part_bytes + block.size() > kTextMaxChars) {
                place_part(last);
                m.msg_start = std::uint32_t(in_.tell());
                m.text.clear();
                part_bytes = 0;
            }
        }
        commit_message(ctx_, std::uint32_t(in_.tell()));
    }
}

}  // namespace

std::uint8_t read_qwk(RunContext& ctx, DamageReporter& reporter) {
    platform::SharedFile* in = ctx.current.inbound_file;
    if (!in) return packet_result::kRead;
    return QwkReader(ctx, *in, reporter).read();
}

std::uint8_t read_qwk(RunContext& ctx) {
    DamageReporter to_the_log;
    return read_qwk(ctx, to_the_log);
}

}  // namespace qir
