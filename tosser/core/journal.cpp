#include "tosser/core/journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/crc32.h"
#include "tosser/core/core_context.h"
#include "tosser/core/text_format.h"

namespace qir {

namespace {

// A journal that has grown past this while no inbound file is in hand is emptied.
constexpr std::int64_t kTrimSize = 1 << 20;

constexpr char kHex[] = "0123456789abcdef";

std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unhex(std::string_view text, std::string& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(char(hi * 16 + lo));
    }
    return true;
}

// A record line: its text, a blank, the CRC-32 of the text in eight hex digits, LF.
std::string line_of(std::string_view body) {
    std::string line(body);
    line += ' ';
    line += hex_number((unsigned long)ftn::crc32(body), 8);
    line += '\n';
    return line;
}

// Splits off the next blank-separated field.
bool field(std::string_view& rest, std::string_view& out) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    out = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    return true;
}

template <typename N>
bool number(std::string_view text, N& out, int base = 10) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out, base);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

// A path as a record holds it: not empty, no control characters.
bool plausible_path(std::string_view p) {
    if (p.empty()) return false;
    for (unsigned char c : p)
        if (c < 0x20) return false;
    return true;
}

}  // namespace

std::optional<JournalState> parse_journal(std::string_view text) {
    JournalState state;
    bool open_message = false;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        // A last line without its LF was being written when the run stopped: the change it
        // names was not made yet.
        if (lf == std::string_view::npos) break;
        const std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        if (line.size() < 10 || line[line.size() - 9] != ' ') return std::nullopt;
        const std::string_view body = line.substr(0, line.size() - 9);
        std::uint32_t crc = 0;
        if (!number(line.substr(line.size() - 8), crc, 16) || crc != ftn::crc32(body))
            return std::nullopt;

        const char tag = body[0];
        std::string_view rest = body.size() > 2 ? body.substr(2) : std::string_view();
        if (body.size() > 1 && body[1] != ' ') return std::nullopt;
        switch (tag) {
            case 'B':
                // A message begun while another was unfinished: its changes would be lost.
                if (open_message) return std::nullopt;
                open_message = true;
                state.unfinished.clear();
                break;
            case 'C':
            case 'N': {
                if (!open_message || !plausible_path(rest)) return std::nullopt;
                if (tag == 'C') {
                    state.unfinished.push_back({JournalChange::created, std::string(rest), 0, {}});
                    break;
                }
                auto& u = state.unfinished;
                for (std::size_t i = u.size(); i > 0; --i) {
                    if (u[i - 1].kind == JournalChange::created && u[i - 1].path == rest) {
                        u.erase(u.begin() + std::ptrdiff_t(i - 1));
                        break;
                    }
                }
                break;
            }
            case 'A': {
                std::string_view size;
                std::int64_t n = 0;
                if (!open_message || !field(rest, size) || !number(size, n) || n < 0 ||
                    !plausible_path(rest))
                    return std::nullopt;
                state.unfinished.push_back({JournalChange::appended, std::string(rest), n, {}});
                break;
            }
            case 'W': {
                std::string_view at, bytes;
                std::int64_t offset = 0;
                JournalChange c{JournalChange::overwritten, {}, 0, {}};
                if (!open_message || !field(rest, at) || !number(at, offset) || offset < 0 ||
                    !field(rest, bytes) || !unhex(bytes, c.bytes) || !plausible_path(rest))
                    return std::nullopt;
                c.path = std::string(rest);
                c.offset = offset;
                state.unfinished.push_back(std::move(c));
                break;
            }
            case 'E': {
                std::uint32_t next = 0;
                if (!open_message || !number(rest, next)) return std::nullopt;
                open_message = false;
                state.unfinished.clear();
                if (state.inbound && !state.inbound->finished) state.inbound->next_offset = next;
                break;
            }
            case 'U':
                if (!open_message) return std::nullopt;
                open_message = false;
                state.unfinished.clear();
                break;
            case 'F': {
                std::string_view size, crc_text;
                InboundProgress p;
                if (open_message || !field(rest, size) || !number(size, p.file.size) ||
                    !field(rest, crc_text) || !number(crc_text, p.file.crc, 16) ||
                    !plausible_path(rest))
                    return std::nullopt;
                p.file.path = std::string(rest);
                state.inbound = p;
                break;
            }
            case 'X':
                if (open_message || !state.inbound) return std::nullopt;
                state.inbound->finished = true;
                break;
            default:
                return std::nullopt;
        }
    }
    return state;
}

