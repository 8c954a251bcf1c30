#pragma once
// TAVISHEN.BIN: a sequence of 543-byte records, one per archiver, with no header. Strings
// are length-prefixed; bytes after a string within its field carry no meaning. tavconf
// writes the file, tavishen reads it.
#include <array>
#include <cstdint>
#include <string>

#include "common/le_fields.h"

namespace unpacker {

namespace archiver_format {
constexpr std::size_t kRecordSize = 543;
constexpr std::size_t kFirstCommand = 0, kFirstCommandCapacity = 255;
constexpr std::size_t kExtractCommand = 256, kExtractCommandCapacity = 255;
constexpr std::size_t kSignature = 512, kSignatureCapacity = 10;
constexpr std::size_t kSignatureLength = 522;
constexpr std::size_t kSignatureOffset = 523;  // signed 32-bit; negative counts from the end
constexpr std::size_t kName = 527, kNameCapacity = 15;
static_assert(kExtractCommand == kFirstCommand + 1 + kFirstCommandCapacity);
static_assert(kSignature == kExtractCommand + 1 + kExtractCommandCapacity);
static_assert(kSignatureLength == kSignature + kSignatureCapacity);
static_assert(kName == kSignatureOffset + 4);
static_assert(kName + 1 + kNameCapacity == kRecordSize);
}  // namespace archiver_format

struct ArchiverRecord {
    std::string first_command;    // never used by the unpacker
    std::string extract_command;  // holds %A (archive path) and %F (packet directory)
    std::array<std::uint8_t, archiver_format::kSignatureCapacity> signature{};
    std::uint8_t signature_length = 0;  // as stored; only 1 to 10 is usable
    std::int32_t signature_offset = 0;
    std::string name;

    bool signature_usable() const {
        return signature_length >= 1 && signature_length <= archiver_format::kSignatureCapacity;
    }
};

using ArchiverRecordBytes = std::array<std::uint8_t, archiver_format::kRecordSize>;

// Reads one record from a buffer of any length: bytes past its end read as zero, and a
// length byte larger than its field is cut to the field.
ArchiverRecord parse_archiver_record(ftn::Bytes b);
// Strings longer than their field are cut; unused bytes are zero.
ArchiverRecordBytes serialize_archiver_record(const ArchiverRecord& r);

}  // namespace unpacker
