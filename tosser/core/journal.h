#pragma once
// The run's journal: before the files of one message are touched, what the message will
// change is recorded (the files it creates, the sizes of the files it appends to, the
// bytes it overwrites), and when the message is done that is recorded too, with how far
// the inbound file in hand has been read. A run that is killed, or ends on a failed
// write, leaves its last message unfinished; the next run undoes that message from the
// journal and reads the inbound file on from after the last finished one, so every
// message is stored and sent exactly once.
//
// The journal file is held exclusively for the whole run, so it is also what keeps two
// runs on one tree from working at the same time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tosser/core/shared_access.h"

namespace qir {

struct CoreContext;

// An inbound file as the journal knows it: its name, and its size and the CRC-32 of its
// first bytes, so that another file that later arrives under the same name is not taken
// for it.
struct InboundIdentity {
    std::string path;
    std::int64_t size = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const InboundIdentity&, const InboundIdentity&) = default;
};

// How much of an inbound file was read, as the journal last recorded it.
struct InboundProgress {
    InboundIdentity file;
    std::uint32_t next_offset = 0;  // where the first unfinished message begins; 0: none yet
    bool finished = false;          // every message read; the file only waits to be deleted
};

// One change of an unfinished message, as the journal holds it.
struct JournalChange {
    enum Kind : char { created = 'C', appended = 'A', overwritten = 'W' } kind = created;
    std::string path;
    std::int64_t offset = 0;  // appended: the size before; overwritten: where
    std::string bytes;        // overwritten: what stood there
};

// What a journal file holds, once read.
struct JournalState {
    std::vector<JournalChange> unfinished;  // the changes to undo, in the order made
    std::optional<InboundProgress> inbound;
};

// Reads the text of a journal. Every line carries a checksum; a last line cut short (a
// run killed while writing it) is no record. Returns nothing when any other line is
// damaged, so that such a journal is never trusted.
std::optional<JournalState> parse_journal(std::string_view text);

class Journal {
public:
    // Holds the opened journal file for the run, its end the place of the next record.
    void open(File file);
    bool is_open() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // The whole text of the journal as it stands.
    std::string read_all();

    // One message's changes, from begin to commit. Outside a message the record calls do
    // nothing (what runs there is not undone). Messages read one after another from an
    // inbound file may share one change (see done_in_group): a begin while such a group
    // is open joins it.
    void begin();
    bool in_message() const { return in_message_; }
    // Each of these is written before the change it names reaches the file; a path is
    // recorded once per message for creating and appending.
    void will_create(CoreContext& ctx, const std::string& path);
    // The file that will_create named turned out to be another program's: not ours to undo.
    void not_created(CoreContext& ctx, const std::string& path);
    void will_append(CoreContext& ctx, const std::string& path, std::int64_t size_before);
    // Written before bytes of a file are replaced; nothing for bytes that this message
    // itself made.
    void will_overwrite(CoreContext& ctx, const std::string& path, std::int64_t offset,
                        std::string_view bytes_before);
    // Has the message in hand recorded this file as made or appended to?
    bool touched(const std::string& path) const { return in_message_ && touched_.count(path); }
    // The message is done: a group whose record waits is settled, what the run's writers
    // hold goes onto the files, then the record; with an inbound file in hand, the next
    // one begins at `next_offset`. A group that the message joined is done with it.
    void commit(CoreContext& ctx, std::uint32_t next_offset = 0);
    // A message of an inbound file is done, but its record may wait for those that follow
    // it in the file (at most the group limit of them), so that their changes go to the
    // disk and into the journal together: a run stopped inside the group undoes the whole
    // group and reads it again from its first message. Whoever reads the file ends the
    // group (end_group) before anything is done that the journal cannot undo.
    void done_in_group(CoreContext& ctx, std::uint32_t next_offset);
    // Ends the open group, if there is one. Where helpers are still making its files
    // (HeldWrites::add_in_flight), its record waits for them while the run reads on: the
    // records that come meanwhile stay in memory after it, and the first change of a file
    // (flush_pending), the next group's end, or settle() waits for the helpers and writes
    // them all, in order. So the journal on the disk is always what it would be had every
    // group ended at once, only later.
    void end_group(CoreContext& ctx);
    // Is a group's record waiting for its files?
    bool settling() const { return settling_.has_value(); }
    // Waits for the files of the group whose record waits, then writes the record and what
    // came after it. A run must settle before it lets go of a file the group changed, and
    // before any change that does not go through the journal's files.
    void settle(CoreContext& ctx);
    // Runs `step` once everything recorded so far is on the disk: at once, or when the
    // waiting group is settled. For what changes the files outside the journal's records
    // (an inbound file deleted once read).
    void then(CoreContext& ctx, std::function<void()> step);
    // Files kept open between messages, a budget of them, the longest unused closed to
    // make room: the group must stay small enough that the file closed is never one it
    // has changed (another program could write to it before the group is done, and an
    // undo would then cut that away). Each such budget lowers the limit to itself.
    void limit_group(std::size_t messages);

