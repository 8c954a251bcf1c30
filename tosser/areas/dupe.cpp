#include "tosser/areas/dupe.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/crc32.h"
#include "platform/paths.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"

namespace qir {

DupeEntryBytes serialize_dupe_entry(const DupeKey& k) {
    DupeEntryBytes b{};
    ftn::put_u8(b, dupe_entry::kKind, k.kind);
    ftn::put_u32(b, dupe_entry::kFirst, k.first);
    ftn::put_u32(b, dupe_entry::kSecond, k.second);
    return b;
}

DupeKey parse_dupe_entry(ftn::Bytes b) {
    return {ftn::get_u8(b, dupe_entry::kKind), ftn::get_u32(b, dupe_entry::kFirst),
            ftn::get_u32(b, dupe_entry::kSecond)};
}

namespace {

constexpr std::string_view kMsgid = "\x01MSGID:";

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t hex_value(char c) {
    if (c <= '9') return std::uint32_t(c - '0');
    return std::uint32_t((c | 0x20) - 'a' + 10);
}

}  // namespace

DupeKey dupe_key(const CurrentMessage& m) {
    const std::string_view text = m.text;
    const std::size_t at = text.find(kMsgid);
    if (at == std::string_view::npos) {
        const MessageHeaderBytes header = serialize_message_header(m.header);
        return {dupe_entry::kFromMessage, ftn::crc32(header.data(), header.size()),
                ftn::crc32(text)};
    }
    std::size_t pos = at + kMsgid.size();
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t blank = std::min(text.find(' ', pos), text.size());
    const std::uint32_t origin_crc = ftn::crc32(text.substr(pos, blank - pos));
    pos = blank;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::uint32_t serial = 0;
    for (; pos < text.size() && is_hex_digit(text[pos]); ++pos)
        serial = (serial << 4) | hex_value(text[pos]);
    return {dupe_entry::kFromMsgid, origin_crc, serial};
}

namespace {

// Entries read or copied at a time.
constexpr std::size_t kChunkEntries = 1820;  // 16380 bytes
// Entries read ahead for the trim, which drops them one at a time.
constexpr std::size_t kAheadEntries = 455;  // 4095 bytes
// Dropped keys stay in the file until they outnumber the kept ones and this many: a
// rewrite per few messages would cost more than the append it saves.
constexpr std::uint64_t kLeastDropped = 256;

}  // namespace

bool OpenDupeFile::load(File file) {
    file_ = std::move(file);
    path_ = file_->path();
    dropped_ = first_ = end_ = 0;
    partial_ = false;
    unreadable_ = false;
    rewrite_again_at_ = 0;
    ahead_.clear();
    ahead_position_ = 0;
    waiting_.clear();
    in_flight_.clear();
    unmade_ = false;
    const std::size_t bytes = std::size_t(std::max<std::int64_t>(file_->size(), 0));
    index_.reset(bytes / dupe_entry::kSize);

    // No larger than the file (and an entry more, for the read that finds the end): with
    // many areas a run opens many small dupe files.
    std::vector<std::uint8_t> chunk(std::min(kChunkEntries * dupe_entry::kSize, bytes + dupe_entry::kSize));
    std::size_t got = 0;
    do {
        got = file_->read_at(offset_of(end_), chunk.data(), chunk.size());
        for (std::size_t at = 0; at + dupe_entry::kSize <= got; at += dupe_entry::kSize) {
            // Only a file that grew since its size was asked needs the table made larger.
            if (!index_.has_room() && !rebuild_index()) {
                unreadable_ = true;
                return false;
            }
            index_.insert(dupe_key_hash(parse_dupe_entry({chunk.data() + at, dupe_entry::kSize})), end_++);
        }
    } while (got == chunk.size());
    if (file_->error()) {
        unreadable_ = true;
        return false;
    }
    partial_ = got % dupe_entry::kSize != 0;
    return !partial_;
}

bool OpenDupeFile::read_bytes(std::int64_t offset, std::uint8_t* out, std::size_t n) {
    std::size_t on_disk = n;
    if (!waiting_.empty() && offset + std::int64_t(n) > waiting_at_) {
        on_disk = offset < waiting_at_ ? std::size_t(waiting_at_ - offset) : 0;
        const std::size_t from = std::size_t(offset + std::int64_t(on_disk) - waiting_at_);
        if (from + (n - on_disk) > waiting_.size()) return false;
        std::copy_n(waiting_.data() + from, n - on_disk, out + on_disk);
    }
    if (on_disk == 0) return true;
    if (!file_) return false;
    std::size_t got = file_->read_at(offset, out, on_disk);
    // Bytes a helper may not have written yet: a hole, or past the end.
    const std::int64_t lo = std::max(offset, in_flight_at_);
    const std::int64_t hi = std::min(offset + std::int64_t(on_disk), in_flight_at_ + std::int64_t(in_flight_.size()));
    if (!in_flight_.empty() && lo < hi) {
        std::copy_n(in_flight_.data() + (lo - in_flight_at_), std::size_t(hi - lo), out + (lo - offset));
        if (offset + std::int64_t(got) >= lo) got = std::max(got, std::size_t(hi - offset));
    }
    return got == on_disk;
}

bool OpenDupeFile::read_key(std::uint64_t position, DupeKey& k) {
    DupeEntryBytes b;
    if (!read_bytes(offset_of(position), b.data(), b.size())) return false;
    k = parse_dupe_entry(b);
    return true;
}

bool OpenDupeFile::read_oldest(DupeKey& k) {
    const std::uint64_t have = ahead_.size() / dupe_entry::kSize;
    if (first_ < ahead_position_ || first_ >= ahead_position_ + have) {
        ahead_.resize(std::size_t(std::min<std::uint64_t>(kAheadEntries, end_ - first_)) * dupe_entry::kSize);
        ahead_position_ = first_;
        if (!read_bytes(offset_of(first_), ahead_.data(), ahead_.size())) {
            ahead_.clear();
            return false;
        }
    }
    k = parse_dupe_entry({ahead_.data() + (first_ - ahead_position_) * dupe_entry::kSize, dupe_entry::kSize});
    return true;
}

bool OpenDupeFile::rebuild_index() {
    // Sized for the keys that count now, so a table that trimming emptied shrinks again.
    index_.reset(size() + 1);
    std::vector<std::uint8_t> chunk(kChunkEntries * dupe_entry::kSize);
    for (std::uint64_t p = first_; p < end_;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunkEntries, end_ - p)) * dupe_entry::kSize;
        if (!read_bytes(offset_of(p), chunk.data(), n)) return false;
        for (std::size_t at = 0; at < n; at += dupe_entry::kSize, ++p)
            index_.insert(dupe_key_hash(parse_dupe_entry({chunk.data() + at, dupe_entry::kSize})), p);
    }
    return true;
}

