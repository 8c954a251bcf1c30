#pragma once
// Duplicate detection: one dupe file per `dupe` line, a list of 9-byte keys of the
// messages seen in that area, newest last.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/le_fields.h"
#include "platform/file_system.h"
#include "tosser/areas/dupe_index.h"
#include "tosser/core/helper_thread.h"
#include "tosser/core/side_write.h"
#include "tosser/core/shared_access.h"

namespace qir {

struct CoreContext;
struct RunContext;
struct CurrentMessage;
struct DupeArea;

// One entry of a dupe file, no header: kind, then two little-endian 32-bit values.
namespace dupe_entry {
constexpr std::size_t kSize = 9;
constexpr std::size_t kKind = 0;
constexpr std::size_t kFirst = 1;
constexpr std::size_t kSecond = 5;
static_assert(kSecond + 4 == kSize);
constexpr std::uint8_t kFromMessage = 0;  // CRC-32 of the 190-byte header, CRC-32 of the text
constexpr std::uint8_t kFromMsgid = 1;    // CRC-32 of the MSGID origin, its serial number
}  // namespace dupe_entry

struct DupeKey {
    std::uint8_t kind = dupe_entry::kFromMessage;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const DupeKey&, const DupeKey&) = default;
};

using DupeEntryBytes = std::array<std::uint8_t, dupe_entry::kSize>;
DupeEntryBytes serialize_dupe_entry(const DupeKey& k);
DupeKey parse_dupe_entry(ftn::Bytes b);

// The key of the message in hand: from its "\x01MSGID:" kludge when the text has one,
// else from the CRC-32 of its MessageHeader as it stands and of its text.
DupeKey dupe_key(const CurrentMessage& m);

// One open dupe file. Its keys stay in the file: what is kept in memory is an index of
// them (dupe_index.h) and where the keys that count begin. Keys are only ever appended
// while it is open; the keys a trim drops stay in the file, in front of those that count,
// until the file is rewritten. The file is held exclusively while open, so what it holds
// stays what this run wrote. It is read and written in whole runs of keys past the file's
// buffers, so that thousands can stay open at the cost of little more than their handles.
class OpenDupeFile {
public:
    // Takes the opened file and indexes its entries. A trailing piece shorter than an entry
    // is left out and overwritten by the next entry written; returns false in that case, and
    // when the keys could not be read (unreadable()).
    bool load(File file);
    bool is_open() const { return file_ != nullptr; }
    // Does the file still end in the piece that load() left out?
    bool ends_in_partial_entry() const { return partial_; }
    // Did load() fail to read keys it had found (false from load too)?
    bool unreadable() const { return unreadable_; }
    // The keys that count, oldest first.
    std::size_t size() const { return std::size_t(end_ - first_); }
    // The bytes its index takes.
    std::size_t index_bytes() const { return index_.bytes(); }

    // Is the key among those that count? A key the index points at is read back from the
    // file to be sure; a file that fails that read ends the run with "Can't read ...".
    bool contains(CoreContext& ctx, const DupeKey& k);
    // Adds the key. With trim_now, a file already holding max_entries or more keeps only
    // its newest max_entries before the new key goes after them (so it holds max + 1).
    // The key is appended to the file (which the journal can undo); what the trim drops
    // leaves the file when it is rewritten: on close, or before an append once the dropped
    // keys outnumber those kept. Inside a journalled message the key may wait, with the
    // keys of the messages after it, until write_held (the journal's commit). Returns
    // false when the file could not be written.
    bool add(CoreContext& ctx, const DupeKey& k, bool trim_now, std::uint32_t max_entries);
    // Do keys wait to be written?
    bool holds_keys() const { return !waiting_.empty(); }
    // Writes the keys that wait; false when they could not be written. At the commit
    // (`commit`) those handed to a helper are left to it.
    bool write_held(bool commit = false);
    // Hands the keys that wait and were not handed yet to a helper (side_write.h); they
    // stay readable here until the commit. False when there are none.
    bool hand_over(SideWrite& out);

