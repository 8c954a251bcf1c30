#pragma once
// The driver for areas of type 3: a directory of stored-message files, one message per
// "<number>.msg". Imports are marked Sent so that the next export does not send them out
// again, except in news and QWK areas whose not-scanned flag is set.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file_system.h"
#include "tosser/areas/base_driver.h"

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
    void import_message(RunContext& ctx) override;
    // Hands every file without Sent to export_message and marks it Sent (msg_export.h).
    void export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) override;

private:
    // An area's directory as it stands on disk (its name found case-blind), made when
    // missing, with what its message files were named when the run first stored into it.
    struct AreaDirectory {
        std::string dir;
        std::uint32_t highest = 0;   // the highest message number then
        bool capitals = false;       // some name was written in capitals (a DOS program's)
    };
    // Looked up once a run for each path.
    AreaDirectory& area_directory(RunContext& ctx, const std::string& path);

    // By configured path, compared whole, so two areas whose paths share a checksum are
    // still two.
    std::unordered_map<std::string, AreaDirectory> directories_;
};

}  // namespace qir
