#include "tosser/bases/msg_base.h"

#include <algorithm>

#include "common/stored_message_format.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/driver_kit.h"
#include "tosser/bases/msg_export.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/core/token_reader.h"

namespace qir {

std::uint32_t highest_message_number(const std::vector<platform::DirEntry>& entries) {
    std::uint32_t highest = 0;
    for (const platform::DirEntry& e : entries) highest = std::max(highest, leading_number(e.name));
    return highest;
}

std::uint32_t highest_message_number(platform::FileSystem& fs, const std::string& dir) {
    return highest_message_number(fs.find_files(dir, "*.MSG"));
}

namespace {

ftn::StoredMessageHeader stored_header_of(const HeaderFields& f, bool keep_unsent) {
    ftn::StoredMessageHeader s;
    s.from = f.from;
    s.to = f.to;
    s.subject = f.subject;
    s.date = f.date_text;
    s.dest_node = f.dest.node;
    s.orig_node = f.orig.node;
    s.cost = f.cost;
    s.orig_net = f.orig.net;
    s.dest_net = f.dest.net;
    s.dest_zone = f.dest.zone;
    s.orig_zone = f.orig.zone;
    s.dest_point = f.dest.point;
    s.orig_point = f.orig.point;
    s.attributes = f.attributes;
    if (!keep_unsent) s.attributes |= ftn::stored_msg::kAttrSent;
    return s;
}

}  // namespace

MsgBaseDriver::AreaDirectory& MsgBaseDriver::area_directory(RunContext& ctx, const AreaRecord& area) {
    if (area.position < by_position_.size()) {
        ctx.area_lines.note(&by_position_[area.position]);
        DirectoryEntry* known = by_position_[area.position];
        if (known) {
            ctx.area_lines.note(known, sizeof *known);
            ctx.area_lines.note(known->first.data());
            ctx.area_lines.note(known->second.dir.data());
        }
        if (known && known->first == area.path) return known->second;
    }
    DirectoryEntry& entry = directory_entry(ctx, area.path);
    if (by_position_.size() <= area.position) by_position_.resize(area.position + 1, nullptr);
    by_position_[area.position] = &entry;
    return entry.second;
}

MsgBaseDriver::DirectoryEntry& MsgBaseDriver::directory_entry(RunContext& ctx, const std::string& path) {
    const auto known = directories_.find(path);
    if (known != directories_.end()) return *known;
    if (ahead_) {
        std::lock_guard<std::mutex> lock(ahead_->mutex);
        const auto read = ahead_->found.find(path);
        if (read != ahead_->found.end()) {
            DirectoryEntry& d = *directories_.emplace(path, std::move(read->second)).first;
            ahead_->found.erase(read);
            return d;
        }
    }
    AreaDirectory d;
    // An area's directory is nearly always there under the name it is configured by: one
    // reading of it, names only, is all its first message costs.
    std::optional<std::vector<std::string>> names = ctx.fs.file_names(path, "*.MSG");
    if (names) {
        d.dir = path;
    } else {
        ctx.fs.make_directories(path);
        d.dir = ctx.fs.resolve_case(path);
        names.emplace();
        for (platform::DirEntry& e : ctx.fs.find_files(path, "*.MSG")) names->push_back(std::move(e.name));
    }
    take_names(d, *names);
    return *directories_.emplace(path, std::move(d)).first;
}

void MsgBaseDriver::take_names(AreaDirectory& d, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        d.highest = std::max(d.highest, leading_number(name));
        if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) d.capitals = true;
    }
}

std::string MsgBaseDriver::next_number(RunContext& ctx, const AreaDirectory& where, std::uint32_t& counter) {
    for (;;) {
        ++counter;
        std::string number = format_text("%lu", (unsigned long)counter);
        if (!where.capitals || !ctx.fs.exact_entry_exists(platform::join_path(where.dir, number + ".MSG")))
            return number;
    }
}