void Journal::open(File file) {
    file_ = std::move(file);
    pending_.clear();
    path_ = file_ ? file_->path() : std::string();
    // Its own writes are what every other file's changes wait for.
    if (file_) file_->set_before_change(nullptr);
    if (file_) file_->seek(0, SEEK_END);
    size_ = file_ ? file_->size() : 0;
}

std::string Journal::read_all() {
    std::string text;
    if (!file_) return text;
    file_->seek(0, SEEK_SET);
    char buf[8192];
    for (std::size_t n; (n = file_->read(buf, sizeof buf)) > 0;) text.append(buf, n);
    file_->seek(0, SEEK_END);
    return text;
}

void Journal::write_record(CoreContext& ctx, std::string record, bool now) {
    if (!file_) return;
    std::string lines;
    if (in_message_ && !begun_) {
        lines = line_of("B");
        begun_ = true;
    }
    lines += line_of(record);
    // After a group that waits for its files, the records wait behind its own.
    if (settling_ && !settling_now_) {
        settling_->records += lines;
        return;
    }
    pending_ += lines;
    size_ += std::int64_t(lines.size());
    if (now && !flush_pending()) end_run(ctx, format_text("Can't write %s", path_.c_str()));
}

bool Journal::flush_pending() {
    if (settling_now_) {
        // The run ends inside settle: the changes it would make on the way out may be of
        // the messages whose records wait.
        if (settle_ctx_->ending) stuck_ = true;
    } else if (settling_) {
        // A change of a file: the group before and what came after it go first.
        settle(*settle_ctx_);
    }
    if (stuck_) return false;
    if (pending_.empty() || !file_) return true;
    // The records must reach the disk before the changes they name do. Those that could
    // not be written wait on (a piece that did get there is cut away again), so that no
    // change goes to a file, on the way out either, before its record.
    const std::int64_t before = size_ - std::int64_t(pending_.size());
    if (file_->write(pending_) == pending_.size() && file_->flush()) {
        pending_.clear();
        return true;
    }
    file_->truncate(before);
    file_->seek(before, SEEK_SET);
    return false;
}

void Journal::begin() {
    if (in_message_) return;  // the open group goes on
    in_message_ = file_ != nullptr;
    begun_ = false;
    grouped_ = 0;
    touched_.clear();
    overwritten_.clear();
}

void Journal::will_create(CoreContext& ctx, const std::string& path) {
    // try_emplace makes no entry for a file the group has already touched (most calls).
    if (!in_message_ || !touched_.try_emplace(path, -1).second) return;
    write_record(ctx, "C " + path, false);
}

void Journal::not_created(CoreContext& ctx, const std::string& path) {
    if (!in_message_ || !touched_.erase(path)) return;
    write_record(ctx, "N " + path, false);
}

void Journal::will_append(CoreContext& ctx, const std::string& path, std::int64_t size_before) {
    if (!in_message_ || !touched_.try_emplace(path, size_before).second) return;
    write_record(ctx, "A " + std::to_string(size_before) + " " + path, false);
}

void Journal::will_overwrite(CoreContext& ctx, const std::string& path, std::int64_t offset,
                             std::string_view bytes_before) {
    if (!in_message_) return;
    const auto t = touched_.find(path);
    if (t != touched_.end() && (t->second < 0 || offset >= t->second)) return;
    std::vector<std::pair<std::int64_t, std::size_t>>& before = overwritten_[path];
    for (const auto& [at, length] : before)
        if (at == offset && length >= bytes_before.size()) return;
    before.emplace_back(offset, bytes_before.size());
    write_record(ctx, format_text("W %lld ", (long long)offset) + hex(bytes_before) + " " + path, false);
}

