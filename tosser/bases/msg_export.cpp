#include "tosser/bases/msg_export.h"

#include <algorithm>

#include "common/stored_message_format.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/kludge_lines.h"
#include "tosser/bases/msg_base.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/core/token_reader.h"

namespace qir {

namespace {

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

// A stored header as the kit's fields. A zone or point of 0x8000 and above (negative to
// the programs that wrote it) is read as zone 1, point 0.
HeaderFields fields_of(const ftn::StoredMessageHeader& s) {
    HeaderFields f;
    f.from = s.from;
    f.to = s.to;
    f.subject = s.subject;
    f.date_text = s.date;
    f.orig = {zone_of(s.orig_zone), s.orig_net, s.orig_node, point_of(s.orig_point)};
    f.dest = {zone_of(s.dest_zone), s.dest_net, s.dest_node, point_of(s.dest_point)};
    f.attributes = s.attributes;
    return f;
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

namespace {

// The files of one area's directory, in the order their numbers give.
class MsgCursor : public ExportCursor {
public:
    MsgCursor(RunContext& ctx, const AreaRecord& area) : area_(area) {
        // One listing serves both the count shown and the scan. Messages leave in the
        // order they were written, which their numbers give ("5.msg" before "10.msg");
        // the name settles the rest.
        entries_ = ctx.fs.find_files(area.path, "*.MSG");
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const platform::DirEntry& a, const platform::DirEntry& b) {
                             return leading_number(a.name) < leading_number(b.name);
                         });
    }

    std::uint32_t shown_count(RunContext&) override { return highest_message_number(entries_); }

    bool next(RunContext& ctx, std::uint32_t& number) override {
        while (at_ < entries_.size()) {
            const platform::DirEntry& e = entries_[at_++];
            file_.reset();
            name_ = platform::join_path(area_.path, e.name);
            file_ = open_or_create(ctx, name_);
            if (file_->read(raw_.data(), raw_.size()) != raw_.size()) {
                log_line(ctx, "Skipping %s: shorter than a message header", name_.c_str());
                continue;
            }
            stored_ = ftn::parse_stored_header(raw_);
            if (stored_.attributes & ftn::stored_msg::kAttrSent) continue;

            CurrentMessage& m = ctx.current;
            take_header_fields(m, fields_of(stored_));
            if (!read_text(*file_, m.text))
                log_line(ctx, "Text of %s cut to %u bytes", name_.c_str(), unsigned(kTextMaxChars));
            m.header.text_length = static_cast<std::uint16_t>(m.text.size());
            if (!apply_address_kludges(m.text, m.header))
                log_line(ctx, "Malformed INTL in %s, header addresses kept", name_.c_str());
            number = leading_number(e.name);
            return true;
        }
        file_.reset();
        return false;
    }

    void mark_sent(RunContext& ctx) override {
        ctx.journal.will_overwrite(ctx, name_, 0,
                                   std::string_view(reinterpret_cast<const char*>(raw_.data()), raw_.size()));
        // Only the attribute word changes: whatever else the header holds stays as it was.
        ftn::put_u16(ftn::MutableBytes(raw_), ftn::stored_msg::kAttributes,
                     static_cast<std::uint16_t>(stored_.attributes | ftn::stored_msg::kAttrSent));
        if (!file_->seek(0, SEEK_SET) || file_->write(raw_.data(), raw_.size()) != raw_.size() ||
            !file_->close()) {
            log_line(ctx, "Unable to write %s", name_.c_str());
            end_run(ctx, format_text("Can't write %s", name_.c_str()));
        }
    }

private:
    const AreaRecord& area_;
    std::vector<platform::DirEntry> entries_;
    std::size_t at_ = 0;
    std::string name_;
    File file_;
    ftn::StoredMessageBytes raw_{};
    ftn::StoredMessageHeader stored_;
};

}  // namespace

void export_msg_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    MsgCursor cursor(ctx, area);
    export_messages(ctx, area, export_message, cursor);
}

}  // namespace qir