bool OpenDupeFile::contains(CoreContext& ctx, const DupeKey& k) {
    // What the check and the add after it read.
    ctx.area_lines.note(this, sizeof *this);
    ctx.area_lines.note(index_.memory());
    ctx.area_lines.note(path_.data());
    ctx.area_lines.note(waiting_.data());
    ctx.area_lines.note(file_.get());
    bool unreadable = false;
    const bool found = index_.find(dupe_key_hash(k), first_, [&](std::uint64_t position) {
        DupeKey there;
        if (read_key(position, there)) return there == k;
        unreadable = true;
        return true;
    });
    if (unreadable) {
        log_line(ctx, "Unable to read dupe file %s", path_.c_str());
        end_run(ctx, format_text("Can't read %s", path_.c_str()));
    }
    return found;
}

bool OpenDupeFile::add(CoreContext& ctx, const DupeKey& k, bool trim_now, std::uint32_t max_entries) {
    if (trim_now) {
        for (std::uint64_t drop = size() > max_entries ? size() - max_entries : 0; drop > 0; --drop) {
            DupeKey oldest;
            if (!read_oldest(oldest)) return false;
            index_.erase(dupe_key_hash(oldest), first_++);
        }
    }
    // The rewrite comes before this message's append, whose undo needs the file as it
    // will stand then.
    const std::uint64_t dropped = first_ - dropped_;
    if (file_ && dropped >= std::max<std::uint64_t>(size(), kLeastDropped) && end_ >= rewrite_again_at_ &&
        !ctx.journal.touched(path_) && !rewrite(ctx, true))
        rewrite_again_at_ = end_ + std::max<std::uint64_t>(size(), kLeastDropped);
    if (!index_.has_room() && !rebuild_index()) return false;

    const std::int64_t at = offset_of(end_);
    // A file not made yet is recorded when it is taken over.
    if (!unmade_) ctx.journal.will_append(ctx, path_, at);
    // A partial entry that load() left out is shorter than this one, so the write covers it.
    // Keys added one after another wait together and go in one write.
    if (!waiting_.empty() && waiting_at_ + std::int64_t(waiting_.size()) != at && !write_held()) return false;
    if (waiting_.empty()) waiting_at_ = at;
    const DupeEntryBytes b = serialize_dupe_entry(k);
    waiting_.insert(waiting_.end(), b.begin(), b.end());
    // Outside a journalled message no commit comes to write it.
    if (!ctx.journal.in_message() && !write_held()) return false;
    index_.insert(dupe_key_hash(k), end_++);
    partial_ = false;
    return true;
}