    // The inbound file that the next messages come from, and its end.
    void reading(CoreContext& ctx, const InboundIdentity& file);
    void finished_reading(CoreContext& ctx);
    // The unfinished message has been undone.
    void undone(CoreContext& ctx);
    // Empties the journal: nothing is unfinished and no inbound file is in hand. How far
    // the stopped run read its inbound file is kept until that file is settled.
    void clear(CoreContext& ctx);
    // Empties it when it has grown large and no inbound file is in hand.
    void trim(CoreContext& ctx);
    // Empties it whatever it holds (a journal set aside).
    void discard(CoreContext& ctx);
    // The end of a run that finished every message: an empty journal is removed, so
    // that nothing of it stays beside the inbound mail.
    void finish(CoreContext& ctx);
    // Lets go of the file (end_run does this on every way out, after every other file).
    void close();

    // How far the run that stopped had read its inbound file, as recovery found it.
    const std::optional<InboundProgress>& recovered() const { return recovered_; }
    void set_recovered(std::optional<InboundProgress> p) { recovered_ = std::move(p); }

    // Writes the records that wait for the next change to reach a file; false when the
    // journal cannot be written. The run's files call it before their bytes go to the disk
    // and before an open that may make or cut one (share_open); a change made otherwise
    // (a rename, a delete) inside a message must call it first.
    bool flush_pending();

private:
    // A record of a change waits with the others of its message until a file is about to
    // change; the other records (`now`) are written at once, with what waits before them.
    void write_record(CoreContext& ctx, std::string record, bool now);
    // The message or group in hand.
    struct Group {
        bool in_message = false;
        bool begun = false;
        std::unordered_map<std::string, std::int64_t> touched;
        std::unordered_map<std::string, std::vector<std::pair<std::int64_t, std::size_t>>> overwritten;
    };
    void swap_group(Group& g);
    void end_message(CoreContext& ctx, std::uint32_t next_offset);
    void empty_file(CoreContext& ctx);
    // A group whose record waits for its files, and what came after it.
    struct Settling {
        std::uint32_t next_offset = 0;
        Group group;
        std::string records;
        std::vector<std::pair<std::size_t, std::function<void()>>> steps;  // after records[0, first)
    };

    File file_;
    std::string path_;
    bool in_message_ = false;
    bool begun_ = false;     // the begin record is written (with the first change)
    std::size_t grouped_ = 0;       // messages done in the open group
    std::size_t group_limit_ = kGroupMost;
    std::uint32_t group_offset_ = 0;  // where the message after the group begins
    bool reading_ = false;   // an inbound file is in hand
    std::int64_t size_ = 0;  // bytes the file holds, the waiting records counted
    std::string pending_;    // records not yet written
    // The files this message made (-1) or appended to (their size before).
    std::unordered_map<std::string, std::int64_t> touched_;
    // Bytes already recorded as overwritten (offset, length), by file: the first record
    // holds what an undo must put back.
    std::unordered_map<std::string, std::vector<std::pair<std::int64_t, std::size_t>>> overwritten_;
    static constexpr std::size_t kGroupMost = 256;
    std::optional<InboundProgress> recovered_;
    std::optional<Settling> settling_;
    bool settling_now_ = false;  // inside settle()
    CoreContext* settle_ctx_ = nullptr;  // the run's, while a group waits
    // The waiting group could not be settled (a run ending meanwhile): nothing more may be
    // written, since the records after it would follow a group with no end.
    bool stuck_ = false;
};

// The identity of an open inbound file (its size and the CRC-32 of its first 4 KB); the
// file is left at its start.
InboundIdentity inbound_identity(platform::SharedFile& f, const std::string& path);

// Undoes the changes of an unfinished message, last first: created files deleted, files
// appended to cut back to their size, overwritten bytes put back. `allowed` tells the
// paths the run may change; a journal naming any other is not applied at all. Returns
// false (nothing changed) in that case.
bool undo_changes(CoreContext& ctx, const std::vector<JournalChange>& changes,
                  const std::function<bool(const std::string&)>& allowed);

}  // namespace qir
