/*
 * Stores incoming messages in JAM bases and passes exports on to export_jam_area. An import gets
 * its base from open_, builds the header, text and index entry in memory, tells the journal what
 * is about to change and only then adds them to the base's held strings. The ends move on at once,
 * so the next message can work out its offsets before the last one is on the disk. The held bytes
 * go out through batch_ when the held-writes callback runs, after an import outside a journalled
 * message, or when a base is closed while the run is not ending.
 */
#include "tosser/bases/jam_base.h"

#include <algorithm>

#include "common/le_fields.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/jam_export.h"
#include "tosser/bases/jam_message.h"
#include "tosser/core/run_log.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// The view shares the caller's bytes, so it has to be used before they change.
std::string_view as_chars(const std::uint8_t* p, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

bool write_at(File& f, std::int64_t offset, const void* data, std::size_t n) {
    return f->write_at(data, n, offset) == n;
}

// The files of a base end within the reach of its 32-bit offsets.
constexpr std::int64_t kMaxOffset = 0xFFFFFFFFll;

}  // namespace

// Does not return, so the callers carry on below it as after a write that went well.
void JamDriver::cannot_write(RunContext& ctx, const std::string& name) {
    log_line(ctx, "Unable to write %s", name.c_str());
    end_run(ctx, format_text("Can't write %s", name.c_str()));
}

// The new file holds a single record with neither user set. The journal hears of it before it is
// created, and a close that fails counts as a failed write.
void JamDriver::make_lastread(RunContext& ctx, const std::string& name) {
    ctx.journal.will_create(ctx, name);
    File f = open_or_create(ctx, name, platform::NameCase::exact);
    std::array<std::uint8_t, jam::kLastreadSize> record{};
    ftn::put_u32(record, 0, jam::kNone);  // no user name
    ftn::put_u32(record, 4, jam::kNone);  // no user number
    if (!write_at(f, 0, record.data(), record.size()) || !f->close()) cannot_write(ctx, name);
}

// OpenBases asks this before it closes a base to make room. One touched file of the three is
// enough to keep the whole base open.
bool JamDriver::changed_by_group(RunContext& ctx, const OpenBase& b) {
    return ctx.journal.touched(b.header_name) || ctx.journal.touched(b.text_name) ||
           ctx.journal.touched(b.index_name);
}

JamDriver::OpenBase& JamDriver::base_of(RunContext& ctx, const AreaRecord& area) {
    return open_.get(
        ctx, area.path,
        [this, &ctx, &area](OpenBase& b) {
            open_base(ctx, area.path, b);
            // The callback walks all the open bases and holds no reference to b, which may be
            // closed and forgotten by the time it runs. It does keep this and ctx, which must
            // outlive it.
            ctx.held_writes.add("JAM bases", [this, &ctx] { write_held(ctx); });
        },
        [this, &ctx](OpenBase& b) { close_base(ctx, b); });
}

void JamDriver::open_base(RunContext& ctx, const std::string& path, OpenBase& b) {
    const std::string dir = platform::dir_name(path);
    if (!dir.empty()) ctx.fs.make_directories(dir);
    auto named = [&ctx, &path](std::string_view extension) {
        return ctx.fs.resolve_case(path + std::string(extension));
    };
    b.header_name = named(jam::kHeaderExtension);
    b.text_name = named(jam::kTextExtension);
    b.index_name = named(jam::kIndexExtension);
    const std::string lastread = named(jam::kLastreadExtension);
    if (!ctx.fs.exact_entry_exists(lastread)) make_lastread(ctx, lastread);

    auto open = [&ctx](const std::string& name, File& f, std::int64_t& end) {
        if (!ctx.fs.exact_entry_exists(name)) ctx.journal.will_create(ctx, name);
        f = open_or_create(ctx, name, platform::NameCase::exact);
        // From here on the end is counted in memory: an import does not ask the file again,
        // because held bytes are not in it yet.
        end = f->size();
    };
    open(b.header_name, b.headers, b.header_end);
    open(b.text_name, b.texts, b.text_end);
    open(b.index_name, b.index, b.index_end);

    const std::size_t got = b.headers->read_at(0, b.block.data(), b.block.size());
    if (got < b.block.size()) {
        // A block cut short holds no message yet (headers come after it): the base starts
        // anew over it, and the journal can put back what stood there.
        if (got > 0) log_line(ctx, "JAM base %s: header block cut short, made a new one", b.header_name.c_str());
        // The old bytes go to the journal before fill(0), because as_chars points into the block
        // itself. With a file of 10 bytes the journal gets 10 as the old end and bytes 0 to 9 as
        // overwritten; an empty file needs only the first call.
        ctx.journal.will_append(ctx, b.header_name, b.header_end);
        if (got > 0) ctx.journal.will_overwrite(ctx, b.header_name, 0, as_chars(b.block.data(), got));
        b.block.fill(0);
        std::copy(jam::kSignatureValue.begin(), jam::kSignatureValue.end(), b.block.begin());
        ftn::put_u32(b.block, jam::kDateCreated, wall_clock_seconds_at(ctx.clock.local(ctx.clock.now())));
        ftn::put_u32(b.block, jam::kPasswordCrc, jam::kNone);
        ftn::put_u32(b.block, jam::kBaseMessageNumber, 1);
        if (!write_at(b.headers, 0, b.block.data(), b.block.size())) cannot_write(ctx, b.header_name);
        b.header_end = std::max<std::int64_t>(b.header_end, jam::kBlockSize);
    } else if (as_chars(b.block.data(), 4) != jam::kSignatureValue) {
        // A full block with another signature is not made anew: the run ends before this file is
        // changed.
        end_run(ctx, format_text("JAM base %s: no JAM header block", b.header_name.c_str()));
    }
    // An entry cut short (another program stopped while writing it) is written over, so
    // that entry k stays at 8 k.
    const std::int64_t cut = b.index_end % std::int64_t(jam::kIndexEntrySize);
    if (cut != 0) {
        log_line(ctx, "JAM base %s: last index entry cut short, written over", b.index_name.c_str());
        std::array<std::uint8_t, jam::kIndexEntrySize> tail{};
        // With an index of 20 bytes the cut is 4: the end goes back to 16, where the next entry
        // lands, while the journal gets 20 as the old end and bytes 16 to 19 as they were.
        b.index_end -= cut;
        if (b.index->read_at(b.index_end, tail.data(), std::size_t(cut)) != std::size_t(cut))
            cannot_write(ctx, b.index_name);
        ctx.journal.will_append(ctx, b.index_name, b.index_end + cut);
        ctx.journal.will_overwrite(ctx, b.index_name, b.index_end, as_chars(tail.data(), std::size_t(cut)));
    }
}

