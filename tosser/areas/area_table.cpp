/*
 * Stores area records in memory or in buffer files and hands them out one at a time. The first
 * record added fixes the arrangement; the later ones follow it. Every way of reaching a record
 * first leaves the current one, which saves its run counts or frees its strings, and then loads
 * the new one, so both steps share the current index. Lookups by tag go through an index of tag
 * numbers that is extended as records are added. With extended memory the buffer files are copied
 * once, at the first read, so all records have to be added before that.
 */
#include "tosser/areas/area_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/le_fields.h"
#include "platform/paths.h"
#include "tosser/areas/area_record_format.h"
#include "tosser/core/core_context.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace fmt = area_record_format;
using Record = std::array<std::uint8_t, fmt::kSize>;

namespace {

// The letters a-z in capitals, as the C library's toupper has them in the "C" locale qir
// runs in.
unsigned char upper(char c) {
    // The unsigned result also keeps characters above 127 within the range std::isalnum accepts.
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// Extended memory is moved in pieces no larger than this.
constexpr std::uint32_t kXmsPiece = 127;

// The configuration appends record after record; a seek would write the buffer out each
// time, so it is made only when something else has moved the file.
bool at_offset(platform::SharedFile& f, std::int64_t offset) {
    return f.tell() == offset || f.seek(offset, SEEK_SET);
}

}  // namespace

bool tag_order(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = upper(a[i]), cb = upper(b[i]);
        if (ca == cb) continue;
        if (std::isalnum(ca) && !std::isalnum(cb)) return true;
        return cb < ca;
    }
    // When one tag begins the other, the longer one comes after: "FIDO.NET" is after "fido", since
    // 8 > 4. Equal tags give false both ways round.
    return a.size() > b.size();
}

const LinkList* AreaTable::keep_link_list(LinkList links) {
    // A hub's areas mostly go to the same links, line after line: one list serves them all,
    // so a message's links are nearly always where the message before left them.
    if (!link_lists_.empty() && link_lists_.back() == links) return &link_lists_.back();
    // A deque does not move its elements when it grows at the end, so pointers handed out earlier
    // stay good; a vector would break them.
    link_lists_.push_back(std::move(links));
    return &link_lists_.back();
}

void AreaTable::choose_arrangement(CoreContext& ctx) {
    const Settings& s = ctx.settings;
    arranged_ = true;
    // A flag without a file name counts as off, and that part stays in memory.
    tag_buffer_ = s.flags.diskbuftag && !s.diskbuftag_file.empty();
    area_buffer_ = s.flags.diskbufecho && !s.diskbufecho_file.empty();
    use_xms_ = s.flags.use_xms;
    // The buffer files are written afresh each run; what a killed run left behind goes.
    if (tag_buffer_) {
        tag_file_ = open_or_create(ctx, s.diskbuftag_file);
        // Offsets are counted from tag_file_size_, which starts at 0, so the file has to start
        // empty as well.
        tag_file_->truncate(0);
    }
    if (area_buffer_) {
        area_file_ = open_or_create(ctx, s.diskbufecho_file);
        area_file_->truncate(0);
    }
    register_shutdown(ctx);
}

void AreaTable::register_shutdown(CoreContext& ctx) {
    // Extended memory is used only for copies of the buffer files, so with neither file there is
    // nothing to release. The steps below capture this and ctx, so both must outlive the shutdown.
    if (!tag_buffer_ && !area_buffer_) return;
    ctx.shutdown.add(ShutdownStep::close_files, "area buffer files", [this] {
        // Closed but not reset here, because the deleting step still asks each file for its path.
        if (tag_file_) tag_file_->close();
        if (area_file_) area_file_->close();
    });
    ctx.shutdown.add(ShutdownStep::delete_buffer_files, "area buffer files", [this, &ctx] {
        if (tag_file_) ctx.fs.delete_file(tag_file_->path());
        if (area_file_) ctx.fs.delete_file(area_file_->path());
        tag_file_.reset();
        area_file_.reset();
    });
    ctx.shutdown.add(ShutdownStep::free_xms, "area tables", [this, &ctx] {
        if (area_xms_ != -1) ctx.xms.free(area_xms_);
        if (tag_xms_ != -1) ctx.xms.free(tag_xms_);
        area_xms_ = tag_xms_ = -1;
    });
}

