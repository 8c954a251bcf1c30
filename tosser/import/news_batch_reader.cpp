#include "tosser/import/news_batch_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/news_batch_format.h"
#include "common/packet_format.h"
#include "platform/shared_file.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/import/dispatcher.h"
#include "tosser/import/type2_reader.h"

namespace qir {

namespace {

namespace pkt = ftn::pkt;
namespace news = ftn::news;

constexpr std::size_t kSubjectMax = 72;
constexpr std::size_t kCutSubjectAt = 58;
constexpr std::string_view kContinued = "[cont]";
// Header kludges stop being kept where one more body line of a whole line buffer would
// no longer fit the text buffer, so that every part holds them and at least one line.
constexpr std::size_t kKludgesMax = kTextMaxChars - (kNewsLineMax + 1);
// A header and its continuation lines, joined, are looked at up to this length.
constexpr std::size_t kUnfoldedMax = 8192;
constexpr std::size_t kNewsHeaderLineMax = kUnfoldedMax;
constexpr unsigned kSpinEvery = 100;
constexpr char kSpinner[] = "\\|/-";

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equal_ignoring_case(s.substr(0, prefix.size()), prefix);
}

bool is_separator(std::string_view line) { return starts_with_ignoring_case(line, news::kSeparator); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading-digits conversion, modulo 256 as the date's fields are kept.
unsigned leading_number(std::string_view s) {
    unsigned v = 0;
    for (char c : s) {
        if (!is_digit(c)) break;
        v = (v * 10 + unsigned(c - '0')) % 256;
    }
    return v;
}

// The text up to the next blank (all of it when there is none), and the rest after that
// blank.
std::string_view take_item(std::string_view& s) {
    const std::size_t blank = s.find(' ');
    const std::string_view item = s.substr(0, blank);
    s = blank == std::string_view::npos ? std::string_view() : s.substr(blank + 1);
    return item;
}

// A Date header's value as the FTS-0001 date text; empty when it does not have the shape
// (the dispatcher then dates the message at the toss).
std::string news_date_text(std::string_view v) {
    const std::size_t first_blank = v.find(' ');
    if (first_blank == std::string_view::npos || first_blank < 1 || first_blank > 4) return {};
    const std::size_t comma = v.find(',');
    if (comma != std::string_view::npos && comma < 5) {
        v.remove_prefix(comma + 1);
        if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    }
    const unsigned day = leading_number(take_item(v));
    char month[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        month[i] = char(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    v.remove_prefix(std::min<std::size_t>(4, v.size()));
    std::string_view year = take_item(v);
    if (year.size() >= 3) year.remove_prefix(2);
    const std::size_t colon = v.find(':');
    const unsigned hours = leading_number(v.substr(0, colon));
    v = colon == std::string_view::npos ? std::string_view() : v.substr(colon + 1);
    unsigned minutes = 0, seconds = 0;
    if (const std::size_t second_colon = v.find(':'); second_colon != std::string_view::npos) {
        minutes = leading_number(v.substr(0, second_colon));
        v.remove_prefix(second_colon + 1);
        seconds = leading_number(take_item(v));
    } else {
        minutes = leading_number(take_item(v));
    }
    return format_text("%02u %3.3s %02u  %02u:%02u:%02u", day, month, leading_number(year), hours,
                       minutes, seconds);
}

// The name of a From or To header: the text between the parentheses where the header
// gives an address and the name in them, otherwise its value; one leading blank skipped.
std::string person_name(std::string_view line, std::string_view value, bool to) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')');
    const bool between = open != std::string_view::npos && close != std::string_view::npos &&
                         (to ? close > open : close > open + 2);
    if (!between) return std::string(value.substr(0, kLongFieldChars));
    std::string_view name = line.substr(open + 1, close - open - 1);
    if (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    return std::string(name.substr(0, kLongFieldChars));
}

// How a line of the batch ended.
enum class LineEnd {
    lf,       // at its line feed
    cut,      // the line buffer was full; the line goes on
    last,     // at the end of the article or the file, without a line feed
    nothing,  // at the end of the article or the file, before any character
};

class BatchReader {
public:
    BatchReader(RunContext& ctx, platform::SharedFile& in, DamageReporter& reporter)
        : ctx_(ctx), in_(in), reporter_(reporter) {}

    void read();

private:
    std::int64_t offset() const { return in_.tell(); }
    bool at_article_end() const { return article_end_ >= 0 && offset() >= article_end_; }
    // Reads the next line (or piece of one) into line_, up to the line feed, the article's
    // end or `max` characters. CRs are not kept, and a NUL ends what is kept of the line.
    LineEnd read_line(std::size_t max = kNewsLineMax);
    // Drops the rest of a line that the buffer cut.
    void skip_rest_of_line();
    // Where the article whose separator line has just been read ends, by the length the
    // line gives; none (-1) when there is no length, or the bytes it counts are not followed
    // by the end of the file or another separator line.
    std::int64_t counted_end(std::string_view separator) const;
    // The next separator line after a counted article, which only line ends may precede.
    void skip_to_separator();

    void start_article();
    // Reads the header up to its empty line; false when the article ends first.
    bool read_header();
    void take_header_line(std::string_view line);
    void take_header(std::string_view unfolded);
    void take_newsgroups(std::string_view line, std::string_view value);
    void take_path(std::string_view value);
    // Reads the body, handing on a part whenever it is full. Returns the offset at which
    // the next article begins.
    std::int64_t read_body();
    void dispatch_groups();

    void print_reading();
    void spin();

    RunContext& ctx_;
    platform::SharedFile& in_;
    DamageReporter& reporter_;
    std::int64_t file_size_ = 0;
    std::string line_;
    bool at_line_start_ = true;  // line_ began at the start of a line of the file
    // The end of the article in hand when its separator counts its bytes; -1 otherwise.
    std::int64_t article_end_ = -1;
    std::int64_t article_start_ = 0;
    // A separator line read as the end of the previous article, with its count.
    bool separator_read_ = false;
    std::string pending_header_;  // the header in hand, its continuation lines joined
    bool dropping_ = false;       // the header in hand is not kept (a Lines header)
    bool kludges_full_ = false;   // no more header lines fit as kludges
    std::vector<std::string> groups_;
    std::size_t break_length_ = 4000;
    int cursor_col_ = 1, cursor_row_ = 1;
    unsigned spin_ = 0;
};

LineEnd BatchReader::read_line(std::size_t max) {
    line_.clear();
    const bool began_line = at_line_start_;
    at_line_start_ = true;
    bool keeping = true;
    while (!at_article_end()) {
        const int c = in_.getc();
        if (c < 0) break;
        if (c == '\n') return LineEnd::lf;
        if (c == '\r') continue;
        if (c == 0) keeping = false;
        if (!keeping) continue;
        line_.push_back(char(c));
        if (line_.size() < max) continue;
        // A line end right after the full buffer ends this line, not a further one.
        for (;;) {
            const int next = at_article_end() ? -1 : in_.getc();
            if (next == '\r') continue;
            if (next == '\n') return LineEnd::lf;
            if (next < 0) return LineEnd::last;
            in_.seek(-1, SEEK_CUR);
            at_line_start_ = false;
            return LineEnd::cut;
        }
    }
    return line_.empty() && began_line ? LineEnd::nothing : LineEnd::last;
}

void BatchReader::skip_rest_of_line() {
    while (!at_line_start_) {
        if (read_line() == LineEnd::nothing) return;
    }
}

std::int64_t BatchReader::counted_end(std::string_view separator) const {
    std::string_view rest = separator.substr(news::kSeparator.size());
    if (rest.empty() || rest.front() != ' ') return -1;
    rest.remove_prefix(1);
    std::int64_t count = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && is_digit(rest[digits]); ++digits) {
        count = count * 10 + (rest[digits] - '0');
        if (count > file_size_) return -1;
    }
    if (digits == 0 || rest.find_first_not_of(" \t", digits) != std::string_view::npos) return -1;
    const std::int64_t end = offset() + count;
    if (end > file_size_) return -1;
    if (end == file_size_) return end;
    // Line ends may stand between the counted bytes and the next separator line (a writer
    // that puts one before every article).
    char after[16];
    const std::size_t got = in_.read_at(end, after, sizeof after);
    std::size_t at = 0;
    while (at < got && (after[at] == '\n' || after[at] == '\r')) ++at;
    if (at == got) return end + std::int64_t(at) == file_size_ ? end : -1;
    const std::size_t left = got - at;
    if (left < news::kSeparator.size() && end + std::int64_t(got) < file_size_) return -1;
    return is_separator(std::string_view(after + at, left)) ? end : -1;
}

void BatchReader::skip_to_separator() {
    for (;;) {
        const int c = in_.getc();
        if (c < 0) return;
        if (c != '\n' && c != '\r') {
            in_.seek(-1, SEEK_CUR);
            return;
        }
    }
}

void BatchReader::print_reading() {
    ctx_.log_col = cursor_col_;
    ctx_.log_row = cursor_row_;
    window_print(ctx_, ctx_.settings.colors.text, "Reading ");
    auto& s = ctx_.screen;
    s.window(screen_layout::kLogLeft, screen_layout::kLogTop, screen_layout::kLogRight,
             screen_layout::kLogBottom);
    s.gotoxy(ctx_.log_col, ctx_.log_row);
    s.clreol();
    s.window(1, 1, platform::TextScreen::kCols, platform::TextScreen::kRows);
}

void BatchReader::spin() {
    window_print(ctx_, ctx_.settings.colors.texthigh, std::string_view(&kSpinner[spin_ % 4], 1));
    // The spinner turns in place.
    ctx_.log_col = cursor_col_ + 8;
    ctx_.log_row = cursor_row_;
    ++spin_;
}

void BatchReader::start_article() {
    CurrentMessage& m = ctx_.current;
    m.no_bad_copy = true;
    print_reading();
    m.text.clear();
    m.to_name = "All";
    m.subject.clear();
    m.from_name.clear();
    MessageHeader& h = m.header;
    h.hdr_to = m.to_name;
    h.hdr_from.clear();
    h.hdr_subject.clear();
    h.date_text.clear();
    h.text_offset = 0;
    h.times_read = 0;
    h.cost = 0;
    const ftn::FtnAddress main =
        ctx_.tables.own_addresses.empty() ? ftn::FtnAddress{} : ctx_.tables.own_addresses.front().address;
    set_orig_address(h, main);
    set_dest_address(h, main);
    h.attributes = 0x0100;  // Local
    m.packet_kind = pkt::kType22;
    h.kind_flags = ctx_.settings.flags.internotscanned
                       ? kind_flag::kEchomail
                       : std::uint16_t(kind_flag::kScanned | kind_flag::kNewsScanned);
    m.packet_header.fill(0);
    m.part_lead_start = m.part_lead_end = 0;

    show_packet_type(ctx_, link_type::kNews);
    put_field(ctx_, screen_layout::kPacketAddrCol, screen_layout::kPacketAddrRow, "Your kidding..right?");
    put_field(ctx_, screen_layout::kPasswordedCol, screen_layout::kPasswordedRow, "???");
    groups_.clear();
    pending_header_.clear();
    dropping_ = false;
    kludges_full_ = false;
}

bool BatchReader::read_header() {
    for (;;) {
        // A header line is read whole, so that a long Newsgroups line loses no group and
        // cuts none short into another group's name.
        const LineEnd end = read_line(kNewsHeaderLineMax);
        if (end == LineEnd::nothing) return false;
        if (end == LineEnd::cut) {
            reporter_.damage(ctx_, Damage::long_header_line, std::uint32_t(article_start_));
            take_header_line(line_);
            skip_rest_of_line();
            continue;
        }
        if (line_.empty() && end == LineEnd::lf) break;
        take_header_line(line_);
        if (end == LineEnd::last) return false;
    }
    take_header(pending_header_);
    pending_header_.clear();
    return true;
}

void BatchReader::take_header_line(std::string_view line) {
    const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    if (!continuation) {
        take_header(pending_header_);
        pending_header_.clear();
        dropping_ = is_separator(line) || starts_with_ignoring_case(line, news::kLinesHeader);
    }
    // The continuation lines of a dropped header go with it.
    if (dropping_) return;
    // Every header line travels as it came, so that it goes out again unchanged; once one
    // does not fit, none after it is kept, so no continuation line joins another header.
    std::string& text = ctx_.current.text;
    if (kludges_full_ || text.size() + news::kHeaderKludge.size() + line.size() + 1 > kKludgesMax) {
        kludges_full_ = true;
    } else {
        text += news::kHeaderKludge;
        text += line;
        text += '\r';
    }
    const std::size_t room = kUnfoldedMax - std::min(kUnfoldedMax, pending_header_.size());
    pending_header_.append(line.substr(0, room));
}

// The value of a header line: what follows its first colon, less one leading blank; for
// a line without a colon, what follows its name and a blank.
std::string_view header_value(std::string_view line, std::size_t name_length) {
    const std::size_t colon = line.find(':');
    std::string_view v = colon != std::string_view::npos ? line.substr(colon + 1)
                                                         : line.substr(std::min(line.size(), name_length + 1));
    if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return v;
}

// Does the line begin with the header's name and then a colon or a blank?
bool names_header(std::string_view line, std::string_view name) {
    return line.size() > name.size() && starts_with_ignoring_case(line, name) &&
           (line[name.size()] == ':' || line[name.size()] == ' ');
}

void BatchReader::take_header(std::string_view h) {
    if (h.empty()) return;
    CurrentMessage& m = ctx_.current;
    if (names_header(h, "Newsgroups")) {
        spin();
        take_newsgroups(h, header_value(h, 10));
    } else if (names_header(h, "Path")) {
        take_path(header_value(h, 4));
    } else if (names_header(h, "Subject")) {
        m.subject.assign(header_value(h, 7).substr(0, kSubjectMax));
    } else if (starts_with_ignoring_case(h, "From")) {
        m.from_name = person_name(h, header_value(h, 4), false);
        m.header.hdr_from = m.from_name.substr(0, pkt::kNameKept);
    } else if (names_header(h, "To")) {
        m.to_name = person_name(h, header_value(h, 2), true);
        m.header.hdr_to = m.to_name.substr(0, pkt::kNameKept);
    } else if (names_header(h, "Date")) {
        m.header.date_text = news_date_text(header_value(h, 4));
    }
}

void BatchReader::take_newsgroups(std::string_view line, std::string_view value) {
    // A later Newsgroups header (there should be none) replaces the groups of an earlier one.
    groups_.clear();
    std::vector<std::string_view> pieces;
    if (line.find(',') == std::string_view::npos) {
        pieces.push_back(value);
    } else {
        std::size_t from = 0;
        for (std::size_t comma; (comma = value.find(',', from)) != std::string_view::npos; from = comma + 1)
            if (comma > from) pieces.push_back(value.substr(from, comma - from));
        pieces.push_back(value.substr(from));
    }
    for (std::string_view piece : pieces) {
        if (piece.empty() && pieces.size() > 1) continue;
        if (groups_.size() == kNewsGroupsMax) {
            reporter_.damage(ctx_, Damage::too_many_groups, std::uint32_t(article_start_));
            break;
        }
        if (piece.size() > kNewsGroupNameMax) {
            reporter_.damage(ctx_, Damage::long_group_name, std::uint32_t(article_start_));
            continue;
        }
        groups_.emplace_back(piece);
    }
    if (groups_.size() == 1 && groups_.front().empty()) groups_.front() = "BAD_MAIL";
}

void BatchReader::take_path(std::string_view value) {
    // The system that passed the article on: the first name of the path.
    std::string_view from = value.substr(0, value.find_first_of("!,"));
    from.remove_prefix(std::min(from.size(), from.find_first_not_of(" \t")));
    from = from.substr(0, from.find_last_not_of(" \t") + 1);
    CurrentMessage& m = ctx_.current;
    for (const TranslationRecord& t : ctx_.tables.translations) {
        if (!equal_ignoring_case(t.name, from) || t.links.empty()) continue;
        const LinkRecord& link = *t.links.front();
        m.no_bad_copy = false;
        m.packet_kind = pkt::kType22;
        set_orig_address(m.header, link.address);
        const ftn::FtnAddress dest = dest_address(m.header);
        const ftn::MutableBytes ph(m.packet_header);
        ftn::put_u16(ph, pkt::kOrigNode, link.address.node);
        ftn::put_u16(ph, pkt::kOrigPoint, link.address.point);
        ftn::put_u16(ph, pkt::kOrigNet, link.address.net);
        ftn::put_u16(ph, pkt::kOrigZone, link.address.zone);
        ftn::put_u16(ph, pkt::kDestNode, dest.node);
        ftn::put_u16(ph, pkt::kDestPoint, dest.point);
        ftn::put_u16(ph, pkt::kDestNet, dest.net);
        ftn::put_u16(ph, pkt::kDestZone, dest.zone);
        ftn::put_padded(ph, pkt::kOrigDomain, pkt::kDomainWidth, link.domain);
        ftn::put_padded(ph, pkt::kDestDomain, pkt::kDomainWidth, link.domain);
        return;
    }
}

std::int64_t BatchReader::read_body() {
    CurrentMessage& m = ctx_.current;
    const std::string kludges = m.text;
    const std::vector<std::string> groups = groups_;
    // A part is full at breaklen characters, its header kludges counted; but it holds at
    // least half of that in body lines, or an article with a long header would be handed
    // on one line at a time.
    const std::size_t body_at_least = std::max(break_length_ - std::min(kludges.size(), break_length_),
                                               break_length_ / 2);
    const std::size_t full_at = kludges.size() + body_at_least;
    bool first_cut = true;
    bool part_has_lines = false;
    unsigned lines = 0;
    std::int64_t next_article = -1;
    for (;;) {
        const std::int64_t line_start = offset();
        const bool line_start_of_file = at_line_start_;
        const LineEnd end = read_line();
        if (end == LineEnd::nothing) break;
        if (article_end_ < 0 && line_start_of_file && is_separator(line_)) {
            // The separator line of the next article; it may count that article's bytes.
            const std::string separator = line_;
            if (end == LineEnd::cut) skip_rest_of_line();
            next_article = line_start;
            separator_read_ = true;
            article_end_ = counted_end(separator);
            break;
        }
        if (++lines % kSpinEvery == 0) spin();
        const bool full = m.text.size() >= full_at || m.text.size() + line_.size() + 1 > kTextMaxChars;
        if (full && part_has_lines) {
            m.header.text_length = std::uint16_t(m.text.size());
            m.msg_end = std::uint32_t(line_start);
            dispatch_groups();
            print_reading();
            m.msg_start = std::uint32_t(line_start);
            if (first_cut) {
                if (m.subject.size() > kCutSubjectAt) m.subject.resize(kCutSubjectAt);
                m.subject += kContinued;
                first_cut = false;
            }
            m.text = kludges;
            groups_ = groups;
        }
        m.text += line_;
        // A piece that the line buffer cut is a line of its own.
        m.text += '\r';
        part_has_lines = true;
        if (end == LineEnd::last) break;
    }
    if (next_article < 0) {
        // The end of a counted article, or of the file.
        if (article_end_ >= 0) skip_to_separator();
        article_end_ = -1;
        next_article = offset();
    }
    return next_article;
}

void BatchReader::dispatch_groups() {
    CurrentMessage& m = ctx_.current;
    clock_tick(ctx_);
    show_packet_name(ctx_, m.packet_name);
    ctx_.log_col = cursor_col_;
    ctx_.log_row = cursor_row_;
    window_print(ctx_, ctx_.settings.colors.text, "Comparing");
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g) {
        std::string_view name = *g;
        // The blank after a colon or comma, and any after the name, are not the name's.
        const std::size_t last = name.find_last_not_of(" \t");
        name = last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
        if (const std::size_t blank = name.find_last_of(" \t"); blank != std::string_view::npos)
            name.remove_prefix(blank + 1);
        m.area_tag.assign(name);
        if (!m.area_tag.empty()) dispatch_message(ctx_);
    }
    groups_.clear();
}

void BatchReader::read() {
    CurrentMessage& m = ctx_.current;
    break_length_ = effective_break_length(ctx_.settings.breaklen, nullptr);
    file_size_ = in_.size();
    in_.seek(0, SEEK_SET);
    window_print(ctx_, ctx_.settings.colors.text, "Packet is RFC-822\n\r");
    cursor_col_ = ctx_.log_col;
    cursor_row_ = ctx_.log_row;
    m.header.arrival_date = arrival_date_of(ctx_.clock.local(ctx_.clock.now()));
    // The articles before this point were finished by a run that stopped.
    if (m.resume_at > 0) in_.seek(m.resume_at, SEEK_SET);

    for (;;) {
        article_start_ = offset();
        if (!separator_read_) {
            // The first article, or one after a counted article: its separator line comes
            // first (a batch that has none starts with the header).
            const std::int64_t start = offset();
            const LineEnd end = read_line();
            if (end == LineEnd::nothing) return;
            if (is_separator(line_)) {
                const std::string separator = line_;
                skip_rest_of_line();
                article_end_ = counted_end(separator);
            } else {
                in_.seek(start, SEEK_SET);
                at_line_start_ = true;
            }
        }
        separator_read_ = false;
        start_article();
        ctx_.journal.begin();
        if (!read_header()) {
            // Cut short in its header: the article is dropped. Only a counted one tells
            // where the next begins.
            ctx_.journal.commit(ctx_, std::uint32_t(offset()));
            if (article_end_ < 0) return;
            article_end_ = -1;
            skip_to_separator();
            continue;
        }
        m.header.text_length = std::uint16_t(m.text.size());
        m.msg_start = std::uint32_t(offset());
        const std::int64_t next = read_body();
        m.header.text_length = std::uint16_t(m.text.size());
        m.msg_end = std::uint32_t(next);
        dispatch_groups();
        ctx_.journal.commit(ctx_, std::uint32_t(next));
        if (next >= file_size_ && !separator_read_) return;
    }
}

// A news article is no packed message: a bad-mail copy of it is made from the record.
struct NotPacked {
    explicit NotPacked(CurrentMessage& m) : m_(m) { m_.packed_in_inbound = false; }
    ~NotPacked() { m_.packed_in_inbound = true; }
    NotPacked(const NotPacked&) = delete;
    NotPacked& operator=(const NotPacked&) = delete;
    CurrentMessage& m_;
};

}  // namespace

std::uint8_t read_news_batch(RunContext& ctx, DamageReporter& reporter) {
    platform::SharedFile* in = ctx.current.inbound_file;
    if (!in) return packet_result::kRead;
    NotPacked not_packed(ctx.current);
    BatchReader(ctx, *in, reporter).read();
    return packet_result::kRead;
}

std::uint8_t read_news_batch(RunContext& ctx) {
    DamageReporter to_the_log;
    return read_news_batch(ctx, to_the_log);
}

}  // namespace qir
