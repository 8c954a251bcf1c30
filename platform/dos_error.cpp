/*
 * Translates an errno value passed in by the caller into a DOS number; it never reads errno
 * itself.
 */
#include "platform/dos_error.h"

#include <cerrno>

namespace platform {

int dos_error_from_errno(int err) {
    switch (err) {
        case ENOENT: return dos_error::kFileNotFound;
        case ENOTDIR: return dos_error::kPathNotFound;
        case EMFILE: case ENFILE: return dos_error::kTooManyOpenFiles;
        // EWOULDBLOCK is what a non-blocking flock gives for a file locked elsewhere, so a busy
        // file reports 5.
        case EACCES: case EPERM: case EROFS: case EWOULDBLOCK: case EEXIST: case EISDIR:
            return dos_error::kAccessDenied;
        case EBADF: return dos_error::kInvalidHandle;
        case ENOMEM: return dos_error::kNotEnoughMemory;
        case ENOSPC: return dos_error::kDiskFull;
        default: return dos_error::kAccessDenied;
    }
}

}  // namespace platform
