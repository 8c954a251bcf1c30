#include "tosser/bases/msg_export.h"

#include <algorithm>

#include "common/stored_message_format.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/msg_base.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/core/token_reader.h"

namespace qir {

namespace {

// Reads a kludge's fields within its own line, never past the end of the text.
class KludgeLine {
public:
    explicit KludgeLine(std::string_view line) : line_(line) {}

    void skip_colons_and_blanks() {
        while (pos_ < line_.size() && (line_[pos_] == ':' || line_[pos_] == ' ')) ++pos_;
    }
    void skip_blanks() {
        while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    }
    // Moves just past the next `c`; false when the line has none.
    bool skip_past(char c) {
        const std::size_t at = line_.find(c, pos_);
        if (at == std::string_view::npos) return false;
        pos_ = at + 1;
        return true;
    }
    // The decimal number at the position; false when no digit stands there.
    bool number(std::uint16_t& out) {
        if (pos_ >= line_.size() || line_[pos_] < '0' || line_[pos_] > '9') return false;
        out = static_cast<std::uint16_t>(leading_number(line_.substr(pos_)));
        while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') ++pos_;
        return true;
    }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

// The rest of the line after the first occurrence of `kludge`; nothing when absent.
bool find_kludge(std::string_view text, std::string_view kludge, std::string_view& rest) {
    const std::size_t at = text.find(kludge);
    if (at == std::string_view::npos) return false;
    rest = text.substr(at + kludge.size());
    const std::size_t end = rest.find('\r');
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    return true;
}

bool read_intl(std::string_view line, MessageHeader& h) {
    KludgeLine k(line);
    std::uint16_t dz, dnet, dnode, oz, onet, onode;
    k.skip_colons_and_blanks();
    if (!k.number(dz) || !k.skip_past(':') || !k.number(dnet) || !k.skip_past('/') ||
        !k.number(dnode) || !k.skip_past(' '))
        return false;
    k.skip_blanks();
    if (!k.number(oz) || !k.skip_past(':') || !k.number(onet) || !k.skip_past('/') ||
        !k.number(onode))
        return false;
    h.dest_zone = dz;
    h.dest_net = dnet;
    h.dest_node = dnode;
    h.orig_zone = oz;
    h.orig_net = onet;
    h.orig_node = onode;
    h.dest_point = 0;
    h.orig_point = 0;
    return true;
}

void read_point(std::string_view text, std::string_view kludge, std::uint16_t& point) {
    std::string_view line;
    if (!find_kludge(text, kludge, line)) return;
    KludgeLine k(line);
    k.skip_colons_and_blanks();
    std::uint16_t n;
    if (k.number(n)) point = n;
}

std::uint16_t zone_of(std::uint16_t stored) { return stored >= 0x8000 ? 1 : stored; }
std::uint16_t point_of(std::uint16_t stored) { return stored >= 0x8000 ? 0 : stored; }

void fill_current_message(CurrentMessage& m, const ftn::StoredMessageHeader& s) {
    MessageHeader& h = m.header;
    m.from_name = s.from;
    m.to_name = s.to;
    h.hdr_from = s.from.substr(0, 35);
    h.hdr_to = s.to.substr(0, 35);
    m.subject = s.subject;
    h.date_text = s.date;
    h.dest_zone = zone_of(s.dest_zone);
    h.orig_zone = zone_of(s.orig_zone);
    h.dest_point = point_of(s.dest_point);
    h.orig_point = point_of(s.orig_point);
    h.dest_node = s.dest_node;
    h.orig_node = s.orig_node;
    h.dest_net = s.dest_net;
    h.orig_net = s.orig_net;
    h.kind_flags = 0;
    h.attributes = s.attributes;
}

// The rest of the file as the message text: an end-of-file mark (0x1A) ends it like a
// NUL does. A text longer than the message buffer is cut to it.
bool read_text(platform::SharedFile& f, std::string& text) {
    text.clear();
    char buf[8192];
    bool cut = false;
    for (std::size_t n; (n = f.read(buf, sizeof buf)) > 0;) {
        const std::size_t room = kTextMaxChars - text.size();
        if (n > room) {
            n = room;
            cut = true;
        }
        text.append(buf, n);
        if (cut) break;
    }
    const std::size_t end = text.find_first_of(std::string_view("\0\x1A", 2));
    if (end != std::string::npos) {
        text.resize(end);
        cut = false;
    }
    return !cut;
}

}  // namespace

bool apply_address_kludges(std::string_view text, MessageHeader& h) {
    std::string_view line;
    bool ok = true;
    if (find_kludge(text, "\x01INTL", line)) ok = read_intl(line, h);
    read_point(text, "\x01TOPT", h.dest_point);
    read_point(text, "\x01" "FMPT", h.orig_point);
    return ok;
}

void export_msg_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    // One listing serves both the count shown and the scan. Messages leave in the order
    // they were written, which their numbers give ("5.msg" before "10.msg"); the name
    // settles the rest.
    std::vector<platform::DirEntry> entries = ctx.fs.find_files(area.path, "*.MSG");
    std::stable_sort(entries.begin(), entries.end(),
                     [](const platform::DirEntry& a, const platform::DirEntry& b) {
                         return leading_number(a.name) < leading_number(b.name);
                     });
    window_printf(ctx, ctx.settings.colors.text, "%4u\n\r", unsigned(highest_message_number(entries)));
    for (const platform::DirEntry& e : entries) {
        const std::string name = platform::join_path(area.path, e.name);
        File f = open_or_create(ctx, name);
        ftn::StoredMessageBytes raw{};
        if (f->read(raw.data(), raw.size()) != raw.size()) {
            log_line(ctx, "Skipping %s: shorter than a message header", name.c_str());
            continue;
        }
        const ftn::StoredMessageHeader stored = ftn::parse_stored_header(raw);
        if (stored.attributes & ftn::stored_msg::kAttrSent) continue;

        CurrentMessage& m = ctx.current;
        fill_current_message(m, stored);
        if (!read_text(*f, m.text))
            log_line(ctx, "Text of %s cut to %u bytes", name.c_str(), unsigned(kTextMaxChars));
        m.header.text_length = static_cast<std::uint16_t>(m.text.size());
        if (!apply_address_kludges(m.text, m.header))
            log_line(ctx, "Malformed INTL in %s, header addresses kept", name.c_str());

        const unsigned number = leading_number(e.name);
        show_message_number(ctx, format_text("%4u*", number));
        if (area.logs()) log_line(ctx, "Exporting *.MSG msg #%u", number);

        export_message(ctx, area);

        // Only the attribute word changes: whatever else the header holds stays as it was.
        ftn::put_u16(ftn::MutableBytes(raw), ftn::stored_msg::kAttributes,
                     static_cast<std::uint16_t>(stored.attributes | ftn::stored_msg::kAttrSent));
        if (!f->seek(0, SEEK_SET) || f->write(raw.data(), raw.size()) != raw.size() || !f->close())
            log_line(ctx, "Unable to write %s", name.c_str());
    }
}

}  // namespace qir
