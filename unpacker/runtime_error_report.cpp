/*
 * Maps failed opens and errno values to DOS error numbers and prints the report a program ends
 * with. The number is handed back unchanged, so a caller can report and return in one statement.
 */
#include "unpacker/runtime_error_report.h"

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/paths.h"

namespace unpacker {

int report_runtime_error(const Console& console, int number, std::string_view why) {
    std::fprintf(failure_stream(console), "Runtime error %d\n", number);
    // Flushed before the explanation is written, so the two lines keep their order when both
    // streams end in one place.
    std::fflush(failure_stream(console));
    if (!why.empty()) std::fprintf(console.err, "%.*s\n", int(why.size()), why.data());
    return number;
}

int dos_error_of_open(platform::OpenError error, const std::string& path) {
    namespace de = platform::dos_error;
    switch (error) {
        case platform::OpenError::not_found: {
            // A bare file name has no directory part and lies in the current directory, so only
            // the file can be missing.
            std::string dir = platform::dir_name(path);
            return dir.empty() || platform::directory_exists(dir) ? de::kFileNotFound : de::kPathNotFound;
        }
        case platform::OpenError::too_many_open: return de::kTooManyOpenFiles;
        case platform::OpenError::none:
        case platform::OpenError::access_denied:
        case platform::OpenError::exists:
        case platform::OpenError::other: break;
    }
    return de::kAccessDenied;
}

int dos_error_now() { return platform::dos_error_from_errno(errno); }

}  // namespace unpacker