bool OpenDupeFile::write_held(bool commit) {
    if (waiting_.empty()) return true;
    if (!file_) return false;
    // Outside the commit the keys a helper has may not be written yet: written again here,
    // the same bytes at the same place, they are on the disk when this returns.
    const std::size_t from = commit ? handed_ : 0;
    const std::size_t n = waiting_.size() - from;
    const bool ok = n == 0 || file_->write_at(waiting_.data() + from, n, waiting_at_ + std::int64_t(from)) == n;
    if (commit) {
        in_flight_.assign(waiting_.begin(), waiting_.begin() + std::ptrdiff_t(from));
        in_flight_at_ = waiting_at_;
    }
    waiting_.clear();
    handed_ = 0;
    return ok;
}

bool OpenDupeFile::hand_over(SideWrite& out) {
    if (!file_ || !file_->raw_handle() || handed_ >= waiting_.size()) return false;
    out.handle = file_->raw_handle();
    out.offset = waiting_at_ + std::int64_t(handed_);
    out.bytes.assign(waiting_.begin() + std::ptrdiff_t(handed_), waiting_.end());
    out.kind = "dupe file";
    out.path = path_;
    handed_ = waiting_.size();
    return true;
}

void OpenDupeFile::start_unmade(const std::string& path) {
    path_ = path;
    dropped_ = first_ = end_ = 0;
    partial_ = unreadable_ = false;
    rewrite_again_at_ = 0;
    ahead_.clear();
    waiting_.clear();
    in_flight_.clear();
    index_.reset(0);
    unmade_ = true;
    make_finished_.store(false, std::memory_order_relaxed);
}

void OpenDupeFile::make(platform::FileSystem& fs) {
    made_ = fs.share_open(path_, "w+bx", &make_error_, platform::NameCase::exact);
    // The last touch of the helper's: the run's thread may take the file over from here.
    make_finished_.store(true, std::memory_order_release);
}

bool OpenDupeFile::take_made(CoreContext& ctx) {
    if (!made_) return false;
    file_ = adopt_file(ctx, std::move(made_));
    unmade_ = false;
    if (!waiting_.empty()) ctx.journal.will_append(ctx, path_, 0);
    return true;
}

bool OpenDupeFile::rewrite(CoreContext& ctx, bool keep_open) {
    if (!write_held()) return false;
    const std::string dir = platform::dir_name(path_);
    const std::string temp = dir.empty() ? "temp.tmp" : platform::join_path(dir, "temp.tmp");
    File out = share_open(ctx, temp, keep_open ? "w+b" : "wb");
    bool ok = out != nullptr;
    std::vector<std::uint8_t> chunk(kChunkEntries * dupe_entry::kSize);
    std::int64_t written = 0;
    for (std::uint64_t left = size() * dupe_entry::kSize; ok && left > 0;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
        ok = file_->read_at(offset_of(first_) + written, chunk.data(), n) == n &&
             out->write_at(chunk.data(), n, written) == n;
        written += std::int64_t(n);
        left -= n;
    }
    if (out) ok = (keep_open || out->close()) && ok;
    if (!ok || !ctx.fs.replace_file(temp, path_)) {
        if (out) {
            out.reset();
            ctx.fs.delete_file(temp);
        }
        return false;
    }
    // The new file is the dupe file now, and already held. Its keys lie elsewhere, and
    // are all on the disk: the journal settled before the new file was made.
    if (keep_open) file_ = std::move(out);
    dropped_ = first_;
    in_flight_.clear();
    return true;
}

