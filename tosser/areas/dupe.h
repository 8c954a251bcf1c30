#pragma once
// Duplicate detection: one dupe file per `dupe` line, a list of 9-byte keys of the
// messages seen in that area, newest last.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/le_fields.h"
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

// The one dupe file that is open, with what it holds kept in memory. The file is held
// exclusively while open, so the copy in memory stays what the file holds.
class OpenDupeFile {
public:
    // Takes the opened file and reads its entries. A trailing piece shorter than an entry
    // is left out and overwritten by the next entry written; returns false in that case.
    bool load(File file, std::string tag);
    bool is_open() const { return file_ != nullptr; }
    const std::string& tag() const { return tag_; }
    const std::vector<DupeKey>& entries() const { return entries_; }

    bool contains(const DupeKey& k) const;
    // Adds the key. With trim_now, a file already holding max_entries or more keeps only
    // its newest max_entries before the new key goes after them (so it holds max + 1).
    // The key is appended to the file (which the journal can undo); what the trim drops
    // leaves the file when it is closed. Returns false when the file could not be written.
    bool add(CoreContext& ctx, const DupeKey& k, bool trim_now, std::uint32_t max_entries);
    // Closes the file, rewriting it first with only the entries kept when a trim dropped
    // some, unless the message in hand has added to it (its undo needs the file as it
    // grew). The rewrite replaces the file in one rename, so a run stopped in the middle
    // leaves the old file whole.
    void close(CoreContext& ctx);

private:
    File file_;
    std::string tag_;
    std::vector<DupeKey> entries_;
    std::size_t in_file_ = 0;  // whole entries the file holds, trimmed ones among them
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