void JamDriver::import_message(RunContext& ctx) {
    AreaRecord& area = *ctx.current.current_area;
    OpenBase& b = base_of(ctx, area);
    const CurrentMessage& m = ctx.current;
    const JamStored stored = jam_stored_of(m, keeps_imported_unsent(ctx, area));
    const std::int64_t header_size = std::int64_t(jam::kHeaderSize + stored.subfields.size());
    // Tested before the counters, the ends or the held strings change, so a message that does not
    // fit leaves nothing half added. It also keeps the casts to 32 bits below from cutting an
    // offset.
    if (b.header_end + header_size > kMaxOffset || b.text_end + std::int64_t(stored.text.size()) > kMaxOffset ||
        b.index_end + std::int64_t(jam::kIndexEntrySize) > kMaxOffset)
        end_run(ctx, format_text("JAM base %s is full", b.header_name.c_str()));

    const std::uint32_t active = ftn::get_u32(b.block, jam::kActiveMessages);
    // The block in memory already counts messages that are still held, so two imports of one group
    // get different numbers: with a base number of 1 and 5 active, the first gets 6 and the next
    // 7.
    const std::uint32_t number = active + ftn::get_u32(b.block, jam::kBaseMessageNumber);
    show_base_number(ctx, area, number);

    std::string header(jam::kHeaderSize, '\0');
    // This points into header's buffer, so the fields have to be filled in before the subfields
    // are appended, which may move that buffer. Fields not set here stay zero.
    const ftn::MutableBytes h(reinterpret_cast<std::uint8_t*>(header.data()), jam::kHeaderSize);
    std::copy(jam::kSignatureValue.begin(), jam::kSignatureValue.end(), header.begin());
    ftn::put_u16(h, jam::kRevision, jam::kRevisionValue);
    ftn::put_u32(h, jam::kSubfieldLength, std::uint32_t(stored.subfields.size()));
    ftn::put_u32(h, jam::kMsgIdCrc, stored.msgid_crc);
    ftn::put_u32(h, jam::kReplyCrc, stored.reply_crc);
    ftn::put_u32(h, jam::kDateWritten, wall_clock_seconds_of(m.header.date_text));
    ftn::put_u32(h, jam::kDateReceived, jam::kNone);
    ftn::put_u32(h, jam::kDateProcessed, wall_clock_seconds_at(ctx.clock.local(ctx.clock.now())));
    ftn::put_u32(h, jam::kMessageNumber, number);
    ftn::put_u32(h, jam::kAttribute, stored.attribute);
    ftn::put_u32(h, jam::kTextOffset, std::uint32_t(b.text_end));
    ftn::put_u32(h, jam::kTextLength, std::uint32_t(stored.text.size()));
    header += stored.subfields;

    std::array<std::uint8_t, jam::kIndexEntrySize> entry{};
    ftn::put_u32(entry, jam::kIndexNameCrc, jam_lower_crc(m.to_name));
    ftn::put_u32(entry, jam::kIndexHeaderOffset, std::uint32_t(b.header_end));

    // The counters as they are on the disk, then as this message leaves them.
    constexpr std::size_t kCounters = jam::kModCounter;
    constexpr std::size_t kCountersSize = jam::kPasswordCrc - jam::kModCounter;
    // A copy, since the two statements after it change the block that a view would still point
    // into.
    const std::string old_counters(as_chars(b.block.data() + kCounters, kCountersSize));
    ftn::put_u32(b.block, jam::kModCounter, ftn::get_u32(b.block, jam::kModCounter) + 1);
    ftn::put_u32(b.block, jam::kActiveMessages, active + 1);

    // The journal has to be given the ends as they stand before this message, so these calls come
    // before the additions below.
    ctx.journal.will_append(ctx, b.text_name, b.text_end);
    ctx.journal.will_append(ctx, b.header_name, b.header_end);
    ctx.journal.will_append(ctx, b.index_name, b.index_end);
    ctx.journal.will_overwrite(ctx, b.header_name, kCounters, old_counters);

    b.held_texts += stored.text;
    b.held_headers += header;
    b.held_index.append(as_chars(entry.data(), entry.size()));
    b.counters_held = true;
    b.text_end += std::int64_t(stored.text.size());
    b.header_end += header_size;
    b.index_end += std::int64_t(entry.size());
    // Outside a journalled message no commit comes to write it.
    if (!ctx.journal.in_message()) write_held(ctx, b);
}

