/*
 * Converts one archiver record between its fixed byte layout and ArchiverRecord. Both directions
 * use the same offsets and capacities, so a field added or moved must be changed in both functions
 * alike.
 */
#include "unpacker/archiver_format.h"

namespace unpacker {

using namespace archiver_format;

ArchiverRecord parse_archiver_record(ftn::Bytes b) {
    ArchiverRecord r;
    r.first_command = ftn::get_pascal(b, kFirstCommand, kFirstCommandCapacity);
    r.extract_command = ftn::get_pascal(b, kExtractCommand, kExtractCommandCapacity);
    // All ten bytes are copied whatever the stored length says; signature_usable judges that
    // length later.
    for (std::size_t i = 0; i < kSignatureCapacity; ++i) r.signature[i] = ftn::get_u8(b, kSignature + i);
    r.signature_length = ftn::get_u8(b, kSignatureLength);
    // Stored as unsigned but meant as signed: 0xFFFFFFFE becomes -2, counted from the end.
    r.signature_offset = static_cast<std::int32_t>(ftn::get_u32(b, kSignatureOffset));
    r.name = ftn::get_pascal(b, kName, kNameCapacity);
    return r;
}

ArchiverRecordBytes serialize_archiver_record(const ArchiverRecord& r) {
    ArchiverRecordBytes out{};
    ftn::MutableBytes b(out);
    ftn::put_pascal(b, kFirstCommand, kFirstCommandCapacity, r.first_command);
    ftn::put_pascal(b, kExtractCommand, kExtractCommandCapacity, r.extract_command);
    for (std::size_t i = 0; i < kSignatureCapacity; ++i) ftn::put_u8(b, kSignature + i, r.signature[i]);
    ftn::put_u8(b, kSignatureLength, r.signature_length);
    ftn::put_u32(b, kSignatureOffset, static_cast<std::uint32_t>(r.signature_offset));
    ftn::put_pascal(b, kName, kNameCapacity, r.name);
    return out;
}

}  // namespace unpacker