File MsgBaseDriver::make_next_file(RunContext& ctx, const std::string& path, std::uint32_t& counter,
                                   std::string& name) {
    const AreaDirectory* where = &area_directory(ctx, path);
    counter = std::max(counter, where->given);
    // Another program (the BBS, a reader) may have written the next number since the
    // highest was taken; its message must not be written over. Every name below the
    // highest was seen case-blind when the area was first opened, so a new number is
    // made only if no file has that name, and, where a program that names its files in
    // capitals has written into the directory, only if no file has it in capitals either:
    // a case-blind lookup reads the whole directory and would make each message cost as
    // much as the area is large, and a lookup in capitals for every message of every area
    // would cost a tenth of the toss.
    for (;;) {
        const std::string number = next_number(ctx, *where, counter);
        name = platform::join_path(where->dir, number + ".msg");
        bool taken = false;
        platform::OpenError err = platform::OpenError::none;
        File f = open_new_numbered(ctx, name, &taken, &err, platform::NameCase::exact);
        if (!f && !taken && err == platform::OpenError::not_found) {
            // The directory was removed during the run: made again, as for the area's
            // first message.
            directories_.erase(path);
            by_position_.clear();
            where = &area_directory(ctx, path);
            name = platform::join_path(where->dir, number + ".msg");
            f = open_new_numbered(ctx, name, &taken, &err, platform::NameCase::exact);
        }
        if (f) {
            directories_[path].given = std::max(directories_[path].given, counter);
            return f;
        }
        if (!taken) end_run(ctx, format_text("Can't create %s", name.c_str()));
    }
}

void MsgBaseDriver::write_now(RunContext& ctx, File f, const std::string& name, const std::string& bytes) {
    const bool ok = f->write_at(bytes.data(), bytes.size(), 0) == bytes.size() && f->close();
    // A message that is not whole on the disk is not stored: the run ends, and the next one
    // undoes what was written of it and stores it again.
    if (!ok) {
        log_line(ctx, "Unable to write %s", name.c_str());
        end_run(ctx, format_text("Can't write %s", name.c_str()));
    }
}

void MsgBaseDriver::import_message(RunContext& ctx) {
    AreaRecord& area = *ctx.current.current_area;
    AreaDirectory& where = area_directory(ctx, area);
    if (area.msg_counter == 0) area.msg_counter = where.highest;
    if (area.msg_counter < 2) area.msg_counter = 2;

    const ftn::StoredMessageBytes header = ftn::serialize_stored_header(
        stored_header_of(header_fields_of(ctx.current), keeps_imported_unsent(ctx, area)));
    std::string bytes = writer_ ? writer_->spare_bytes() : std::string();
    bytes.assign(header.begin(), header.end());
    bytes += ctx.current.text;
    bytes += '\0';

    // Outside a journalled message nothing waits for the helper: the file is made here.
    if (!ctx.journal.in_message()) {
        std::string name;
        File f = make_next_file(ctx, area.path, area.msg_counter, name);
        show_base_number(ctx, area, area.msg_counter);
        write_now(ctx, std::move(f), name, bytes);
        return;
    }

    // The number is taken here; the helper makes the file only if no file has the name, as
    // make_next_file would, and one that another program took meanwhile is made again
    // under the next number when the journal's commit waits for the helper.
    area.msg_counter = std::max(area.msg_counter, where.given);
    const std::string name = platform::join_path(where.dir, next_number(ctx, where, area.msg_counter) + ".msg");
    where.given = area.msg_counter;
    if (!writer_) {
        writer_ = std::make_unique<NewFileWriter>(
            ctx.fs, ctx.fs.usable_from_threads() ? HelperThread::for_this_machine() : 0);
        HeldWrites::InFlight work;
        work.busy = [this] { return writer_->busy(); };
        work.finish = [this, &ctx] { return finish_writes(ctx); };
        work.release = [this, &ctx] { hand_held(ctx); };
        ctx.held_writes.add_in_flight("*.MSG files", std::move(work));
    }
    // The group before waits for its files: once they are made, its record goes first.
    if (ctx.journal.settling() && !writer_->busy()) ctx.journal.settle(ctx);
    ctx.journal.will_create(ctx, name);
    show_base_number(ctx, area, area.msg_counter);
    if (ctx.journal.settling()) {
        // Its record cannot reach the disk before the group's: the file waits with it.
        held_.push_back({name, std::move(bytes), area.path, area.msg_counter, {}});
        return;
    }
    // Dupe files made for the messages before go on the disk with this one's records.
    ctx.open_dupe.take_made(ctx);
    if (!ctx.journal.flush_pending() && !ctx.ending)
        end_run(ctx, format_text("Can't write %s", ctx.journal.path().c_str()));
    // The journal's records are on the disk now: what the dupe files hold back may go too,
    // unless the helpers are what the run waits for (thousands of files in a directory):
    // the run's thread then writes it at the commit.
    std::vector<SideWrite> along;
    if (writer_->keeps_up(area.path)) along = ctx.open_dupe.take_side_writes();
    writer_->write({name, std::move(bytes), area.path, area.msg_counter, std::move(along)});
}

