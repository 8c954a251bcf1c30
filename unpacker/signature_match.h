#pragma once
// Telling an archive's compressor by the signature bytes of a table record.
#include "platform/shared_file.h"
#include "unpacker/archiver_format.h"

namespace unpacker {

// True when the archive holds the record's signature at the record's place (an offset of
// 0 or more from the start, a negative one back from the end). A file too short to hold
// the signature there, or a record whose signature length is not usable, never matches.
bool signature_matches(const ArchiverRecord& record, platform::SharedFile& archive);

}  // namespace unpacker