void Journal::commit(CoreContext& ctx, std::uint32_t next_offset) {
    if (!in_message_) return;
    settle(ctx);
    // A message recorded as done must be whole on the files: what a writer holds goes
    // there first, whoever ends the message.
    ctx.held_writes.write_all();
    end_message(ctx, next_offset);
}

void Journal::end_message(CoreContext& ctx, std::uint32_t next_offset) {
    // A message that changed nothing needs no record: read again, it changes nothing again.
    if (begun_) write_record(ctx, format_text("E %lu", (unsigned long)next_offset), true);
    in_message_ = false;
    begun_ = false;
    grouped_ = 0;
    touched_.clear();
    overwritten_.clear();
}

void Journal::swap_group(Group& g) {
    std::swap(in_message_, g.in_message);
    std::swap(begun_, g.begun);
    touched_.swap(g.touched);
    overwritten_.swap(g.overwritten);
}

void Journal::done_in_group(CoreContext& ctx, std::uint32_t next_offset) {
    if (!in_message_) return;
    group_offset_ = next_offset;
    if (++grouped_ >= group_limit_) end_group(ctx);
}

void Journal::end_group(CoreContext& ctx) {
    if (!in_message_ || grouped_ == 0) return;
    // Two groups waiting at once would be more than the records can tell apart.
    settle(ctx);
    const bool may_wait = begun_ && file_ && !ctx.ending;
    if (!may_wait) ctx.held_writes.write_all();
    if (!may_wait || !ctx.held_writes.write_all_at_hand()) {
        end_message(ctx, group_offset_);
        return;
    }
    settling_.emplace();
    settle_ctx_ = &ctx;
    settling_->next_offset = group_offset_;
    swap_group(settling_->group);
    grouped_ = 0;
}

void Journal::settle(CoreContext& ctx) {
    if (!settling_ || settling_now_) return;
    settling_now_ = true;
    struct Settled {
        bool& now;
        ~Settled() { now = false; }
    } settled{settling_now_};
    try {
        bool whole = false;
        {
            // The waiting group in hand again while its files are finished: one made anew
            // under another number is recorded as its own. The open group's comes back
            // however this ends.
            struct InHand {
                Journal& j;
                Group& waiting;
                std::size_t grouped;
                ~InHand() {
                    j.grouped_ = grouped;
                    j.swap_group(waiting);
                }
            } in_hand{*this, settling_->group, grouped_};
            swap_group(in_hand.waiting);
            whole = ctx.held_writes.finish_in_flight() && !stuck_;
            if (whole) end_message(ctx, settling_->next_offset);
        }
        Settling s = std::move(*settling_);
        settling_.reset();
        if (!whole) {
            stuck_ = true;
            return;
        }
        // What came after it, in the order it came.
        std::size_t at = 0;
        for (auto& [before, step] : s.steps) {
            pending_.append(s.records, at, before - at);
            size_ += std::int64_t(before - at);
            at = before;
            step();
        }
        pending_.append(s.records, at, std::string::npos);
        size_ += std::int64_t(s.records.size() - at);
        ctx.held_writes.release();
    } catch (...) {
        // The run ends: what waited stays off the disk, and the group, if its record is
        // not there, is undone by the next run.
        stuck_ = true;
        settling_.reset();
        throw;
    }
}

void Journal::then(CoreContext& ctx, std::function<void()> step) {
    if (!settling_) {
        step();
        return;
    }
    settling_->steps.emplace_back(settling_->records.size(), [this, &ctx, step = std::move(step)] {
        if (!flush_pending()) end_run(ctx, format_text("Can't write %s", path_.c_str()));
        step();
    });
}

