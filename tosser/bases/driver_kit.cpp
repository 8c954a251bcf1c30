/*
 * Shared steps for the base drivers: moving header fields between a message and a driver's own
 * form, limiting open bases, writing batches of held data and running the export loop. The journal
 * ties them together: a batch flushes its pending records before sharing writes among threads, and
 * each exported message is one journal change. Drivers queue writes with add and carry them out
 * with run, which leaves the batch empty for reuse.
 */
#include "tosser/bases/driver_kit.h"

#include <algorithm>

#include "tosser/areas/run_context.h"
#include "tosser/core/held_writes.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// The packed header keeps this much of each name.
constexpr std::size_t kHeaderNameMax = 35;

}  // namespace

// The area's kind and its matching flag must both hold; a flag for news has no effect on a QWK
// area.
bool keeps_imported_unsent(const RunContext& ctx, const AreaRecord& area) {
    const Flags& flags = ctx.settings.flags;
    return (area.is_news() && flags.internotscanned) || (area.is_qwk() && flags.qwknotscanned);
}

HeaderFields header_fields_of(const CurrentMessage& m) {
    const MessageHeader& h = m.header;
    HeaderFields f;
    f.from = h.hdr_from;
    f.to = h.hdr_to;
    f.subject = m.subject;
    f.date_text = h.date_text;
    f.orig = orig_address(h);
    f.dest = dest_address(h);
    f.attributes = h.attributes;
    f.cost = h.cost;
    return f;
}

// The message keeps the names whole while the header gets at most 35 characters, so
// header_fields_of afterwards returns the shortened names.
void take_header_fields(CurrentMessage& m, const HeaderFields& f) {
    MessageHeader& h = m.header;
    m.from_name = f.from;
    m.to_name = f.to;
    h.hdr_from = f.from.substr(0, kHeaderNameMax);
    h.hdr_to = f.to.substr(0, kHeaderNameMax);
    m.subject = f.subject;
    h.date_text = f.date_text;
    set_orig_address(h, f.orig);
    set_dest_address(h, f.dest);
    h.kind_flags = 0;
    h.attributes = f.attributes;
}

std::size_t open_base_budget(RunContext& ctx, std::size_t files_per_base) {
    const std::size_t bases = open_file_share(ctx, files_per_base);
    ctx.journal.limit_group(bases);
    return bases;
}

void settle_before_closing(RunContext& ctx) { ctx.journal.settle(ctx); }

void HeldWriteBatch::add(std::size_t lane, File& f, const std::string& name, std::int64_t offset,
                         const void* data, std::size_t n) {
    // Only pointers to the file, its name and the data are kept, so all three must outlive the
    // call to run. Empty writes are dropped here.
    if (n > 0) writes_.push_back(Write{lane, f.get(), &name, offset, data, n});
}

const std::string* HeldWriteBatch::run(RunContext& ctx) {
    // Fewer writes than this are not worth handing over.
    constexpr std::size_t kLeastShared = 16;
    // One char per write, not vector<bool>, whose packed bits would make helpers that set
    // neighbouring results race.
    std::vector<char> failed(writes_.size(), 0);
    auto write = [this, &failed](std::size_t i) {
        const Write& w = writes_[i];
        failed[i] = w.file->write_at(w.data, w.size, w.offset) != w.size;
    };
    // The files ask the journal to write its records before they change (share_open): done
    // here first, so that a helper finds none waiting and the journal is not touched there.
    const bool shared = writes_.size() >= kLeastShared && ctx.fs.usable_from_threads() &&
                        ctx.journal.flush_pending();
    if (!shared) {
        for (std::size_t i = 0; i < writes_.size(); ++i) write(i);
    } else {
        // Started at the first shared batch and kept for later ones.
        if (helpers_.empty())
            for (std::size_t i = 0; i < HelperThread::for_this_machine(); ++i)
                helpers_.push_back(std::make_unique<HelperThread>());
        std::vector<std::vector<std::size_t>> by_helper(helpers_.size());
        // A lane always goes to one helper, so its writes keep the order they were added in. With
        // three helpers, lanes 1 and 4 both go to helper 1.
        for (std::size_t i = 0; i < writes_.size(); ++i) by_helper[writes_[i].lane % helpers_.size()].push_back(i);
        for (std::size_t h = 0; h < helpers_.size(); ++h)
            if (!by_helper[h].empty())
                helpers_[h]->run([&write, &mine = by_helper[h]] {
                    for (std::size_t i : mine) write(i);
                });
        // The helpers use failed, write and by_helper by reference, so all must finish before
        // these are read or destroyed.
        for (const auto& h : helpers_) h->wait();
    }
    // First in the order added, not in time; a failure does not stop the other writes. The name
    // belongs to the caller, so it survives the clear below. Null means that every write was
    // complete.
    const std::string* first_failed = nullptr;
    for (std::size_t i = 0; i < writes_.size() && !first_failed; ++i)
        if (failed[i]) first_failed = writes_[i].name;
    writes_.clear();
    return first_failed;
}

void show_base_number(RunContext& ctx, const AreaRecord& area, std::uint32_t number) {
    const char letter = area_type_info(area.area_type).number_letter;
    show_message_number(ctx, padded_number(number, 4) + letter);
}

void export_messages(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message,
                     ExportCursor& cursor) {
    window_printf(ctx, ctx.settings.colors.text, "%4u\n\r", unsigned(cursor.shown_count(ctx)));
    const std::string_view name = area_type_info(area.area_type).export_log_name;
    std::uint32_t number = 0;
    while (cursor.next(ctx, number)) {
        show_base_number(ctx, area, number);
        if (area.logs())
            log_line(ctx, "Exporting %.*s msg #%u", int(name.size()), name.data(), unsigned(number));
        // The packets written for the message and its mark are one change, undone as one
        // when the run stops between them, so the message leaves exactly once.
        ctx.journal.begin();
        // Cleared before each message so that one left unsent cannot affect the next;
        // export_message may set it to keep this message unmarked.
        ctx.current.keep_unsent = false;
        export_message(ctx, area);
        if (!ctx.current.keep_unsent) cursor.mark_sent(ctx);
        ctx.current.keep_unsent = false;
        // Comes after mark_sent, so that the mark belongs to the change begun above.
        commit_message(ctx);
        ctx.journal.trim(ctx);
    }
}

}  // namespace qir