// A held string ends at the base's end, so its place is that end less its size: with text_end at
// 700 and 200 bytes held, the write starts at 500.
void JamDriver::hold_writes(OpenBase& b, std::size_t lane, HeldWriteBatch& batch) {
    constexpr std::size_t kCounters = jam::kModCounter;
    constexpr std::size_t kCountersSize = jam::kPasswordCrc - jam::kModCounter;
    auto put = [&](File& f, const std::string& name, const std::string& held, std::int64_t end) {
        batch.add(lane, f, name, end - std::int64_t(held.size()), held.data(), held.size());
    };
    // The writes share one lane and so keep their order, with the index entries last, after the
    // headers they point to.
    put(b.texts, b.text_name, b.held_texts, b.text_end);
    put(b.headers, b.header_name, b.held_headers, b.header_end);
    if (b.counters_held) batch.add(lane, b.headers, b.header_name, kCounters, b.block.data() + kCounters, kCountersSize);
    put(b.index, b.index_name, b.held_index, b.index_end);
}

// Called only after the batch has run, since its writes point into these strings. The swap frees
// their buffers, which clear() would keep.
void JamDriver::written(OpenBase& b) {
    // A hundred bases must not each keep a group's worth.
    std::string().swap(b.held_texts);
    std::string().swap(b.held_headers);
    std::string().swap(b.held_index);
    b.counters_held = false;
}

void JamDriver::write_held(RunContext& ctx) {
    std::size_t lane = 0;
    open_.for_each([&](OpenBase& b) { hold_writes(b, lane++, batch_); });
    if (const std::string* failed = batch_.run(ctx)) cannot_write(ctx, *failed);
    open_.for_each([this](OpenBase& b) { written(b); });
}

void JamDriver::write_held(RunContext& ctx, OpenBase& b) {
    hold_writes(b, 0, batch_);
    if (const std::string* failed = batch_.run(ctx)) cannot_write(ctx, *failed);
    written(b);
}

void JamDriver::close_base(RunContext& ctx, OpenBase& b) {
    // What the base holds goes to the disk first; closing only lets go of the files. A run
    // that is ending holds only messages the journal does not count as done: the next run
    // stores them again.
    if (ctx.ending) {
        // After this the ends and the block no longer match the files, so the base cannot take
        // another message; it is forgotten right after closing.
        b.held_texts.clear();
        b.held_headers.clear();
        b.held_index.clear();
        b.counters_held = false;
    } else if (b.headers && b.texts && b.index) {
        // A base whose opening stopped halfway lacks one of the files and holds nothing yet, so it
        // skips this.
        write_held(ctx, b);
    }
    for (auto [f, name] : {std::pair{&b.headers, &b.header_name}, std::pair{&b.texts, &b.text_name},
                           std::pair{&b.index, &b.index_name}}) {
        if (*f && (*f)->is_open() && !(*f)->close()) log_line(ctx, "Unable to write %s", name->c_str());
        f->reset();
    }
}

void JamDriver::close(RunContext& ctx) {
    open_.close_all([this, &ctx](OpenBase& b) { close_base(ctx, b); });
}

void JamDriver::export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    // The export opens the base by itself; an import's hold on it would shut it out.
    close(ctx);
    // The next import to this area opens the base again and so reads the block and sizes afresh,
    // with the change counter that the export raised.
    export_jam_area(ctx, area, export_message);
}

}  // namespace qir
