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

std::string_view as_chars(const std::uint8_t* p, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

bool write_at(File& f, std::int64_t offset, const void* data, std::size_t n) {
    return f->seek(offset, SEEK_SET) && f->write(data, n) == n && f->flush();
}

// The files of a base end within the reach of its 32-bit offsets.
constexpr std::int64_t kMaxOffset = 0xFFFFFFFFll;

}  // namespace

void JamDriver::cannot_write(RunContext& ctx, const std::string& name) {
    log_line(ctx, "Unable to write %s", name.c_str());
    end_run(ctx, format_text("Can't write %s", name.c_str()));
}

void JamDriver::make_lastread(RunContext& ctx, const std::string& name) {
    ctx.journal.will_create(ctx, name);
    File f = open_or_create(ctx, name, platform::NameCase::exact);
    std::array<std::uint8_t, jam::kLastreadSize> record{};
    ftn::put_u32(record, 0, jam::kNone);  // no user name
    ftn::put_u32(record, 4, jam::kNone);  // no user number
    if (!write_at(f, 0, record.data(), record.size()) || !f->close()) cannot_write(ctx, name);
}

void JamDriver::open_area(RunContext& ctx, const AreaRecord& area) {
    close(ctx);
    const std::string dir = platform::dir_name(area.path);
    if (!dir.empty()) ctx.fs.make_directories(dir);
    auto named = [&ctx, &area](std::string_view extension) {
        return ctx.fs.resolve_case(area.path + std::string(extension));
    };
    header_name_ = named(jam::kHeaderExtension);
    text_name_ = named(jam::kTextExtension);
    index_name_ = named(jam::kIndexExtension);
    const std::string lastread = named(jam::kLastreadExtension);
    if (!ctx.fs.exact_entry_exists(lastread)) make_lastread(ctx, lastread);

    auto open = [&ctx](const std::string& name, File& f, std::int64_t& end) {
        if (!ctx.fs.exact_entry_exists(name)) ctx.journal.will_create(ctx, name);
        f = open_or_create(ctx, name, platform::NameCase::exact);
        end = f->size();
    };
    open(header_name_, headers_, header_end_);
    open(text_name_, texts_, text_end_);
    open(index_name_, index_, index_end_);

    std::size_t got = 0;
    if (headers_->seek(0, SEEK_SET)) got = headers_->read(block_.data(), block_.size());
    if (got < block_.size()) {
        // A block cut short holds no message yet (headers come after it): the base starts
        // anew over it, and the journal can put back what stood there.
        if (got > 0) log_line(ctx, "JAM base %s: header block cut short, made a new one", header_name_.c_str());
        ctx.journal.will_append(ctx, header_name_, header_end_);
        if (got > 0) ctx.journal.will_overwrite(ctx, header_name_, 0, as_chars(block_.data(), got));
        block_.fill(0);
        std::copy(jam::kSignatureValue.begin(), jam::kSignatureValue.end(), block_.begin());
        ftn::put_u32(block_, jam::kDateCreated, wall_clock_seconds_at(ctx.clock.local(ctx.clock.now())));
        ftn::put_u32(block_, jam::kPasswordCrc, jam::kNone);
        ftn::put_u32(block_, jam::kBaseMessageNumber, 1);
        if (!write_at(headers_, 0, block_.data(), block_.size())) cannot_write(ctx, header_name_);
        header_end_ = std::max<std::int64_t>(header_end_, jam::kBlockSize);
    } else if (as_chars(block_.data(), 4) != jam::kSignatureValue) {
        end_run(ctx, format_text("JAM base %s: no JAM header block", header_name_.c_str()));
    }
    // An entry cut short (another program stopped while writing it) is written over, so
    // that entry k stays at 8 k.
    const std::int64_t cut = index_end_ % std::int64_t(jam::kIndexEntrySize);
    if (cut != 0) {
        log_line(ctx, "JAM base %s: last index entry cut short, written over", index_name_.c_str());
        std::array<std::uint8_t, jam::kIndexEntrySize> tail{};
        index_end_ -= cut;
        if (!index_->seek(index_end_, SEEK_SET) || index_->read(tail.data(), std::size_t(cut)) != std::size_t(cut))
            cannot_write(ctx, index_name_);
        ctx.journal.will_append(ctx, index_name_, index_end_ + cut);
        ctx.journal.will_overwrite(ctx, index_name_, index_end_, as_chars(tail.data(), std::size_t(cut)));
    }
    open_path_ = area.path;
}

