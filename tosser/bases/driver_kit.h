#pragma once
// What every message base driver shares: which imports stay unsent, the copy between a
// base's header fields and the message in hand, the status-screen number, and the export
// loop around the per-message export. A driver adds only what its own files need.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ftn_address.h"
#include "tosser/areas/base_driver.h"
#include "tosser/core/helper_thread.h"
#include "tosser/core/shared_access.h"

namespace qir {

struct CurrentMessage;

// Is a message imported into `area` to stay unsent, so that the next export sends it on
// to the FTN links? Only in news areas with internotscanned and QWK areas with
// qwknotscanned; every other import is marked sent (or scanned) by its base.
bool keeps_imported_unsent(const RunContext& ctx, const AreaRecord& area);

// The fields that a base's message header and the message in hand both hold.
struct HeaderFields {
    std::string from;
    std::string to;
    std::string subject;
    std::string date_text;
    ftn::FtnAddress orig;
    ftn::FtnAddress dest;
    std::uint16_t attributes = 0;
    std::uint16_t cost = 0;  // stored by an import; an export leaves the message's own
};

// The fields of the message in hand as an import stores them: the names as the packed
// header kept them (35 characters), the subject whole.
HeaderFields header_fields_of(const CurrentMessage& m);

// Fills the message in hand from a stored header as an export hands it on: the names
// whole in from_name / to_name and cut to 35 characters in the header, the kind flags
// cleared.
void take_header_fields(CurrentMessage& m, const HeaderFields& f);

// How many bases of `files_per_base` files a driver may keep open between messages: a
// share of the process's file handles that leaves the rest to the packets, dupe files and
// inbound mail; at least one.
std::size_t open_base_budget(RunContext& ctx, std::size_t files_per_base);

// Before a base is closed to make room: the journal's group that waits for its record may
// have changed it, and another program could write to it once it is let go.
void settle_before_closing(RunContext& ctx);

// The bases a driver's imports keep open between messages, found by their path compared
// whole (two areas whose paths share a checksum are still two), at most open_base_budget
// of them: when another is wanted the one longest unused is closed. `Base` is
// default-constructible; `close` lets go of one base's files.
template <typename Base>
class OpenBases {
public:
    using Close = std::function<void(Base&)>;
    // `changed` tells a base that the journal's open group has changed: it is never the one
    // closed to make room (another program could write to it before the group is done, and
    // an undo would cut that away), even if the budget is passed for a while.
    using Changed = std::function<bool(RunContext&, const Base&)>;
    explicit OpenBases(std::size_t files_per_base, Changed changed = nullptr)
        : files_per_base_(files_per_base), changed_(std::move(changed)) {}

    // The open base of `path`, or nullptr; marks it used.
    Base* find(const std::string& path) {
        if (!(last_ && last_->first == path)) {
            const auto it = open_.find(path);
            if (it == open_.end()) return nullptr;
            last_ = &*it;
        }
        last_->second.last_use = ++uses_;
        return &last_->second.base;
    }
    // A new entry for `path`, after closing the longest unused base if the budget is
    // spent. The caller opens it, and forgets it again when that fails.
    Base& add(RunContext& ctx, const std::string& path, const Close& close) {
        if (open_.size() >= open_base_budget(ctx, files_per_base_)) {
            settle_before_closing(ctx);
            auto oldest = open_.end();
            for (auto it = open_.begin(); it != open_.end(); ++it)
                if ((oldest == open_.end() || it->second.last_use < oldest->second.last_use) &&
                    !(changed_ && changed_(ctx, it->second.base)))
                    oldest = it;
            if (oldest != open_.end()) {
                close(oldest->second.base);
                forget(oldest->first);
            }
        }
        last_ = &*open_.try_emplace(path).first;
        last_->second.last_use = ++uses_;
        return last_->second.base;
    }
    // The open base of `path`, opened with `open` when it is not: a base that fails to
    // open (the run ends, or `open` throws) is closed again and forgotten, unless the
    // ending run has closed every base already.
    Base& get(RunContext& ctx, const std::string& path, const std::function<void(Base&)>& open,
              const Close& close) {
        if (Base* b = find(path)) return *b;
        Base& b = add(ctx, path, close);
        try {
            open(b);
        } catch (...) {
            if (contains(path)) {
                close(b);
                forget(path);
            }
            throw;
        }
        return b;
    }
    void forget(const std::string& path) {
        if (last_ && last_->first == path) last_ = nullptr;
        open_.erase(path);
    }
    void close_all(const Close& close) {
        for (auto& [path, entry] : open_) close(entry.base);
        open_.clear();
        last_ = nullptr;
    }
    bool contains(const std::string& path) const { return open_.count(path) != 0; }
    void for_each(const std::function<void(Base&)>& f) {
        for (auto& [path, entry] : open_) f(entry.base);
    }

private:
    struct Entry {
        Base base;
        std::uint64_t last_use = 0;
    };
    std::size_t files_per_base_;
    Changed changed_;
    std::unordered_map<std::string, Entry> open_;
    std::pair<const std::string, Entry>* last_ = nullptr;
    std::uint64_t uses_ = 0;
};

// The bytes that many bases hold, written when the journal commits: a hundred bases' writes
// taking their turns in one thread are most of a Squish or JAM toss, so where the file system
// allows, helper threads make them side by side, each lane's writes (one base's) in order by
// one helper. The held bytes must stay as they are until run returns.
class HeldWriteBatch {
public:
    void add(std::size_t lane, File& f, const std::string& name, std::int64_t offset, const void* data,
             std::size_t n);
    bool empty() const { return writes_.empty(); }
    // Makes every write added and forgets them; the name of the file of the first one that
    // failed (in the order added), or nullptr.
    const std::string* run(RunContext& ctx);

private:
    struct Write {
        std::size_t lane;
        platform::SharedFile* file;
        const std::string* name;
        std::int64_t offset;
        const void* data;
        std::size_t size;
    };
    std::vector<Write> writes_;
    std::vector<std::unique_ptr<HelperThread>> helpers_;  // started with the first large batch
};

// Shows a stored or exported message's number in the status screen's message-number
// field, with the letter of the area's type ("%4uS").
void show_base_number(RunContext& ctx, const AreaRecord& area, std::uint32_t number);

// What a driver's export walks: the messages of one area that are not yet sent, in the
// order they leave.
class ExportCursor {
public:
    virtual ~ExportCursor() = default;
    // The count that ends the "Scanning" line ("%4u\n\r").
    virtual std::uint32_t shown_count(RunContext& ctx) = 0;
    // Fills the message in hand with the next unsent message and gives its number;
    // false after the last. Damage is logged here and the message passed by.
    virtual bool next(RunContext& ctx, std::uint32_t& number) = 0;
    // Marks the message that next() gave as sent in its base, telling the journal first
    // what it overwrites (will_overwrite), and ends the run when the mark cannot be
    // written, so that the next run neither loses nor doubles the message.
    virtual void mark_sent(RunContext& ctx) = 0;
};

// The export loop: ends the "Scanning" line with the cursor's count, then for every
// message it gives shows the number, logs "Exporting %s msg #%u" for an area with the
// log flag (the name the area-type table gives), calls export_message and marks the
// message sent (unless export_message set keep_unsent), the two as one change of the
// run's journal.
void export_messages(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message,
                     ExportCursor& cursor);

}  // namespace qir
