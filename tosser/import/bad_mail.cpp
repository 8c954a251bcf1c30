#include "tosser/import/bad_mail.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/packet_format.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// Copies [from, to) of the inbound file; false when it could not all be read or written.
bool copy_range(platform::SharedFile& in, platform::SharedFile& out, std::uint32_t from,
                std::uint32_t to, std::uint8_t* last) {
    if (to <= from) return true;
    if (!in.seek(from, SEEK_SET)) return false;
    char buf[8192];
    std::uint32_t left = to - from;
    while (left > 0) {
        const std::size_t want = std::min<std::size_t>(left, sizeof buf);
        const std::size_t got = in.read(buf, want);
        if (got == 0 || out.write(buf, got) != got) return false;
        *last = std::uint8_t(buf[got - 1]);
        left -= std::uint32_t(got);
    }
    return true;
}

// The packed message made from the record, for a message that came in some other form (a
// news article): the Type 2.2 fixed part, date, names, subject, and the text with its
// AREA line, so that the copy can be tossed again.
std::string packed_message_of_record(const CurrentMessage& m) {
    const MessageHeader& h = m.header;
    ftn::PackedFixed f;
    f.orig_node = h.orig_node;
    f.dest_node = h.dest_node;
    f.orig_net = h.orig_net;
    f.dest_net = h.dest_net;
    f.attributes = h.attributes;
    f.cost = h.cost;
    std::string bytes(ftn::pkt::kFixedSize + ftn::pkt::kDateFieldWidth, '\0');
    const ftn::MutableBytes b(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    ftn::put_fixed_part(b, f, ftn::pkt::kType22, {});
    ftn::put_fixed(b, ftn::pkt::kFixedSize, ftn::pkt::kDateFieldWidth, h.date_text);
    for (const auto& [s, max] : {std::pair{&m.to_name, ftn::pkt::kNameKept},
                                 std::pair{&m.from_name, ftn::pkt::kNameKept},
                                 std::pair{&m.subject, ftn::pkt::kSubjectKept - 1}}) {
        bytes += s->substr(0, max);
        bytes += '\0';
    }
    if (!(h.kind_flags & kind_flag::kNetmail)) bytes += "AREA:" + m.area_tag + "\r";
    bytes += m.text.substr(0, m.text.find('\0'));
    bytes += '\0';
    return bytes;
}

bool write_packed_message(RunContext& ctx, platform::SharedFile& out) {
    const CurrentMessage& m = ctx.current;
    if (!m.packed_in_inbound) {
        const std::string bytes = packed_message_of_record(m);
        return out.write(bytes) == bytes.size();
    }
    platform::SharedFile* in = m.inbound_file;
    if (!in) return true;
    // The reader goes on from where it stands once the copy is made.
    const std::int64_t resume = in->tell();
    std::uint8_t last = 0;
    bool ok = copy_range(*in, out, m.part_lead_start, m.part_lead_end, &last) &&
              copy_range(*in, out, m.msg_start, m.msg_end, &last);
    // A part cut at the break length has no NUL of its own.
    if (ok && last != 0) ok = out.write("\0", 1) == 1;
    in->seek(resume, SEEK_SET);
    return ok;
}

// A message of a Type 3 packet is no packed message: its copy is a Type 3 packet of its
// own, the inbound packet's header lines, the message as it stood, and the packet's NUL.
bool write_type3_copy(RunContext& ctx, platform::SharedFile& out) {
    const CurrentMessage& m = ctx.current;
    platform::SharedFile* in = m.inbound_file;
    if (!in) return true;
    const std::int64_t resume = in->tell();
    std::uint8_t last = 0;
    const bool ok = copy_range(*in, out, 0, m.type3_header_end, &last);
    in->seek(resume, SEEK_SET);
    return ok && write_packed_message(ctx, out) && out.write("\0", 1) == 1;
}

}  // namespace

void write_bad_mail(RunContext& ctx, std::string_view extension, std::string_view reason) {
    const std::string ext(extension);
    std::string name;
    File out;
    bool made_directory = false;
    for (;; ++ctx.bad_mail_number) {
        name = platform::join_path(ctx.settings.badmaildir,
                                   format_text("%08lx.%s", (unsigned long)ctx.bad_mail_number,
                                               ext.c_str()));
        if (ctx.fs.file_exists(name)) continue;
        bool taken = false;
        platform::OpenError e = platform::OpenError::none;
        out = open_new_numbered(ctx, name, &taken, &e);
        if (out) break;
        if (taken) continue;  // another run of ours took this number meanwhile
        // A bad-mail directory that is not there yet would lose the message along with
        // the inbound packet, which is deleted after it is read.
        if (e == platform::OpenError::not_found && !made_directory &&
            ctx.fs.make_directories(platform::dir_name(name))) {
            made_directory = true;
            out = open_new_numbered(ctx, name, &taken);
            if (out) break;
            if (taken) continue;
        }
        break;
    }
    ++ctx.counters.bad_msgs;
    show_bad_count(ctx);
    log_line(ctx, "%.*s to %s", int(reason.size()), reason.data(), name.c_str());
    // The inbound packet is deleted once read: a copy that cannot be made must stop the
    // run, so that the next one files the message again.
    if (!out) {
        log_line(ctx, "Unable to create %s", name.c_str());
        end_run(ctx, format_text("Can't create %s", name.c_str()));
    }
    bool ok;
    if (ctx.current.type3_header_end != 0) {
        ok = write_type3_copy(ctx, *out);
    } else {
        std::array<std::uint8_t, ftn::pkt::kHeaderSize> header = ctx.current.packet_header;
        if (ctx.current.packet_kind == ftn::pkt::kType22) ftn::put_u16(header, ftn::pkt::kSubVersion, 2);
        if (ctx.current.packet_kind == ftn::pkt::kType23) ftn::put_u16(header, ftn::pkt::kSubVersion, 3);
        static const std::uint8_t kTerminator[ftn::pkt::kTerminatorSize] = {0, 0};
        ok = out->write(header.data(), header.size()) == header.size() &&
             write_packed_message(ctx, *out) &&
             out->write(kTerminator, sizeof kTerminator) == sizeof kTerminator;
    }
    ok = ok && out->close();
    if (!ok) {
        log_line(ctx, "Unable to write %s", name.c_str());
        end_run(ctx, format_text("Can't write %s", name.c_str()));
    }
}

}  // namespace qir