    // A file that is not there yet, inside a journalled message: made beside the run by
    // make() on a helper thread and taken over by take_made() at the commit, its keys
    // waiting in memory till then (an empty file needs no reading).
    void start_unmade(const std::string& path);
    bool unmade() const { return unmade_; }
    // Makes the file, only if no file has its name (run on a helper thread).
    void make(platform::FileSystem& fs);
    // Has make() finished, whether or not it made the file? Asked while the helper works.
    bool make_finished() const { return make_finished_.load(std::memory_order_acquire); }
    // The file that make() made becomes this one, the journal told first that the message
    // in hand appends to it; false when make() could not make it.
    bool take_made(CoreContext& ctx);
    const std::string& path() const { return path_; }
    // Closes the file, rewriting it first with only the keys that count when a trim dropped
    // some, unless the message in hand has added to it (its undo needs the file as it
    // grew). The rewrite replaces the file in one rename, so a run stopped in the middle
    // leaves the old file whole. With `handles` its handle goes there to be closed.
    void close(CoreContext& ctx, std::vector<File>* handles = nullptr);

    std::uint64_t last_use = 0;

private:
    std::int64_t offset_of(std::uint64_t position) const {
        return std::int64_t((position - dropped_) * dupe_entry::kSize);
    }
    // n bytes from `offset`, those that wait to be written included.
    bool read_bytes(std::int64_t offset, std::uint8_t* out, std::size_t n);
    bool read_key(std::uint64_t position, DupeKey& k);
    bool read_oldest(DupeKey& k);
    bool rebuild_index();
    // The file rewritten with the keys that count, through a new file that replaces it.
    // With keep_open the new file is held on as the dupe file.
    bool rewrite(CoreContext& ctx, bool keep_open);

    File file_;
    std::string path_;  // as found when opened; what the journal knows it by
    DupeIndex index_;
    // Positions count the keys this run has seen in the file, its first entry at load
    // being 0. The file's first entry is at dropped_, the keys that count lie in
    // [first_, end_), and the next key goes to end_.
    std::uint64_t dropped_ = 0, first_ = 0, end_ = 0;
    bool partial_ = false;
    bool unreadable_ = false;
    std::uint64_t rewrite_again_at_ = 0;  // after a rewrite failed, the end_ to try again at
    // The entries from ahead_position_ on, read ahead for the trim that drops them.
    std::vector<std::uint8_t> ahead_;
    std::uint64_t ahead_position_ = 0;
    // Keys added and not yet written, the first of them at file offset waiting_at_.
    std::vector<std::uint8_t> waiting_;
    std::int64_t waiting_at_ = 0;
    std::size_t handed_ = 0;  // bytes of waiting_ a helper writes
    // What a helper was handed before the last commit: the journal's record of that group
    // may wait for its files while the next one reads, so these bytes are read from here
    // until the next commit, by which that group is settled.
    std::vector<std::uint8_t> in_flight_;
    std::int64_t in_flight_at_ = 0;
    bool unmade_ = false;
    // What make() did, for take_made() once the helper is done.
    std::unique_ptr<platform::SharedFile> made_;
    platform::OpenError make_error_ = platform::OpenError::none;
    std::atomic<bool> make_finished_{false};
};

// The dupe files open in the run: as many as a share of the file handles and a budget of
// memory for their indexes allow, one long unused closed first when another is needed
// (what a file holds at the end of the run does not hang on when it was closed).
class OpenDupeFiles {
public:
    // The dupe area of a tag (compared case-blind), or null.
    const DupeArea* find_area(RunContext& ctx, std::string_view tag);
    // The file of the area, opened (created when missing) unless it is open already, for
    // the message in hand. Ends the run with "Can't create dupe file!" when the file can
    // be neither opened nor created. Valid until the next call or close().
    OpenDupeFile& file_of(RunContext& ctx, const DupeArea& area);
    // OpenDupeFile::add on a file that file_of gave, kept count of here.
    bool add(CoreContext& ctx, OpenDupeFile& file, const DupeKey& k, bool trim_now,
             std::uint32_t max_entries);
    // The keys added since the last call, for a helper to write; the caller has put the
    // journal's records on the disk, and the journal's commit waits for the helper.
    std::vector<SideWrite> take_side_writes();
    // Takes over the files the helper has made so far (in the order it makes them), so that
    // the journal records them with the records of the message in hand and their keys go
    // to a helper with it (take_side_writes), not from the run's thread at the commit.
    void take_made(CoreContext& ctx);
    // Closes every one (see OpenDupeFile::close).
    void close(CoreContext& ctx);
    // Writes the keys that wait in every open file; ends the run when one cannot.
    void write_held(CoreContext& ctx);
    std::size_t open_count() const { return files_.size(); }

private:
    struct Slot {
        std::unique_ptr<OpenDupeFile> file;
        const std::string* key = nullptr;  // its key in files_
        std::list<Slot*>::iterator lru;    // its place in lru_
        std::uint64_t placed = 0;          // the file's last_use when it was put in front
        std::vector<std::size_t> areas;    // the dupe areas whose entry in by_area_ it is
    };
    // Opens (or makes) the dupe file of a new slot.
    std::unique_ptr<OpenDupeFile> open_file(RunContext& ctx, const DupeArea& area);
    // Makes room for one more file within the budgets.
    void close_unused(CoreContext& ctx);
    // Closes the file of the slot and forgets the slot.
    void forget(CoreContext& ctx, Slot& slot);