void OpenDupeFile::close(CoreContext& ctx, std::vector<File>* handles) {
    // The keys of a file not taken over belong to a message that is not done: the journal
    // knows nothing of them, and the file, if made, stays empty.
    if (unmade_) waiting_.clear();
    unmade_ = false;
    handed_ = 0;
    made_.reset();
    if (file_ && !write_held()) log_line(ctx, "Unable to write dupe file %s", path_.c_str());
    if (file_ && first_ > dropped_ && !ctx.journal.touched(path_) && !rewrite(ctx, false))
        log_line(ctx, "Unable to trim dupe file %s", path_.c_str());
    if (handles && file_) handles->push_back(std::move(file_));
    file_.reset();
    path_.clear();
    index_.reset(0);
    dropped_ = first_ = end_ = 0;
    partial_ = false;
    ahead_.clear();
    waiting_.clear();
    in_flight_.clear();
}

const DupeArea* OpenDupeFiles::find_area(RunContext& ctx, std::string_view tag) {
    const std::vector<DupeArea>& areas = ctx.tables.dupe_areas;
    TagNumbers& numbers = ctx.tables.tag_numbers;
    if (indexed_ != areas.size()) {
        first_of_number_.clear();
        for (std::size_t i = 0; i < areas.size(); ++i) {
            const std::uint32_t n = numbers.of(areas[i].tag);
            if (first_of_number_.size() <= n) first_of_number_.resize(n + 1, 0);
            if (!first_of_number_[n]) first_of_number_[n] = i + 1;
        }
        indexed_ = areas.size();
        // Sized for every area at once: grown one file at a time, the tables would be
        // rebuilt a dozen times over a hub's areas.
        files_.reserve(areas.size());
    }
    const std::uint32_t n = numbers.of(tag);
    if (n >= first_of_number_.size() || !first_of_number_[n]) return nullptr;
    ctx.area_lines.note(&first_of_number_[n]);
    const DupeArea& area = areas[first_of_number_[n] - 1];
    ctx.area_lines.note(&area, sizeof area);
    ctx.area_lines.note(area.file_name.data());
    return &area;
}

namespace {

// Two areas that name one file share it: its name with the letter case folded and "." and
// ".." taken out.
std::string dupe_file_key(const std::string& file_name) {
    return in_capitals(std::filesystem::path(file_name).lexically_normal().string());
}

// What the indexes of the open dupe files may take together before one long unused is
// closed: a few hundred files of ten thousand keys each.
constexpr std::size_t kIndexBudget = std::size_t(16) << 20;

}  // namespace

const std::string& OpenDupeFiles::key_of(const std::vector<DupeArea>& areas, std::size_t at) {
    if (keys_.size() < areas.size()) keys_.resize(areas.size());
    std::string& key = keys_[at];
    if (key.empty()) key = dupe_file_key(areas[at].file_name);
    return key;
}

OpenDupeFile& OpenDupeFiles::file_of(RunContext& ctx, const DupeArea& area) {
    const std::vector<DupeArea>& areas = ctx.tables.dupe_areas;
    // Its place, worked out without reading the area: with thousands of areas that read
    // would be the first of several a message waits for.
    const auto at = std::size_t(reinterpret_cast<std::uintptr_t>(&area) - reinterpret_cast<std::uintptr_t>(areas.data())) / sizeof(DupeArea);
    const bool listed = at < areas.size() && &areas[at] == &area;
    if (last_ && listed && at == last_at_) {
        last_->last_use = ++uses_;
        return *last_;
    }
    last_ = nullptr;
    // Told each time the area comes back, as it was when every change of area opened the
    // file again (the open told it already).
    auto told_again = [&](const OpenDupeFile& f) {
        if (f.ends_in_partial_entry())
            log_line(ctx, "Dupe file %s ends in a partial entry, dropped", area.file_name.c_str());
    };
    if (listed && at < by_area_.size()) ctx.area_lines.note(&by_area_[at]);
    if (listed && at < by_area_.size() && by_area_[at]) {
        last_ = by_area_[at];
        told_again(*last_);
        last_at_ = at;
        last_->last_use = ++uses_;
        return *last_;
    }
    std::string unlisted;
    if (!listed) unlisted = dupe_file_key(area.file_name);
    const std::string& name = listed ? key_of(areas, at) : unlisted;
    auto found = files_.find(name);
    const bool opened = found == files_.end();
    if (opened) {
        close_unused(ctx);
        // Once for the files open together: a hub opens thousands.
        if (files_.empty()) {
            ctx.shutdown.add(ShutdownStep::close_files, "dupe file", [&ctx] { ctx.open_dupe.close(ctx); });
            ctx.held_writes.add("dupe files", [&ctx] { ctx.open_dupe.write_held(ctx); });
        }
        std::unique_ptr<OpenDupeFile> f = open_file(ctx, area);
        index_bytes_ += f->index_bytes();
        found = files_.emplace(name, Slot{std::move(f), nullptr, {}, 0, {}}).first;
        found->second.key = &found->first;
        lru_.push_front(&found->second);
        found->second.lru = lru_.begin();
    }
    Slot& slot = found->second;
    if (listed) {
        if (by_area_.size() < areas.size()) by_area_.resize(areas.size(), nullptr);
        by_area_[at] = slot.file.get();
        slot.areas.push_back(at);
    }
    if (!opened) told_again(*slot.file);
    last_ = slot.file.get();
    last_at_ = listed ? at : kNotListed;
    last_->last_use = ++uses_;
    if (opened) slot.placed = last_->last_use;
    return *last_;
}