std::uint32_t AreaTable::store_string(CoreContext& ctx, const std::string& s, bool present) {
    if (!tag_buffer_) {
        // In memory a reference is the position + 1, which leaves 0 free for none. In the tag file
        // offset 0 is a real string, the first one, so none needs kNoString there.
        if (!present) return 0;
        strings_.push_back(s);
        return static_cast<std::uint32_t>(strings_.size());
    }
    if (!present) return fmt::kNoString;
    // Read back into 128-byte buffers, so a longer text is cut here rather than there.
    const std::size_t len = std::min(s.size(), kTagBufferStringMax);
    // One length byte, then the characters: "NET" at offset 0 takes bytes 0 to 3, and the next
    // string gets offset 4. A string that is present but empty takes just its zero length byte, so
    // it remains distinct from none.
    std::string bytes(1, static_cast<char>(len));
    bytes.append(s, 0, len);
    const std::uint32_t offset = tag_file_size_;
    if (!at_offset(*tag_file_, offset) || tag_file_->write(bytes) != bytes.size())
        end_run(ctx, format_text("Can't write %s", tag_file_->path().c_str()));
    tag_file_size_ += static_cast<std::uint32_t>(bytes.size());
    return offset;
}

AreaTable::StringRefs AreaTable::store_strings(CoreContext& ctx, const AreaRecord& area) {
    StringRefs refs{};
    refs.tag = store_string(ctx, area.tag, true);
    // An alternate name given as "_" is the tag itself: one text, one reference.
    refs.alt_name = area.has_alt_name && area.alt_name == area.tag
                        ? refs.tag
                        : store_string(ctx, area.alt_name, area.has_alt_name);
    refs.path = store_string(ctx, area.path, area.has_path);
    return refs;
}

void AreaTable::add_area(CoreContext& ctx, const AreaRecord& area) {
    if (!arranged_) choose_arrangement(ctx);
    if (!area_buffer_) {
        records_.push_back(area);
        AreaRecord& r = records_.back();
        // Position and run counts are set here whatever the caller's record held; the position
        // equals the index in records_.
        r.position = count_;
        r.count = 0;
        r.msg_counter = 0;
        if (tag_buffer_) {
            // refs_ grows in step with records_, so one index serves both. The texts are cleared
            // once they are in the file, and load brings them back while the record is current.
            refs_.push_back(store_strings(ctx, area));
            r.tag.clear();
            r.alt_name.clear();
            r.path.clear();
        }
        ++count_;
        return;
    }
    // An area line's list is the one kept just before it, so the search starts at the
    // back: from the front it would cost every line as much as there are lines before it.
    std::uint32_t links = 0;
    // The list is matched by its address, not its contents, so it has to come from keep_link_list;
    // another list would be stored as 0, no links. With three lists kept and the last one wanted,
    // i = 3 matches at once and 3 is stored, which load turns back into index 2.
    for (std::size_t i = link_lists_.size(); i > 0 && area.links && links == 0; --i)
        if (&link_lists_[i - 1] == area.links) links = static_cast<std::uint32_t>(i);
    Record rec{};
    const StringRefs refs = store_strings(ctx, area);
    ftn::put_u32(rec, fmt::kTag, refs.tag);
    ftn::put_u32(rec, fmt::kAltName, refs.alt_name);
    ftn::put_u32(rec, fmt::kPath, refs.path);
    ftn::put_u16(rec, fmt::kBoard, area.board);
    ftn::put_u16(rec, fmt::kCount, 0);
    ftn::put_u32(rec, fmt::kMsgCounter, 0);
    ftn::put_u8(rec, fmt::kAreaFlags, area.area_flags);
    ftn::put_u8(rec, fmt::kAreaType, area.area_type);
    ftn::put_u32(rec, fmt::kLinks, links);
    ftn::put_u32(rec, fmt::kNext, 0);
    // Records lie at index times 30, so the third one (count_ is 2) starts at byte 60. count_
    // moves on only after the write.
    if (!at_offset(*area_file_, std::int64_t(count_) * fmt::kSize) ||
        area_file_->write(rec.data(), rec.size()) != rec.size())
        end_run(ctx, format_text("Can't write %s", area_file_->path().c_str()));
    ++count_;
}

