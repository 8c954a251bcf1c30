#include "tosser/export/packet_writer.h"

#include <algorithm>
#include <cstdio>

#include "common/packet_format.h"
#include "platform/dos_error.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/export/news_writer.h"
#include "tosser/export/type2_writer.h"
#include "tosser/export/type3_writer.h"

namespace qir {

namespace {

std::string_view first8(std::string_view s) { return s.substr(0, ftn::pkt::kDomainWidth); }

int dos_error_number(platform::OpenError e) {
    switch (e) {
        case platform::OpenError::not_found: return platform::dos_error::kFileNotFound;
        case platform::OpenError::too_many_open: return platform::dos_error::kTooManyOpenFiles;
        default: return platform::dos_error::kAccessDenied;
    }
}

// One end of the packet as the log shows it: Type 2.0 without the point, the kinds that
// carry domains with "@" and the domain.
std::string logged_address(const ftn::FtnAddress& a, std::string_view domain, std::uint8_t type) {
    std::string s = type == link_type::kType20
                        ? format_text("%u:%u/%u", unsigned(a.zone), unsigned(a.net), unsigned(a.node))
                        : ftn::format_address(a);
    if (type == link_type::kType22 || type == link_type::kType23 || type == link_type::kType3 ||
        type == link_type::kNews) {
        s += '@';
        s += log_safe(first8(domain));
    }
    return s;
}

}  // namespace

std::string_view packet_log_label(std::uint8_t link_type) {
    switch (link_type) {
        case link_type::kType20: return "Type Stoneage:";
        case link_type::kType22: return "Type 2.2:";
        case link_type::kType2Plus: return "Type 2+:";
        case link_type::kType3: return "Type 3(FSC-0065):";
        case link_type::kType23: return "Type 2.3:";
        case link_type::kNews: return "Type RFC-822:";
        default: return "Type ?:";
    }
}

std::string_view packet_extension(std::uint8_t link_type) {
    if (link_type == link_type::kType3) return ftn::outbound::kType3Packet;
    if (link_type == link_type::kNews) return ftn::outbound::kNewsBatch;
    return ftn::outbound::kType2Packet;
}

bool is_passworded(std::string_view password) { return !password.empty() && password[0] != ' '; }

ftn::OutboundLayout outbound_layout(const RunContext& ctx) {
    ftn::OutboundLayout layout;
    layout.root = ctx.settings.outbound;
    if (!ctx.tables.own_addresses.empty())
        layout.main_zone = ctx.tables.own_addresses.front().address.zone;
    return layout;
}

void PacketWriter::open_packet(RunContext& ctx, const LinkRecord& given) {
    LinkRecord link = given;
    if (link.address.zone == 0) {
        link.address.zone = 1;
        for (LinkRecord& shared : ctx.tables.links)
            if (&shared == &given) shared.address.zone = 1;
    }
    // The packet in hand is named as before; only another one's name is worked out.
    const bool same = file_ && open_address_ == link.address && open_type_ == link.link_type;
    const ftn::OutboundLayout layout = same ? ftn::OutboundLayout{} : outbound_layout(ctx);
    const std::string path = same ? path_ : ftn::outbound_path(layout, link.address, packet_extension(link.link_type));
    const OwnAddress* own = choose_own_address(ctx, link.address, link.domain);
    ours_ = own ? *own : OwnAddress{};
    link_ = link;

    show_packet_name(ctx, path);
    show_packet_type(ctx, link.link_type);
    show_packet_address(ctx, link.address);
    show_passworded(ctx, is_passworded(link.password));
    const AreaRecord* area = ctx.current.current_area;
    if (area && area->logs()) {
        log_line(ctx, "%s To:%s%sFrom:%s", std::string(packet_log_label(link.link_type)).c_str(),
                 logged_address(link.address, link.domain, link.link_type).c_str(),
                 link.link_type == link_type::kType2Plus ? "  " : " ",
                 logged_address(ours_.address, ours_.domain, link.link_type).c_str());
    }

    if (same) return;
    close(ctx);
    open_address_ = link.address;
    open_type_ = link.link_type;
    path_ = path;
    // Only when the packet is opened, not for every message that goes into it. A directory
    // that cannot be made shows up as a packet that cannot be created.
    ftn::make_outbound_directories(layout, link.address, ctx.fs);
    open_file(ctx);
    if (on_disk_ != 0) return;
    // A new packet starts with its kind's header, which carries the link's password; a
    // kind without a header (a news batch) needs neither.
    const KindWriter* kind = link.link_type < kinds_.size() ? &kinds_[link.link_type] : nullptr;
    if (!kind || !kind->write_header) return;
    take_configured_password(ctx);
    kind->write_header(ctx, *this);
    // Outside a journalled message no undo would take an empty file away again.
    if (!ctx.journal.in_message()) flush(ctx);
}

void PacketWriter::open_file(RunContext& ctx) {
    platform::OpenError err = platform::OpenError::none;
    RetryOptions options;
    // A packet that stays held may hold mail and is never started afresh; one that another
    // program makes between our two tries is appended to.
    for (int tries = 0; tries < 2 && !file_; ++tries) {
        file_ = retry_open(ctx, path_, "ab", options, &err);
        if (file_ || err == platform::OpenError::access_denied) break;
        ctx.journal.will_create(ctx, path_);
        file_ = share_open(ctx, path_, "wbx", &err);
        if (file_) {
            log_line(ctx, "Creating packet %s", path_.c_str());
        } else if (err == platform::OpenError::exists) {
            ctx.journal.not_created(ctx, path_);
        } else {
            break;
        }
    }
    const std::int64_t size = file_ ? file_->size() : -1;
    if (size >= 0) {
        kept_ = on_disk_ = size;
        return;
    }
    file_.reset();
    log_line(ctx, "Unable to open/create %s=%u", path_.c_str(), unsigned(dos_error_number(err)));
    open_address_ = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    open_type_ = 0xFF;
    end_run(ctx, "Ick!");
}

void PacketWriter::take_configured_password(RunContext& ctx) {
    if (!link_.password.empty()) return;
    // A link without a domain (the record made for a netmail's destination) is matched by
    // its address alone, so such packets carry the password configured for the address.
    for (const LinkRecord& r : ctx.tables.links) {
        if (r.address != link_.address) continue;
        if (!link_.domain.empty() &&
            !equal_ignoring_case(first8(r.domain), first8(link_.domain)))
            continue;
        link_.password = r.password;
        show_passworded(ctx, is_passworded(link_.password));
        return;
    }
}

void PacketWriter::write_at_end(RunContext& ctx, std::string_view bytes, std::size_t replace) {
    const std::int64_t size = kept_ + std::int64_t(held_.size());
    const std::int64_t at = size - std::min<std::int64_t>(size, std::int64_t(replace));
    ctx.journal.will_append(ctx, path_, size);
    // The bytes replaced are the packet's terminator: an undo puts them back.
    if (at < size) ctx.journal.will_overwrite(ctx, path_, at, std::string(std::size_t(size - at), '\0'));
    if (at < kept_) {
        held_.clear();
        kept_ = at;
    } else {
        held_.resize(std::size_t(at - kept_));
    }
    held_.append(bytes);
    if (held_.size() >= kBlockSize) flush(ctx);
}

void PacketWriter::flush(RunContext& ctx) {
    if (!file_ || (held_.empty() && kept_ == on_disk_)) return;
    const std::int64_t end = kept_ + std::int64_t(held_.size());
    bool written = file_->write_at(held_.data(), held_.size(), kept_) == held_.size();
    // Only a kind writer that takes back more than it writes leaves bytes past the end.
    if (written && end < on_disk_) written = file_->truncate(end);
    if (written) {
        kept_ = on_disk_ = end;
        held_.clear();
        return;
    }
    // What was written over is the terminator: put it back so the packet stays whole.
    file_->truncate(on_disk_);
    const std::string old_end(std::size_t(on_disk_ - kept_), '\0');
    file_->write_at(old_end.data(), old_end.size(), kept_);
    held_.clear();
    kept_ = on_disk_;
    log_line(ctx, "Unable to write %s", path_.c_str());
    end_run(ctx, "Ick!");
}

bool PacketWriter::has_writer(std::uint8_t link_type) const {
    return link_type < kinds_.size() && kinds_[link_type].write_message != nullptr;
}

void PacketWriter::write_message(RunContext& ctx, const AreaRecord* area) {
    if (has_writer(link_.link_type))
        kinds_[link_.link_type].write_message(ctx, *this, area);
    else
        report_missing_writer(ctx, link_);
    // Without a journalled message nothing later says when the message is done: it goes
    // onto the file now.
    if (!ctx.journal.in_message()) flush(ctx);
}

void PacketWriter::set_kind_writer(std::uint8_t link_type, KindWriter writer) {
    if (link_type < kinds_.size()) kinds_[link_type] = std::move(writer);
}

void PacketWriter::close(RunContext& ctx) {
    if (file_) {
        // Let go, the packet could be taken by the packer before the journal's waiting
        // group, which may have written to it, is on the disk.
        ctx.journal.settle(ctx);
        flush(ctx);
        file_->close();
        file_.reset();
    }
    held_.clear();
    kept_ = on_disk_ = 0;
    open_address_ = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    open_type_ = 0xFF;
}

namespace {

// The run's packing seam holds the writer, so that the run context needs to know nothing
// of it and every caller of the seam reaches the same open packet.
struct PackingSeam {
    std::shared_ptr<PacketWriter> writer;
    void operator()(RunContext& ctx, const LinkRecord& link) const { pack_for_link(ctx, *writer, link); }
};

}  // namespace

PacketWriter& install_packet_writer(RunContext& ctx) {
    auto writer = std::make_shared<PacketWriter>();
    // Each kind of packet is a module of its own, plugged in here for its link types.
    for (std::uint8_t t : {link_type::kType20, link_type::kType22, link_type::kType2Plus, link_type::kType23})
        writer->set_kind_writer(t, type2_writer());
    writer->set_kind_writer(link_type::kType3, type3_writer());
    writer->set_kind_writer(link_type::kNews, news_writer());
    ctx.pack_for_link = PackingSeam{writer};
    ctx.held_writes.add("open packet", [writer, &ctx] { writer->flush(ctx); });
    ctx.shutdown.add(ShutdownStep::close_packet, "open packet", [writer, &ctx] { writer->close(ctx); });
    return *writer;
}

PacketWriter* packet_writer(RunContext& ctx) {
    const PackingSeam* seam = ctx.pack_for_link.target<PackingSeam>();
    return seam ? seam->writer.get() : nullptr;
}

void pack_for_link(RunContext& ctx, PacketWriter& writer, const LinkRecord& link) {
    if (!writer.has_writer(link.link_type)) {
        report_missing_writer(ctx, link);
        return;
    }
    writer.open_packet(ctx, link);
    writer.write_message(ctx, ctx.current.current_area);
}

void report_missing_writer(RunContext& ctx, const LinkRecord& link) {
    std::string kind(packet_type_text(link.link_type));
    kind.erase(kind.find_last_not_of(' ') + 1);
    log_line(ctx, "No packet writer for %s links yet: message to %s not sent", kind.c_str(),
             ftn::format_address(link.address).c_str());
}

}  // namespace qir