std::unique_ptr<OpenDupeFile> OpenDupeFiles::open_file(RunContext& ctx, const DupeArea& area) {
    bool missing = false;
    const std::string on_disk = disk_name(ctx, area.file_name, missing);
    auto f = std::make_unique<OpenDupeFile>();
    // A hub's first run makes thousands: each costs the run's thread as much as storing
    // a message, so helpers make them while the group goes on.
    if (missing && ctx.journal.in_message() && ctx.fs.usable_from_threads()) {
        f->start_unmade(on_disk);
        // The first maker with nothing waiting takes it, so that one watching for the next
        // file gets it without being woken; the others (a thread each from its first file)
        // only when the ones before fall behind.
        constexpr std::size_t kMostMakers = 4;
        while (makers_.size() < std::min(kMostMakers, HelperThread::for_this_machine()))
            makers_.push_back(std::make_unique<HelperThread>(std::chrono::microseconds(100)));
        std::size_t chosen = 0;
        while (chosen < makers_.size() && makers_[chosen]->waiting_jobs() > 0) ++chosen;
        if (chosen == makers_.size()) {
            chosen = next_maker_;
            next_maker_ = (next_maker_ + 1) % makers_.size();
        }
        makers_[chosen]->run([made = f.get(), &fs = ctx.fs] { made->make(fs); });
        making_.push_back(f.get());
        return f;
    }
    RetryOptions exact;
    exact.name_case = platform::NameCase::exact;
    File opened = retry_open(ctx, on_disk, "r+b", exact);
    if (!opened) opened = retry_open(ctx, on_disk, "w+b", exact);
    if (!opened) end_run(ctx, "Can't create dupe file!");
    if (!f->load(std::move(opened))) {
        // A file whose keys cannot all be read would let dupes in unnoticed.
        if (f->unreadable()) {
            log_line(ctx, "Unable to read dupe file %s", area.file_name.c_str());
            end_run(ctx, format_text("Can't read %s", area.file_name.c_str()));
        }
        log_line(ctx, "Dupe file %s ends in a partial entry, dropped", area.file_name.c_str());
    }
    return f;
}

void OpenDupeFiles::close_unused(CoreContext& ctx) {
    if (!budget_) budget_ = dupe_file_share(ctx);
    ctx.journal.limit_group(budget_);
    // The group waiting for its record may have changed the file closed here.
    if (files_.size() >= budget_ || index_bytes_ > kIndexBudget) ctx.journal.settle(ctx);
    for (auto it = lru_.end(); it != lru_.begin() && (files_.size() >= budget_ || index_bytes_ > kIndexBudget);) {
        Slot& oldest = **std::prev(it);
        // A file used since it was put in front goes there again, now: moving it at every
        // use would cost each message three nodes of the list read from memory.
        if (oldest.file->last_use != oldest.placed) {
            oldest.placed = oldest.file->last_use;
            lru_.splice(lru_.begin(), lru_, oldest.lru);
            continue;
        }
        // Never a file the journal's open group has changed: its undo would cut away what
        // another program wrote after it was let go. The budget is passed meanwhile.
        if (ctx.journal.touched(oldest.file->path()) || oldest.file->unmade())
            --it;
        else
            forget(ctx, oldest);
    }
}

