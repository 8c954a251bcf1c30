#pragma once
// Exclusive opens for the tosser: every file goes through share_open(), on the run's file
// system, which ends the run when no file handle is left, and each open file is tracked so
// that end_run() can close whatever is still open on any way out. Every retry loop is
// retry_open(), waiting with the run's clock.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/shared_file.h"

namespace qir {

struct CoreContext;
class OpenFiles;

// Returns the file to the registry it came from when its owner lets go of it.
struct FileCloser {
    OpenFiles* registry = nullptr;
    void operator()(platform::SharedFile* f) const;
};

// An open file of the tosser. Owned like a unique_ptr; end_run() may close it early
// (later reads and writes then fail quietly), the owner still destroys it.
using File = std::unique_ptr<platform::SharedFile, FileCloser>;

// The files that are open right now.
class OpenFiles {
public:
    OpenFiles() = default;
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;
    ~OpenFiles();

    File track(std::unique_ptr<platform::SharedFile> f);
    void forget(platform::SharedFile* f) { files_.erase(f); }
    // Closes every tracked file (the owners keep their objects, now closed).
    void close_all();
    std::size_t count() const { return files_.size(); }

private:
    std::unordered_set<platform::SharedFile*> files_;
};

// share_open of the run's file system, tracked; a failure for want of a file handle ends
// the run with "Too many open files!" (unless it is ending already). Any other failure
// returns nothing, with the reason in *err.
File share_open(CoreContext& ctx, const std::string& path, std::string_view mode,
                platform::OpenError* err = nullptr,
                platform::NameCase name_case = platform::NameCase::blind);
// A file opened on the run's file system by other means (a helper thread) taken into the
// run as share_open would give it: tracked, and asking the journal first before it changes.
File adopt_file(CoreContext& ctx, std::unique_ptr<platform::SharedFile> f);

// Closes the files; thousands (a hub's dupe files at the end of a run) are closed by
// helpers, many at once, each written out on this thread first.
void close_files(CoreContext& ctx, std::vector<File> files);

// How retry_open tries again. The count starts at 0 and goes up with each failure; the
// tries stop when it reaches the limit, so there are as many tries as the limit says (and
// always a first one). The run's retry counter shows the count.
struct RetryOptions {
    bool beep = false;               // sound the bell before each wait
    bool only_while_held = false;    // give up at once unless another program holds it
    // A directory of that name counts as a missing file: it opens on Linux, but holds
    // nothing to read.
    bool directory_is_missing = false;
    platform::NameCase name_case = platform::NameCase::blind;
    std::optional<unsigned> limit = std::nullopt;  // shareretries unless given
    bool own_count = false;  // count apart, leaving the run's retry counter as it is
    // Go on from the count that the last loop left in the run's retry counter, and count
    // retries instead of failures: one is made only while the count is below the limit.
    bool go_on_counting = false;
    // The wait between two tries, given the count; one quiet second unless given.
    std::function<void(unsigned count)> wait = nullptr;
};

// How many sets of `files_each` files the bases kept open between messages may hold: a
// quarter of the process's file handles past a reserve that every run needs; at least one,
// at most 256 (each open base keeps its buffers).
std::size_t open_file_share(CoreContext& ctx, std::size_t files_each);
// How many dupe files may stay open between messages: the other three quarters (one per
// area of a hub's thousands, each costing little but its handle).
std::size_t dupe_file_share(CoreContext& ctx);

// share_open, tried again as `options` say until it succeeds; a file that does not exist
// is never tried again. Returns nothing when every try failed, with the last reason in
// *err.
File retry_open(CoreContext& ctx, const std::string& path, std::string_view mode,
                const RetryOptions& options = {}, platform::OpenError* err = nullptr);

// Opens a file the tosser keeps up to date, for binary reading and writing at its start:
// "r+b", tried again while another program holds it (showing "Share retry #%u of %u on
// %s" on the top line), then "w+b" unless the file was held. Ends the run with
// "Can't create %s" when neither works. Never returns nothing. `name_case` as for
// share_open.
File open_or_create(CoreContext& ctx, const std::string& path,
                    platform::NameCase name_case = platform::NameCase::blind);

// Makes a new file of a numbered series (stored messages, bad mail, area-manager
// requests) for writing, in the one call that finds no file of its name, so a file that
// another program or run made meanwhile, held or not, is left as it is. Returns nothing in
// that case (*taken set, try the next number) or when the file cannot be made (*err;
// not_found for a missing directory). Inside a message the journal records the file as
// made by it. `name_case` as for share_open: exact for a name the caller has already
// looked for in every case that counts.
File open_new_numbered(CoreContext& ctx, const std::string& path, bool* taken,
                       platform::OpenError* err = nullptr,
                       platform::NameCase name_case = platform::NameCase::blind);

}  // namespace qir
