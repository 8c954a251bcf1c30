/*
 * Cuts a file image into fixed-size records, has each one parsed by parse_archiver_record, and
 * gathers damage as sentences beside the records instead of failing. An empty image gives an empty
 * table without problems.
 */
#include "unpacker/archiver_table.h"

namespace unpacker {

ArchiverTable parse_archiver_table(ftn::Bytes file) {
    using archiver_format::kRecordSize;
    ArchiverTable table;
    // Rounded down: 1100 bytes hold 2 records of 543, and the remaining 14 bytes are reported
    // below.
    std::size_t whole = file.size() / kRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
        ArchiverRecord r = parse_archiver_record(file.subspan(i * kRecordSize, kRecordSize));
        if (!r.signature_usable()) {
            table.problems.push_back("record " + std::to_string(i + 1) + " has signature length " +
                                     std::to_string(r.signature_length) +
                                     " (must be 1 to 10) and is never used");
        }
        table.records.push_back(std::move(r));
    }
    if (std::size_t rest = file.size() % kRecordSize) {
        table.problems.push_back("the last " + std::to_string(rest) +
                                 " bytes are not a whole record and are ignored");
    }
    return table;
}

}  // namespace unpacker