void OpenDupeFiles::forget(CoreContext& ctx, Slot& slot) {
    // Out of the table first: a run that ends while it is closed closes the rest.
    std::unique_ptr<OpenDupeFile> f = std::move(slot.file);
    index_bytes_ -= std::min(index_bytes_, f->index_bytes());
    holding_.erase(std::remove(holding_.begin(), holding_.end(), f.get()), holding_.end());
    fresh_.erase(std::remove(fresh_.begin(), fresh_.end(), f.get()), fresh_.end());
    making_.erase(std::remove(making_.begin(), making_.end(), f.get()), making_.end());
    lru_.erase(slot.lru);
    for (std::size_t at : slot.areas) by_area_[at] = nullptr;
    const std::string key = *slot.key;
    files_.erase(key);
    f->close(ctx);
}

bool OpenDupeFiles::add(CoreContext& ctx, OpenDupeFile& file, const DupeKey& k, bool trim_now,
                        std::uint32_t max_entries) {
    const bool held = file.holds_keys();
    const std::size_t bytes = file.index_bytes();
    const bool ok = file.add(ctx, k, trim_now, max_entries);
    index_bytes_ = index_bytes_ - std::min(index_bytes_, bytes) + file.index_bytes();
    if (!held && file.holds_keys()) holding_.push_back(&file);
    // A file met again later in the group may stand here twice; its second hand_over is empty.
    if (file.holds_keys() && (fresh_.empty() || fresh_.back() != &file)) fresh_.push_back(&file);
    return ok;
}

std::vector<SideWrite> OpenDupeFiles::take_side_writes() {
    std::vector<SideWrite> out;
    for (OpenDupeFile* f : fresh_) {
        SideWrite w;
        if (f->hand_over(w)) out.push_back(std::move(w));
    }
    fresh_.clear();
    return out;
}

void OpenDupeFiles::take_made(CoreContext& ctx) {
    while (!making_.empty() && making_.front()->make_finished()) {
        OpenDupeFile* f = making_.front();
        making_.pop_front();
        // One the helper could not make ends the run at the commit.
        if (!f->unmade() || !f->take_made(ctx)) continue;
        // take_side_writes passed over it while it was not made.
        if (f->holds_keys() && std::find(fresh_.begin(), fresh_.end(), f) == fresh_.end()) fresh_.push_back(f);
    }
}

std::string OpenDupeFiles::disk_name(CoreContext& ctx, const std::string& configured, bool& missing) {
    missing = false;
    const std::string dir = platform::dir_name(configured);
    if (!last_listing_ || last_listed_ != dir) {
        const auto listing = listings_.find(dir);
        // Once a directory is listed, its listing answers without a look at the disk.
        if (listing == listings_.end() && ctx.fs.exact_entry_exists(configured)) return configured;
        if (listing != listings_.end()) {
            last_listing_ = &listing->second;
        } else {
            last_listing_ = &listings_.emplace(dir, Listing{}).first->second;
            for (const platform::DirEntry& e : ctx.fs.find_files(dir.empty() ? "." : dir, "*.*")) {
                if (e.is_directory) continue;
                last_listing_->exact.insert(e.name);
                last_listing_->blind.emplace(in_capitals(e.name), e.name);
            }
        }
        last_listed_ = dir;
    }
    Listing& l = *last_listing_;
    const std::string base = platform::base_name(configured);
    if (l.exact.count(base)) return configured;
    const auto found = l.blind.find(in_capitals(base));
    if (found != l.blind.end()) return dir.empty() ? found->second : platform::join_path(dir, found->second);
    // made under this name
    l.exact.insert(base);
    l.blind.emplace(in_capitals(base), base);
    missing = true;
    return configured;
}

void OpenDupeFiles::write_held(CoreContext& ctx) {
    // Taken out first: a run that ends here must not come back to the same list.
    std::vector<OpenDupeFile*> holding;
    holding.swap(holding_);
    making_.clear();
    bool made = false;
    for (OpenDupeFile* f : holding) {
        if (!f->unmade()) continue;
        if (!made) wait_for_makers();
        made = true;
        if (!f->take_made(ctx)) end_run(ctx, "Can't create dupe file!");
    }
    // A few bytes a file: handing them to helpers would cost more than writing them.
    fresh_.clear();
    for (OpenDupeFile* f : holding) {
        if (f->write_held(true)) continue;
        log_line(ctx, "Unable to write dupe file %s", f->path().c_str());
        end_run(ctx, format_text("Can't write %s", f->path().c_str()));
    }
}