void JamDriver::import_message(RunContext& ctx) {
    AreaRecord& area = *ctx.current.current_area;
    if (open_path_ != area.path) open_area(ctx, area);
    const CurrentMessage& m = ctx.current;
    const JamStored stored = jam_stored_of(m, keeps_imported_unsent(ctx, area));
    const std::int64_t header_size = std::int64_t(jam::kHeaderSize + stored.subfields.size());
    if (header_end_ + header_size > kMaxOffset || text_end_ + std::int64_t(stored.text.size()) > kMaxOffset ||
        index_end_ + std::int64_t(jam::kIndexEntrySize) > kMaxOffset)
        end_run(ctx, format_text("JAM base %s is full", header_name_.c_str()));

    const std::uint32_t active = ftn::get_u32(block_, jam::kActiveMessages);
    const std::uint32_t number = active + ftn::get_u32(block_, jam::kBaseMessageNumber);
    show_base_number(ctx, area, number);

    std::string header(jam::kHeaderSize, '\0');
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
    ftn::put_u32(h, jam::kTextOffset, std::uint32_t(text_end_));
    ftn::put_u32(h, jam::kTextLength, std::uint32_t(stored.text.size()));
    header += stored.subfields;

    std::array<std::uint8_t, jam::kIndexEntrySize> entry{};
    ftn::put_u32(entry, jam::kIndexNameCrc, jam_lower_crc(m.to_name));
    ftn::put_u32(entry, jam::kIndexHeaderOffset, std::uint32_t(header_end_));

    // The counters as they are on the disk, then as this message leaves them.
    constexpr std::size_t kCounters = jam::kModCounter;
    constexpr std::size_t kCountersSize = jam::kPasswordCrc - jam::kModCounter;
    const std::string old_counters(as_chars(block_.data() + kCounters, kCountersSize));
    ftn::put_u32(block_, jam::kModCounter, ftn::get_u32(block_, jam::kModCounter) + 1);
    ftn::put_u32(block_, jam::kActiveMessages, active + 1);

    ctx.journal.will_append(ctx, text_name_, text_end_);
    ctx.journal.will_append(ctx, header_name_, header_end_);
    ctx.journal.will_append(ctx, index_name_, index_end_);
    ctx.journal.will_overwrite(ctx, header_name_, kCounters, old_counters);

    if (!stored.text.empty() && !write_at(texts_, text_end_, stored.text.data(), stored.text.size()))
        cannot_write(ctx, text_name_);
    if (!write_at(headers_, header_end_, header.data(), header.size()) ||
        !write_at(headers_, kCounters, block_.data() + kCounters, kCountersSize))
        cannot_write(ctx, header_name_);
    if (!write_at(index_, index_end_, entry.data(), entry.size())) cannot_write(ctx, index_name_);
    text_end_ += std::int64_t(stored.text.size());
    header_end_ += header_size;
    index_end_ += std::int64_t(entry.size());
}

void JamDriver::close(RunContext& ctx) {
    // Every message's bytes are on the disk already; closing only lets go of the files.
    for (auto [f, name] : {std::pair{&headers_, &header_name_}, std::pair{&texts_, &text_name_},
                           std::pair{&index_, &index_name_}}) {
        if (*f && (*f)->is_open() && !(*f)->close()) log_line(ctx, "Unable to write %s", name->c_str());
        f->reset();
    }
    open_path_.reset();
}

void JamDriver::export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    // The export opens the base by itself; an import's hold on one would shut it out.
    close(ctx);
    export_jam_area(ctx, area, export_message);
}

}  // namespace qir