void AreaTable::copy_area_file_to_xms(CoreContext& ctx) {
    // Set even when there is nothing to copy, so the copy is tried once; area_xms_ then stays -1.
    area_xms_loaded_ = true;
    const auto bytes = static_cast<std::uint32_t>(count_ * fmt::kSize);
    if (bytes == 0) return;
    if (!ctx.xms.initialise()) end_run(ctx, "Error in XMSLIB initialization!");
    bool error = false;
    const std::uint64_t free_bytes = std::uint64_t(ctx.xms.query_free_kb(&error)) * 1024u;
    if (error || free_bytes < bytes) end_run(ctx, "Not Enough contiguous XMS memory");
    area_xms_ = ctx.xms.allocate(bytes);
    if (area_xms_ == -1) end_run(ctx, "Not Enough contiguous XMS memory");
    Record rec{};
    for (std::size_t i = 0; i < count_; ++i) {
        // Cleared for each record, so that a short read leaves zeros instead of bytes of the
        // record before.
        rec.fill(0);
        area_file_->seek(std::int64_t(i) * fmt::kSize, SEEK_SET);
        area_file_->read(rec.data(), rec.size());
        if (ctx.xms.move(fmt::kSize, platform::XmsStore::memory(rec.data()),
                         platform::XmsStore::at(area_xms_, std::uint32_t(i * fmt::kSize))) != 0)
            end_run(ctx, "Not Enough contiguous XMS memory");
    }
}

void AreaTable::copy_tag_file_to_xms(CoreContext& ctx) {
    tag_xms_loaded_ = true;
    if (!ctx.xms.initialise()) end_run(ctx, "Error in XMSLIB initialization!");
    // One spare byte: the two-byte read of an empty last string stays inside the block.
    const std::uint32_t bytes = tag_file_size_ + 1;
    bool error = false;
    const std::uint64_t free_bytes = std::uint64_t(ctx.xms.query_free_kb(&error)) * 1024u;
    if (error || free_bytes < bytes) end_run(ctx, "Not Enough contiguous XMS memory");
    tag_xms_ = ctx.xms.allocate(bytes);
    if (tag_xms_ == -1) end_run(ctx, "Not Enough contiguous XMS memory");
    std::array<std::uint8_t, kXmsPiece> piece{};
    for (std::uint32_t at = 0; at < tag_file_size_; at += kXmsPiece) {
        // The last piece is shorter: 300 bytes go over as 127, 127 and 46. Each piece keeps its
        // file offset, so a string reference is good for the file and the copy alike.
        const std::uint32_t n = std::min(kXmsPiece, tag_file_size_ - at);
        piece.fill(0);
        tag_file_->seek(at, SEEK_SET);
        tag_file_->read(piece.data(), n);
        if (ctx.xms.move(n, platform::XmsStore::memory(piece.data()),
                         platform::XmsStore::at(tag_xms_, at)) != 0)
            end_run(ctx, "Not Enough contiguous XMS memory");
    }
}

bool AreaTable::load_string(CoreContext& ctx, std::uint32_t ref, std::string& out) {
    out.clear();
    if (!tag_buffer_) {
        if (ref == 0 || ref > strings_.size()) return false;
        out = strings_[ref - 1];
        return true;
    }
    if (ref == fmt::kNoString || ref >= tag_file_size_) return false;
    std::array<char, kTagBufferStringMax + 1> buf{};
    std::size_t len = 0;
    if (use_xms_) {
        if (!tag_xms_loaded_) copy_tag_file_to_xms(ctx);
        ctx.area_lines.note(ctx.xms.memory_of(platform::XmsStore::at(tag_xms_, ref)));
        std::uint8_t head[2] = {};
        if (ctx.xms.move(2, platform::XmsStore::at(tag_xms_, ref),
                         platform::XmsStore::memory(head)) != 0)
            end_run(ctx, "Error reading from XMS memory1");
        len = std::min<std::size_t>(head[0], kTagBufferStringMax);
        // The length is also held to what follows the length byte: with 10 bytes stored and a
        // reference of 6, at most 10 - 6 - 1 = 3 characters are read.
        len = std::min<std::size_t>(len, tag_file_size_ - ref - 1);
        if (len && ctx.xms.move(std::uint32_t(len), platform::XmsStore::at(tag_xms_, ref + 1),
                                platform::XmsStore::memory(buf.data())) != 0)
            end_run(ctx, "Error reading from XMS memory2");
    } else {
        unsigned char head = 0;
        tag_file_->seek(ref, SEEK_SET);
        if (tag_file_->read(&head, 1) != 1) return false;
        // The length is what was really read, so a short read gives a shorter text and no padding.
        len = tag_file_->read(buf.data(), std::min<std::size_t>(head, kTagBufferStringMax));
    }
    out.assign(buf.data(), len);
    return true;
}

void AreaTable::load_strings(CoreContext& ctx, const StringRefs& refs, AreaRecord& r) {
    load_string(ctx, refs.tag, r.tag);
    // The record's format has no field for these flags; they are recovered from whether the
    // reference names a string.
    r.has_alt_name = load_string(ctx, refs.alt_name, r.alt_name);
    r.has_path = load_string(ctx, refs.path, r.path);
}