void OpenDupeFiles::wait_for_makers() {
    for (auto& m : makers_) m->wait();
}

void OpenDupeFiles::close(CoreContext& ctx) {
    // Nothing may be made into a file that is going.
    wait_for_makers();
    std::vector<std::unique_ptr<OpenDupeFile>> files;
    for (auto& [name, slot] : files_) files.push_back(std::move(slot.file));
    files_.clear();
    lru_.clear();
    by_area_.clear();
    holding_.clear();
    fresh_.clear();
    making_.clear();
    index_bytes_ = 0;
    last_ = nullptr;
    budget_ = 0;
    // Oldest first, so that what a run leaves does not hang on the order of a hash table.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
    std::vector<File> handles;
    for (auto& f : files) f->close(ctx, &handles);
    close_files(ctx, std::move(handles));
}

int check_dupe(RunContext& ctx, BadMailCopy copy) {
    const DupeArea* area = ctx.open_dupe.find_area(ctx, ctx.current.area_tag);
    if (!area) return 0;
    const DupeKey key = dupe_key(ctx.current);
    OpenDupeFile& file = ctx.open_dupe.file_of(ctx, *area);
    if (file.contains(ctx, key)) {
        ++ctx.counters.dupe_msgs;
        if (!ctx.settings.flags.no_dupemail && copy) copy(ctx, "dkt", "Message is a dupe");
        return 1;
    }
    // A key that is not on the disk would let the message in again after this run.
    if (!ctx.open_dupe.add(ctx, file, key, !ctx.settings.flags.fix_dupes_later, area->max_entries)) {
        log_line(ctx, "Unable to write dupe file %s", area->file_name.c_str());
        end_run(ctx, format_text("Can't write %s", area->file_name.c_str()));
    }
    return 0;
}

namespace {

void trim_one(RunContext& ctx, const DupeArea& area) {
    window_print(ctx, ctx.settings.colors.text, "Packing ");
    window_printf(ctx, ctx.settings.colors.texthigh, "%s\n\r", area.tag.c_str());
    RetryOptions beeping;
    beeping.beep = true;
    File dupe = retry_open(ctx, area.file_name, "r+b", beeping);
    if (!dupe) return;
    // A run that ended inside a message leaves that message's key for the next run to
    // take off by cutting the file back; cut to its newest keys, the file would keep it
    // and the message, read again, would be taken for a dupe of itself.
    if (ctx.journal.touched(dupe->path())) return;
    const std::uint64_t n = std::uint64_t(dupe->size()) / dupe_entry::kSize;
    if (n <= area.max_entries) return;

    // The new file goes beside the old one, so that it can replace it in one rename.
    const std::string dir = platform::dir_name(area.file_name);
    const std::string temp = dir.empty() ? "temp.tmp" : platform::join_path(dir, "temp.tmp");
    RetryOptions newfile;
    newfile.go_on_counting = true;
    newfile.wait = [&](unsigned) {
        window_print(ctx, ctx.settings.colors.text, "newfile problem");
        ctx.clock.sleep_seconds(1);
    };
    File out = retry_open(ctx, temp, "wb", newfile);
    if (!out) return;

    bool ok = dupe->seek(std::int64_t((n - area.max_entries) * dupe_entry::kSize), SEEK_SET);
    DupeEntryBytes b;
    for (std::uint64_t i = 0; ok && i < area.max_entries; ++i)
        ok = dupe->read(b.data(), b.size()) == b.size() && out->write(b.data(), b.size()) == b.size();
    ok = out->close() && ok;
    if (ok && ctx.fs.replace_file(out->path(), area.file_name)) return;
    ctx.fs.delete_file(temp);
    log_line(ctx, "Unable to trim dupe file %s", area.file_name.c_str());
}

}  // namespace

void trim_dupe_files(RunContext& ctx) {
    if (!ctx.settings.flags.fix_dupes_later) return;
    ctx.open_dupe.close(ctx);
    for (const DupeArea& area : ctx.tables.dupe_areas) trim_one(ctx, area);
}

}  // namespace qir