void Journal::limit_group(std::size_t messages) {
    group_limit_ = std::clamp<std::size_t>(messages, 1, std::min(group_limit_, kGroupMost));
}

void Journal::reading(CoreContext& ctx, const InboundIdentity& file) {
    if (!file_) return;
    // The file a stopped run was reading: a start record alone would say that none of its
    // messages is finished, and a run stopped again before its next message would read
    // them all once more.
    end_group(ctx);
    const bool going_on = recovered_ && recovered_->file == file && !recovered_->finished &&
                          recovered_->next_offset != 0;
    write_record(ctx, format_text("F %lld %08lx ", (long long)file.size, (unsigned long)file.crc) +
                          file.path, !going_on);
    if (going_on) {
        write_record(ctx, "B", false);
        write_record(ctx, format_text("E %lu", (unsigned long)recovered_->next_offset), true);
    }
    reading_ = true;
}

void Journal::finished_reading(CoreContext& ctx) {
    end_group(ctx);
    if (!file_ || !reading_) return;
    write_record(ctx, "X", true);
}

void Journal::undone(CoreContext& ctx) {
    settle(ctx);
    in_message_ = false;
    write_record(ctx, "U", true);
}

void Journal::clear(CoreContext& ctx) {
    end_group(ctx);
    if (recovered_) return;
    discard(ctx);
}

void Journal::discard(CoreContext& ctx) {
    if (!file_) return;
    reading_ = false;
    if (!settling_) {
        empty_file(ctx);
        return;
    }
    // What came before it, up to here, is emptied with it then.
    settling_->steps.emplace_back(settling_->records.size(), [this, &ctx] { empty_file(ctx); });
}

void Journal::empty_file(CoreContext& ctx) {
    size_ = 0;
    pending_.clear();
    if (!file_->truncate(0) || !file_->seek(0, SEEK_SET))
        end_run(ctx, format_text("Can't write %s", path_.c_str()));
}

void Journal::trim(CoreContext& ctx) {
    // Asked after every exported message: the size is counted, not asked of the disk.
    if (file_ && !reading_ && !in_message_ && size_ > kTrimSize) clear(ctx);
}

void Journal::finish(CoreContext& ctx) {
    settle(ctx);
    clear(ctx);
    if (!file_ || size_ != 0) return;
    // Removed while still held, so that no other run takes it over in between.
    ctx.fs.delete_file(path_);
    close();
}

void Journal::close() {
    // Records still waiting name changes that never reached a file.
    pending_.clear();
    settling_.reset();
    settling_now_ = stuck_ = false;
    file_.reset();
    in_message_ = begun_ = reading_ = false;
    grouped_ = 0;
    touched_.clear();
    overwritten_.clear();
}

InboundIdentity inbound_identity(platform::SharedFile& f, const std::string& path) {
    InboundIdentity id;
    id.path = path;
    id.size = f.size();
    char buf[4096];
    f.seek(0, SEEK_SET);
    const std::size_t n = f.read(buf, sizeof buf);
    id.crc = ftn::crc32(buf, n);
    f.seek(0, SEEK_SET);
    return id;
}

bool undo_changes(CoreContext& ctx, const std::vector<JournalChange>& changes,
                  const std::function<bool(const std::string&)>& allowed) {
    for (const JournalChange& c : changes)
        if (!allowed(c.path)) return false;
    for (std::size_t i = changes.size(); i > 0; --i) {
        const JournalChange& c = changes[i - 1];
        if (!ctx.fs.file_exists(c.path)) continue;
        if (c.kind == JournalChange::created) {
            ctx.fs.delete_file(c.path);
            continue;
        }
        File f = share_open(ctx, c.path, "r+b");
        if (!f) continue;
        if (c.kind == JournalChange::appended) {
            if (f->size() > c.offset) f->truncate(c.offset);
        } else if (f->seek(c.offset, SEEK_SET)) {
            f->write(c.bytes);
        }
        f->close();
    }
    return true;
}

}  // namespace qir
