/*
 * Tests one table record against an open archive by turning its offset into a position from the
 * start, checking that the signature fits there, and comparing the bytes read.
 */
#include "unpacker/signature_match.h"

#include <algorithm>
#include <cstdio>

namespace unpacker {

bool signature_matches(const ArchiverRecord& record, platform::SharedFile& archive) {
    if (!record.signature_usable()) return false;
    std::int64_t size = archive.size();
    if (size < 0) return false;
    // In a file of 1000 bytes an offset of -4 gives 996.
    std::int64_t at = record.signature_offset >= 0 ? record.signature_offset : size + record.signature_offset;
    std::size_t length = record.signature_length;
    if (at < 0 || at + std::int64_t(length) > size) return false;
    std::array<std::uint8_t, archiver_format::kSignatureCapacity> got{};
    if (!archive.seek(at, SEEK_SET) || archive.read(got.data(), length) != length) return false;
    return std::equal(got.begin(), got.begin() + length, record.signature.begin());
}

}  // namespace unpacker