    // By file name, letter case folded and "." and ".." taken out: two areas that name one
    // file share it (the file is held, so a second open of it would fail).
    std::unordered_map<std::string, Slot> files_;
    // The files in the order they were put in front, the newest first; the one at the back
    // is closed first unless it has been used since it was put there (then it goes in front).
    std::list<Slot*> lru_;
    // The file of each dupe area (by its place in dupe_areas) once found, while it is open:
    // with thousands of areas the lookups by name, even the read of its slot, cost more
    // than the rest of a message's check.
    std::vector<OpenDupeFile*> by_area_;
    // The key in files_ of each dupe area's file (by its place in dupe_areas), made once.
    std::vector<std::string> keys_;
    const std::string& key_of(const std::vector<DupeArea>& areas, std::size_t at);
    // The name each dupe file has on the disk, found once a run: a name missing in its exact
    // case is looked for in a listing of its directory, taken once a run and kept up to date
    // with the files the run makes (dupe files are the tosser's own; no other program makes
    // them), so that a run making many new ones does not read the directory for each.
    // `missing` tells whether a listing showed no file of the name.
    std::string disk_name(CoreContext& ctx, const std::string& configured, bool& missing);
    struct Listing {
        std::unordered_set<std::string> exact;
        std::unordered_map<std::string, std::string> blind;  // by the name in capitals
    };
    std::unordered_map<std::string, Listing> listings_;
    // The listing used last and its directory: a hub's dupe files share one.
    Listing* last_listing_ = nullptr;
    std::string last_listed_;
    std::vector<OpenDupeFile*> holding_;  // the files whose keys wait, each once
    std::vector<OpenDupeFile*> fresh_;    // those with keys not handed to a helper yet
    std::deque<OpenDupeFile*> making_;    // the files not made yet, in the order of making
    OpenDupeFile* last_ = nullptr;        // the file of the previous message
    static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);
    std::size_t last_at_ = kNotListed;    // and its area's place in dupe_areas
    std::uint64_t uses_ = 0;
    std::size_t budget_ = 0;  // files that may be open; 0: not asked yet
    std::size_t index_bytes_ = 0;  // of the open files' indexes
    // The first dupe area of each tag by the tag's number (its place + 1; 0: none); built
    // for dupe_areas as it stood when indexed_ was its size.
    std::vector<std::size_t> first_of_number_;
    std::size_t indexed_ = 0;
    // Waits until every file handed to a maker is made.
    void wait_for_makers();
    std::size_t next_maker_ = 0;  // the one taking the next file when all have some waiting
    // Make the missing files (start_unmade), each in turn; last, so that they are done
    // before the files go. Several: a file takes one longer to make than the run takes
    // over a message, and a hub's first messages each bring a new area.
    std::vector<std::unique_ptr<HelperThread>> makers_;
};

// A function that copies the message in hand to bad mail (the dispatcher's
// write_bad_mail), given to check_dupe by its caller.
using BadMailCopy = void (*)(RunContext& ctx, std::string_view extension,
                             std::string_view reason);

// 1 when the message in hand was seen before in its dupe area (counted, and copied with
// `copy` as a "dkt" file unless no_dupemail), else 0 after its key was added. 0 at once
// for an area that has no dupe line. `copy` may be null (nothing is copied). Ends the run
// with "Can't create dupe file!" when the dupe file can be neither opened nor created.
int check_dupe(RunContext& ctx, BadMailCopy copy);

// The shutdown trim with fix_dupes_later: every dupe file cut to its newest
// max_entries, through a new file that replaces it.
void trim_dupe_files(RunContext& ctx);

}  // namespace qir