AreaTable::Stored AreaTable::read_stored(CoreContext& ctx, std::size_t index) {
    Record rec{};
    if (use_xms_ && area_xms_ != -1) {
        const auto at = platform::XmsStore::at(area_xms_, std::uint32_t(index * fmt::kSize));
        ctx.area_lines.note(ctx.xms.memory_of(at), fmt::kSize);
        if (ctx.xms.move(fmt::kSize, at, platform::XmsStore::memory(rec.data())) != 0)
            end_run(ctx, "Error reading from XMS memory");
    } else {
        area_file_->seek(std::int64_t(index) * fmt::kSize, SEEK_SET);
        area_file_->read(rec.data(), rec.size());
    }
    Stored s;
    s.tag = ftn::get_u32(rec, fmt::kTag);
    s.alt_name = ftn::get_u32(rec, fmt::kAltName);
    s.path = ftn::get_u32(rec, fmt::kPath);
    s.board = ftn::get_u16(rec, fmt::kBoard);
    s.count = ftn::get_u16(rec, fmt::kCount);
    s.msg_counter = ftn::get_u32(rec, fmt::kMsgCounter);
    s.area_flags = ftn::get_u8(rec, fmt::kAreaFlags);
    s.area_type = ftn::get_u8(rec, fmt::kAreaType);
    s.links = ftn::get_u32(rec, fmt::kLinks);
    return s;
}

// The index must be below count_, and the callers must have left the current record first: its
// counts would otherwise be lost when current_ is overwritten. Without an area buffer the stored
// record itself is returned, so a caller's changes land in the table directly.
AreaRecord* AreaTable::load(CoreContext& ctx, std::size_t index) {
    current_index_ = index;
    if (!area_buffer_) {
        AreaRecord& r = records_[index];
        if (tag_buffer_) load_strings(ctx, refs_[index], r);
        return &r;
    }
    if (use_xms_ && !area_xms_loaded_) copy_area_file_to_xms(ctx);
    if (per_record_.size() < count_ + 1) per_record_.resize(count_ + 1);
    const Stored s = read_stored(ctx, index);
    AreaRecord& r = current_;
    r.position = index;
    r.board = s.board;
    // Every read raises the counts from the slots, so a record read only to be passed
    // over (a binary-search probe) never writes smaller counts back.
    r.count = std::max(s.count, per_record_[index].count);
    r.msg_counter = std::max(s.msg_counter, per_record_[index].msg_counter);
    r.area_flags = s.area_flags;
    r.area_type = s.area_type;
    // Turns the stored number back into an index; 0, or a number past the lists kept, means no
    // links.
    r.links = s.links && s.links <= link_lists_.size() ? &link_lists_[s.links - 1] : nullptr;
    if (r.links) {
        ctx.area_lines.note(r.links);
        ctx.area_lines.note(r.links->data());
    }
    ctx.area_lines.note(&per_record_[index]);
    load_strings(ctx, {s.tag, s.alt_name, s.path}, r);
    return &r;
}

void AreaTable::leave_current() {
    // Makes a second call harmless, so each entry point may call this without checking.
    if (current_index_ == kNone) return;
    if (area_buffer_) {
        // The run counts go to the slots and not to the file, whose own counts stay at the 0 that
        // add_area wrote.
        per_record_[current_index_].count = current_.count;
        per_record_[current_index_].msg_counter = current_.msg_counter;
    } else if (tag_buffer_) {
        AreaRecord& r = records_[current_index_];
        r.tag.clear();
        r.alt_name.clear();
        r.path.clear();
    }
    current_index_ = kNone;
}

AreaRecord* AreaTable::first_area(CoreContext& ctx) {
    leave_current();
    if (count_ == 0) return nullptr;
    return load(ctx, 0);
}

AreaRecord* AreaTable::next_area(CoreContext& ctx) {
    if (current_index_ == kNone) return nullptr;
    // Taken before leave_current resets the index. After the last record the iteration stands
    // nowhere, so further calls give nullptr until a first or find call starts it again.
    const std::size_t next = current_index_ + 1;
    leave_current();
    if (next >= count_) return nullptr;
    return load(ctx, next);
}

// Leaves current_ and current_index_ alone, so the index can be built without disturbing the
// iteration. With a tag buffer the text comes through refs_, because the record's own tag is empty
// unless it is current.
void AreaTable::tag_of(CoreContext& ctx, std::size_t index, std::string& out) {
    if (area_buffer_) {
        if (use_xms_ && !area_xms_loaded_) copy_area_file_to_xms(ctx);
        load_string(ctx, read_stored(ctx, index).tag, out);
    } else if (tag_buffer_) {
        load_string(ctx, refs_[index].tag, out);
    } else {
        out = records_[index].tag;
    }
}

