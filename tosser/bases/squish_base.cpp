#include "tosser/bases/squish_base.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/le_fields.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/squish_export.h"
#include "tosser/bases/squish_format.h"
#include "tosser/core/run_log.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace sq = squish;

std::uint32_t squish_name_hash(std::string_view name) {
    std::uint32_t h = 0;
    for (const char c : name) {
        h = (h << 4) + std::uint32_t(std::tolower(static_cast<unsigned char>(c)));
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h |= g >> 24;
            h |= g;
        }
    }
    return h & 0x7FFFFFFFu;
}

namespace {

DosDateTime pack_dos(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                     unsigned second) {
    // A year before 1980 has no DOS date; it is taken as 1980 rather than wrapped.
    const unsigned years = year < 1980 ? 0 : year - 1980;
    DosDateTime d;
    d.date = std::uint16_t((day & 0x1F) | (month & 0x0F) << 5 | (years & 0x7F) << 9);
    d.time = std::uint16_t(((second / 2) & 0x1F) | (minute & 0x3F) << 5 | (hour & 0x1F) << 11);
    return d;
}

void put_address(ftn::MutableBytes b, std::size_t off, const ftn::FtnAddress& a) {
    ftn::put_u16(b, off, a.zone);
    ftn::put_u16(b, off + 2, a.net);
    ftn::put_u16(b, off + 4, a.node);
    ftn::put_u16(b, off + 6, a.point);
}

std::string_view as_chars(const std::uint8_t* p, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

// Reads up to n bytes at `offset`; the count read.
std::size_t read_at(platform::SharedFile& f, std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    return f.read_at(offset, buf, n);
}

[[noreturn]] void cannot_write(RunContext& ctx, const std::string& name) {
    log_line(ctx, "Unable to write %s", name.c_str());
    end_run(ctx, format_text("Can't write %s", name.c_str()));
}

}  // namespace

DosDateTime dos_date_time_of(std::string_view date_text) {
    const DateFields f = date_fields_of(date_text);
    return pack_dos(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

DosDateTime dos_date_time_of(const std::tm& t) {
    return pack_dos(unsigned(t.tm_year + 1900), unsigned(t.tm_mon + 1), unsigned(t.tm_mday),
                    unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec));
}

bool SquishDriver::changed_by_group(RunContext& ctx, const OpenBase& b) {
    return ctx.journal.touched(b.data_name) || ctx.journal.touched(b.index_name);
}

SquishDriver::OpenBase& SquishDriver::base_of(RunContext& ctx, const AreaRecord& area) {
    return open_.get(
        ctx, area.path,
        [this, &ctx, &area](OpenBase& b) {
            open_base(ctx, area.path, b);
            ctx.held_writes.add("Squish bases", [this, &ctx] { write_held(ctx); });
        },
        [this, &ctx](OpenBase& b) { close_base(ctx, b); });
}

void SquishDriver::hold_writes(OpenBase& b, std::size_t lane, HeldWriteBatch& batch) {
    if (b.held_link) batch.add(lane, b.data, b.data_name, b.held_link->first, b.held_link->second.data(), b.held_link->second.size());
    batch.add(lane, b.data, b.data_name, b.held_frames_at, b.held_frames.data(), b.held_frames.size());
    if (b.header_held) batch.add(lane, b.data, b.data_name, 0, b.header->data(), b.header->size());
    batch.add(lane, b.index, b.index_name, b.held_index_at, b.held_index.data(), b.held_index.size());
}

void SquishDriver::written(OpenBase& b) {
    b.held_link.reset();
    std::string().swap(b.held_frames);  // a hundred bases must not each keep a group's worth
    b.header_held = false;
    std::string().swap(b.held_index);
}

void SquishDriver::write_held(RunContext& ctx) {
    std::size_t lane = 0;
    open_.for_each([&](OpenBase& b) { hold_writes(b, lane++, batch_); });
    if (const std::string* failed = batch_.run(ctx)) cannot_write(ctx, *failed);
    open_.for_each([](OpenBase& b) { written(b); });
}

void SquishDriver::write_held(RunContext& ctx, OpenBase& b) {
    hold_writes(b, 0, batch_);
    if (const std::string* failed = batch_.run(ctx)) cannot_write(ctx, *failed);
    written(b);
}

void SquishDriver::open_base(RunContext& ctx, const std::string& path, OpenBase& b) {
    const std::string dir = platform::dir_name(path);
    if (!dir.empty()) ctx.fs.make_directories(dir);
    b.data_name = ctx.fs.resolve_case(path + std::string(sq::kDataExtension));
    b.index_name = ctx.fs.resolve_case(path + std::string(sq::kIndexExtension));
    // Both files are open before anything is written, so that a base that cannot be
    // opened ends the run with nothing of the message on the disk but what the journal
    // undoes.
    auto open = [&ctx](const std::string& name, File& f, std::int64_t& size) {
        if (!ctx.fs.exact_entry_exists(name)) ctx.journal.will_create(ctx, name);
        f = open_or_create(ctx, name, platform::NameCase::exact);
        size = f->size();
    };
    open(b.data_name, b.data, b.data_size);
    open(b.index_name, b.index, b.index_size);
}

void SquishDriver::close_base(RunContext& ctx, OpenBase& b) {
    // What the base holds goes to the disk first; closing only lets go of the files. A run
    // that is ending holds only messages the journal does not count as done: the next run
    // stores them again.
    if (ctx.ending) {
        b.held_frames.clear();
        b.held_index.clear();
        b.held_link.reset();
        b.header_held = false;
    } else if (b.data && b.index) {
        write_held(ctx, b);
    }
    for (auto [f, name] : {std::pair{&b.data, &b.data_name}, std::pair{&b.index, &b.index_name}}) {
        if (*f && (*f)->is_open() && !(*f)->close()) log_line(ctx, "Unable to write %s", name->c_str());
        f->reset();
    }
}

void SquishDriver::close(RunContext& ctx) {
    open_.close_all([this, &ctx](OpenBase& b) { close_base(ctx, b); });
}

void SquishDriver::import_message(RunContext& ctx) {
    AreaRecord& area = *ctx.current.current_area;
    OpenBase& b = base_of(ctx, area);
    File& sqd = b.data;
    File& sqi = b.index;
    const std::string& data_name_ = b.data_name;
    const std::string& index_name_ = b.index_name;
    const std::int64_t data_size = b.data_size;
    const std::int64_t index_size = b.index_size;
    ctx.journal.will_append(ctx, data_name_, data_size);
    ctx.journal.will_append(ctx, index_name_, index_size);

    std::array<std::uint8_t, sq::kBaseHeaderSize> base{};
    std::size_t header_read = base.size();
    if (b.header) base = *b.header;
    else header_read = read_at(*sqd, 0, base.data(), base.size());
    const std::string old_header(as_chars(base.data(), header_read));
    const bool fresh = header_read < base.size();
    if (fresh) {
        if (data_size > 0)
            log_line(ctx, "Squish base %s: header cut short, made a new base", data_name_.c_str());
        base.fill(0);
        ftn::put_u16(base, sq::kBaseLength, sq::kBaseHeaderSize);
        ftn::put_u32(base, sq::kNextUniqueId, 1);
        ftn::put_fixed(base, sq::kBaseName, sq::kBaseNameWidth, in_capitals(area.path));
        ftn::put_u32(base, sq::kFirstFrame, sq::kBaseHeaderSize);
        ftn::put_u32(base, sq::kEndOfFrames, sq::kBaseHeaderSize);
        ftn::put_u16(base, sq::kFrameHeaderSizeField, sq::kFrameHeaderSize);
    }
    if (ftn::get_u32(base, sq::kFirstFrame) == 0) ftn::put_u32(base, sq::kFirstFrame, sq::kBaseHeaderSize);

    const std::uint32_t old_highest = ftn::get_u32(base, sq::kHighestMessage);
    const std::uint32_t first_frame = ftn::get_u32(base, sq::kFirstFrame);
    const std::uint32_t last_frame = ftn::get_u32(base, sq::kLastFrame);
    const std::int64_t frame_at = fresh ? std::int64_t(sq::kBaseHeaderSize) : data_size;
    const std::string& text = ctx.current.text;
    const std::uint32_t message_length = std::uint32_t(sq::kMessageHeaderSize + text.size() + 1);
    if (old_highest == 0xFFFFFFFFu ||
        frame_at + sq::kFrameHeaderSize + message_length > std::int64_t(0xFFFFFFFFu)) {
        end_run(ctx, format_text("Squish base %s is full", data_name_.c_str()));
    }

    // A base that holds a frame gets the new one linked after its last. The last frame
    // must be a frame of this file: a link written elsewhere would damage the base, and
    // a chain that does not lead to the end of the file is not ours to mend.
    const bool links = !fresh && ftn::get_u32(base, sq::kEndOfFrames) > first_frame;
    std::array<std::uint8_t, 4> old_link{};
    if (links) {
        std::array<std::uint8_t, sq::kFrameHeaderSize> last{};
        // The frame this run wrote last (perhaps still held) is known: its link is none. Any
        // other was written before the run, and is read from the disk.
        if (std::int64_t(last_frame) != b.our_last_frame &&
            (last_frame < sq::kBaseHeaderSize ||
             std::int64_t(last_frame) + std::int64_t(last.size()) > data_size ||
             read_at(*sqd, last_frame, last.data(), last.size()) != last.size() ||
             ftn::get_u32(last, sq::kFrameId) != sq::kFrameIdValue)) {
            log_line(ctx, "Squish base %s: no frame at its last-frame offset %lu", data_name_.c_str(),
                     (unsigned long)last_frame);
            end_run(ctx, format_text("Squish base %s: the frame chain does not come back to the end "
                                     "of the file",
                                     data_name_.c_str()));
        }
        std::copy_n(last.begin() + sq::kNextFrame, old_link.size(), old_link.begin());
    }

    const bool unsent = keeps_imported_unsent(ctx, area);
    const std::uint32_t number = old_highest + 1;
    show_base_number(ctx, area, number);

    // The index record goes where the message's number puts it, so that record i stays
    // message i + 1; an index shorter than the base cannot say where that is, and gets
    // the record at its end.
    std::int64_t index_at = std::int64_t(old_highest) * sq::kIndexRecordSize;
    if (fresh) index_at = 0;
    if (index_at > index_size) {
        log_line(ctx, "Squish base %s: the index holds fewer records than the base has messages",
                 data_name_.c_str());
        index_at = index_size;
    }
    std::array<std::uint8_t, sq::kIndexRecordSize> old_index{};
    std::size_t old_index_read = 0;
    if (index_at < index_size) {
        // Held records are written first, so the read finds the record where it stands.
        if (!b.held_index.empty()) write_held(ctx, b);
        old_index_read = read_at(*sqi, index_at, old_index.data(), old_index.size());
    }

    std::array<std::uint8_t, sq::kIndexRecordSize> index{};
    ftn::put_u32(index, sq::kIndexFrame, std::uint32_t(frame_at));
    const std::uint32_t unique_id = ftn::get_u32(base, sq::kNextUniqueId);
    ftn::put_u32(index, sq::kIndexUniqueId, unique_id);
    ftn::put_u32(index, sq::kIndexHash, squish_name_hash(ctx.current.header.hdr_to));

    ftn::put_u32(base, sq::kNextUniqueId, unique_id + 1);
    ftn::put_u32(base, sq::kHighestMessage, number);
    ftn::put_u32(base, sq::kNumMessages, number);
    // The mark moves onto an import only when it stood at the top: below it every
    // message is then scanned. A message that the board wrote and that has not left yet
    // keeps the mark below it, so the export still sends it.
    if (!unsent && ftn::get_u32(base, sq::kHighWater) == old_highest)
        ftn::put_u32(base, sq::kHighWater, number);
    ftn::put_u32(base, sq::kLastFrame, std::uint32_t(frame_at));
    ftn::put_u32(base, sq::kEndOfFrames, std::uint32_t(frame_at + sq::kFrameHeaderSize + message_length));

    std::array<std::uint8_t, sq::kFrameAndMessageHeader> frame{};
    ftn::put_u32(frame, sq::kFrameId, sq::kFrameIdValue);
    ftn::put_u32(frame, sq::kPrevFrame, links ? last_frame : 0);
    ftn::put_u32(frame, sq::kFrameLength, message_length);
    ftn::put_u32(frame, sq::kMessageLength, message_length);
    const ftn::MutableBytes msg = ftn::MutableBytes(frame).subspan(sq::kFrameHeaderSize);
    const HeaderFields f = header_fields_of(ctx.current);
    ftn::put_u32(msg, sq::kAttributes, f.attributes | (unsent ? 0 : sq::kAttrScanned));
    ftn::put_fixed(msg, sq::kFrom, sq::kFromWidth, f.from);
    ftn::put_fixed(msg, sq::kTo, sq::kToWidth, f.to);
    ftn::put_fixed(msg, sq::kSubject, sq::kSubjectWidth, f.subject);
    put_address(msg, sq::kOrigAddress, f.orig);
    put_address(msg, sq::kDestAddress, f.dest);
    const DosDateTime written = dos_date_time_of(f.date_text);
    ftn::put_u16(msg, sq::kDateWritten, written.date);
    ftn::put_u16(msg, sq::kDateWritten + 2, written.time);
    const DosDateTime arrived = dos_date_time_of(ctx.clock.local(ctx.clock.now()));
    ftn::put_u16(msg, sq::kDateArrived, arrived.date);
    ftn::put_u16(msg, sq::kDateArrived + 2, arrived.time);
    ftn::put_fixed(msg, sq::kDateText, sq::kDateTextWidth, f.date_text);

    // What is overwritten is recorded before the first byte changes; what is appended the
    // journal already knows by the sizes taken at the opens.
    ctx.journal.will_overwrite(ctx, data_name_, 0, old_header);
    if (links)
        ctx.journal.will_overwrite(ctx, data_name_, std::int64_t(last_frame) + sq::kNextFrame,
                                   as_chars(old_link.data(), old_link.size()));
    ctx.journal.will_overwrite(ctx, index_name_, index_at, as_chars(old_index.data(), old_index_read));

    // The changes wait with those of the messages after this one (held writes): the new
    // frame after the frames held, the link in a held frame or for the write, the header
    // and index record to be written once.
    std::array<std::uint8_t, 4> link{};
    ftn::put_u32(link, 0, std::uint32_t(frame_at));
    const std::int64_t link_at = std::int64_t(last_frame) + sq::kNextFrame;
    if (frame_at != b.held_frames_at + std::int64_t(b.held_frames.size()) ||
        index_at != b.held_index_at + std::int64_t(b.held_index.size()))
        write_held(ctx, b);
    if (b.held_frames.empty()) b.held_frames_at = frame_at;
    if (b.held_index.empty()) b.held_index_at = index_at;
    if (links) {
        if (!b.held_frames.empty() && link_at >= b.held_frames_at)
            std::copy(link.begin(), link.end(), b.held_frames.begin() + (link_at - b.held_frames_at));
        else
            b.held_link.emplace(link_at, link);
    }
    b.held_frames.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    b.held_frames.append(text.c_str(), text.size() + 1);
    b.held_index.append(as_chars(index.data(), index.size()));
    b.header = base;
    b.header_held = true;
    b.our_last_frame = frame_at;
    b.data_size = std::max(data_size, frame_at + std::int64_t(sq::kFrameAndMessageHeader + text.size() + 1));
    b.index_size = std::max(index_size, index_at + std::int64_t(index.size()));
    // Outside a journalled message no commit comes to write it.
    if (!ctx.journal.in_message()) write_held(ctx, b);
}

void SquishDriver::export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    // The export opens the base by itself; an import's hold on it would shut it out.
    close(ctx);
    export_squish_area(ctx, area, export_message);
}

}  // namespace qir
