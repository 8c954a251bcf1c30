#pragma once
// The driver for areas of type 3: a directory of stored-message files, one message per
// "<number>.msg". Imports are marked Sent so that the next export does not send them out
// again, except in news and QWK areas whose not-scanned flag is set.
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file_system.h"
#include "tosser/areas/base_driver.h"
#include "tosser/bases/new_file_writer.h"
#include "tosser/core/helper_thread.h"
#include "tosser/core/shared_access.h"

namespace qir {

// The largest number among the "*.MSG" names of the directory on `fs` (the part before
// the first '.', read as a decimal number; a name that does not begin with digits counts
// as 0); 0 when there are none.
std::uint32_t highest_message_number(platform::FileSystem& fs, const std::string& dir);
// The same over a listing already made.
std::uint32_t highest_message_number(const std::vector<platform::DirEntry>& entries);

class MsgBaseDriver : public BaseDriver {
public:
    // Stores the current message as the next numbered file of current_area's directory.
    // Inside a journalled message the file is made by a helper thread (or at the commit,
    // where the file system allows no second thread); the journal's record of the group
    // waits for it (work in flight). While the group before still waits for its files, the
    // file waits in memory with its record until that group is settled.
    void import_message(RunContext& ctx) override;
    // Hands every file without Sent to export_message and marks it Sent (msg_export.h).
    void export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) override;
    // Waits for the files the helper still has in hand.
    void close(RunContext& ctx) override;
    // Where the file system allows, a helper reads the areas' directories in the order of
    // their area lines while the run reads the first packets: with thousands of areas,
    // reading each at its first message would cost the run as much as storing it.
    void before_toss(RunContext& ctx) override;

private:
    // An area's directory as it stands on disk (its name found case-blind), made when
    // missing, with what its message files were named when the run first stored into it.
    struct AreaDirectory {
        std::string dir;
        std::uint32_t highest = 0;   // the highest message number then
        bool capitals = false;       // some name was written in capitals (a DOS program's)
        std::uint32_t given = 0;     // the highest number this run has given a file
    };
    using DirectoryEntry = std::pair<const std::string, AreaDirectory>;
    // Looked up once a run for each path.
    DirectoryEntry& directory_entry(RunContext& ctx, const std::string& path);
    AreaDirectory& area_directory(RunContext& ctx, const std::string& path) {
        return directory_entry(ctx, path).second;
    }
    // The same for an area, found by its place in the area table once it has been met.
    AreaDirectory& area_directory(RunContext& ctx, const AreaRecord& area);
    // What the names of a directory's message files tell.
    static void take_names(AreaDirectory& d, const std::vector<std::string>& names);
    // Moves `counter` on to the next number that no name in capitals has taken, where the
    // directory had such names; the number as text.
    std::string next_number(RunContext& ctx, const AreaDirectory& where, std::uint32_t& counter);
    // The next number of the area at `path` that no file has, tried in turn from above
    // `counter` (moved on to it) and made at once; "Can't create" ends the run when the
    // directory refuses.
    File make_next_file(RunContext& ctx, const std::string& path, std::uint32_t& counter,
                        std::string& name);
    void write_now(RunContext& ctx, File f, const std::string& name, const std::string& bytes);
    // What the helper made is on the disk; a file another program took meanwhile, or whose
    // directory went away, is made again under the next free number. False when the run
    // is ending and some were left so.
    bool finish_writes(RunContext& ctx);
    // Hands over the files that waited for the group before to be settled.
    void hand_held(RunContext& ctx);

    std::unique_ptr<NewFileWriter> writer_;
    std::vector<NewFileWriter::NewFile> held_;

    // The directories a helper read ahead (before_toss), each taken out at its first use;
    // only those found under the name configured. Stale by the time they are used, as a
    // directory read at the first message is by the second: a number another program took
    // since is found taken when the file is made.
    struct ReadAhead {
        std::mutex mutex;
        std::unordered_map<std::string, AreaDirectory> found;
        std::atomic<bool> stop{false};
        // Each reads every n-th directory, so that together they go down the area lines
        // as fast as n; last, so that they are done before the rest goes.
        std::vector<std::unique_ptr<HelperThread>> helpers;
    };
    std::unique_ptr<ReadAhead> ahead_;

    // By configured path, compared whole, so two areas whose paths share a checksum are
    // still two.
    std::unordered_map<std::string, AreaDirectory> directories_;
    // The entry of each area met, by its position: with thousands of areas a lookup by
    // path would cost each message a walk through memory the cache no longer holds. A
    // hint, taken only where its path is the area's.
    std::vector<DirectoryEntry*> by_position_;
};

}  // namespace qir