// Resumes at indexed_, so each record is numbered once however often this is called. New records
// go on the end of their tag's chain, which keeps the chain in file order: for the tags NET, FIDO,
// net the chain of NET is record 0, then record 2.
void AreaTable::index_records(CoreContext& ctx) {
    if (per_record_.size() < count_ + 1) per_record_.resize(count_ + 1);
    for (std::string name; indexed_ < count_; ++indexed_) {
        const auto at = static_cast<std::uint32_t>(indexed_);
        tag_of(ctx, at, name);
        const std::uint32_t n = numbers_.of(name);
        per_record_[at].number = n;
        per_record_[at].next = kNoRecord;
        if (first_of_number_.size() <= n) {
            first_of_number_.resize(n + 1, kNoRecord);
            last_of_number_.resize(n + 1, kNoRecord);
        }
        if (first_of_number_[n] == kNoRecord)
            first_of_number_[n] = at;
        else
            per_record_[last_of_number_[n]].next = at;
        last_of_number_[n] = at;
    }
}

std::uint32_t AreaTable::first_record_tagged(std::string_view tag) {
    const std::uint32_t n = numbers_.of(tag);
    // The tag may have a number that no record uses, since other tables number tags too; such a
    // number can lie past the end of the vector.
    return n < first_of_number_.size() ? first_of_number_[n] : kNoRecord;
}

AreaRecord* AreaTable::first_area_tagged(CoreContext& ctx, std::string_view tag) {
    // This may clear the current record's strings before tag is read, so tag must not be a view of
    // that record's text. The same holds for next_area_tagged.
    leave_current();
    index_records(ctx);
    const std::uint32_t first = first_record_tagged(tag);
    return first == kNoRecord ? nullptr : load(ctx, first);
}

AreaRecord* AreaTable::next_area_tagged(CoreContext& ctx, std::string_view tag) {
    if (current_index_ == kNone) return nullptr;
    const std::size_t from = current_index_;
    leave_current();
    index_records(ctx);
    std::uint32_t next = kNoRecord;
    if (numbers_.of(tag) == per_record_[from].number) {
        next = per_record_[from].next;
    } else {  // the iteration stands at a record of another tag
        // Walks the other tag's chain to the first record after the current one: from record 5,
        // the chain 1, 4, 9 gives 9.
        next = first_record_tagged(tag);
        while (next != kNoRecord && next <= from) next = per_record_[next].next;
    }
    return next == kNoRecord ? nullptr : load(ctx, next);
}

AreaRecord* AreaTable::find_area_fast(CoreContext& ctx, std::string_view tag) {
    const std::size_t n = count_;
    // A result holds only for the number of records it was searched over, so any record added
    // since discards them all.
    if (found_for_ != n) {
        fast_found_.clear();
        found_for_ = n;
    }
    const std::uint32_t number = numbers_.of(tag);
    if (fast_found_.size() <= number) fast_found_.resize(number + 1, kUnsearched);
    // The reference stays valid to the end because fast_found_ is not resized again in this call.
    std::size_t& found = fast_found_[number];
    if (found == kUnsearched) {
        // The probes compare the tags' numbers (equal for tags equal but for case) and
        // order the tags in capitals that the index keeps as the records' own would: no
        // record is read until the search ends.
        index_records(ctx);
        // Set before the search, so a tag that is not found is remembered too and is not searched
        // again. Where several records share the tag, the result is the one a probe meets first,
        // not necessarily the first in the file.
        found = kNone;
        std::size_t low = 0, high = n, mid = n / 2, previous = n;
        // The search ends when the middle stops moving. With five records the probes start at 2; a
        // tag after all of them moves on to 3 and 4, and then 4 + (5 - 4) / 2 is 4 again. With no
        // records, mid and previous are both 0 and nothing is probed.
        while (mid != previous) {
            previous = mid;
            const std::uint32_t probe_number = per_record_[mid].number;
            if (probe_number == number) {
                found = mid;
                break;
            }
            if (tag_order(tag, numbers_.tag(probe_number))) {
                low = mid;
                mid = mid + (high - mid) / 2;
            } else {
                high = mid;
                mid = low + (mid - low) / 2;
            }
        }
    }
    if (found != kNone) ctx.area_lines.note(&found);
    // Done even when nothing was found, so next_area returns nullptr after a failed search instead
    // of going on from the old record.
    leave_current();
    return found == kNone ? nullptr : load(ctx, found);
}

}  // namespace qir