void MsgBaseDriver::hand_held(RunContext& ctx) {
    if (held_.empty()) return;
    std::vector<NewFileWriter::NewFile> files;
    files.swap(held_);
    // Their records first.
    if (!ctx.journal.flush_pending()) {
        if (!ctx.ending) end_run(ctx, format_text("Can't write %s", ctx.journal.path().c_str()));
        return;
    }
    for (NewFileWriter::NewFile& f : files) writer_->write(std::move(f));
}

bool MsgBaseDriver::finish_writes(RunContext& ctx) {
    if (!writer_) return true;
    for (NewFileWriter::Failed& failed : writer_->wait()) {
        // A run that is ending records nothing more as done: the next one stores these again.
        if (ctx.ending) return false;
        if (failed.along) {
            log_line(ctx, "Unable to write %s %s", failed.along->kind.c_str(), failed.along->path.c_str());
            end_run(ctx, format_text("Can't write %s", failed.along->path.c_str()));
        }
        const std::string& name = failed.file.path;
        if (failed.error == platform::OpenError::none) {
            log_line(ctx, "Unable to write %s", name.c_str());
            end_run(ctx, format_text("Can't write %s", name.c_str()));
        }
        // Not made: taken by another program, its directory gone, or refused. Made here, as
        // outside a journalled message, it gets the next free number or ends the run as
        // that would.
        ctx.journal.not_created(ctx, name);
        std::string again;
        std::uint32_t counter = failed.file.number;
        File f = make_next_file(ctx, failed.file.owner, counter, again);
        write_now(ctx, std::move(f), again, failed.file.bytes);
    }
    return true;
}

void MsgBaseDriver::close(RunContext& ctx) {
    if (ahead_) {
        ahead_->stop = true;
        ahead_.reset();
    }
    finish_writes(ctx);
}

void MsgBaseDriver::before_toss(RunContext& ctx) {
    if (!ctx.fs.usable_from_threads() || ahead_) return;
    std::vector<std::string> paths;
    for (AreaRecord* a = first_area(ctx); a; a = next_area(ctx))
        if (ctx.drivers.get(a->area_type) == this && !a->path.empty()) paths.push_back(a->path);
    // Grown a directory at a time, the table would be rebuilt a dozen times over a hub's
    // areas, each rebuild a walk through memory long out of the caches.
    directories_.reserve(paths.size());
    // A few areas are read at their first messages as soon as a helper would read them.
    if (paths.size() < 32) return;
    ahead_ = std::make_unique<ReadAhead>();
    ahead_->found.reserve(paths.size());
    // Thousands of areas take one helper longer than the run takes to reach most of them.
    constexpr std::size_t kDirectoriesEachHelper = 1024, kMostHelpers = 4;
    const std::size_t helpers = std::clamp<std::size_t>(
        paths.size() / kDirectoriesEachHelper, 1, std::min(kMostHelpers, HelperThread::for_this_machine()));
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
    auto read_share = [r = ahead_.get(), &fs = ctx.fs, shared, helpers](std::size_t first) {
        for (std::size_t i = first; i < shared->size(); i += helpers) {
            if (r->stop) return;
            const std::string& path = (*shared)[i];
            const std::optional<std::vector<std::string>> names = fs.file_names(path, "*.MSG");
            if (!names) continue;
            AreaDirectory d;
            d.dir = path;
            take_names(d, *names);
            std::lock_guard<std::mutex> lock(r->mutex);
            r->found.emplace(path, std::move(d));
        }
    };
    for (std::size_t first = 0; first < helpers; ++first) {
        ahead_->helpers.push_back(std::make_unique<HelperThread>());
        ahead_->helpers.back()->run([read_share, first] { read_share(first); });
    }
}

void MsgBaseDriver::export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) {
    export_msg_area(ctx, area, export_message);
}

}  // namespace qir
