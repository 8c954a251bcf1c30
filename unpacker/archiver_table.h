#pragma once
// The archiver table as tavishen reads it from TAVISHEN.BIN.
#include <string>
#include <vector>

#include "common/le_fields.h"
#include "unpacker/archiver_format.h"

namespace unpacker {

struct ArchiverTable {
    std::vector<ArchiverRecord> records;  // in file order; record n is records[n - 1]
    // Damage found while reading, one sentence each, for the operator.
    std::vector<std::string> problems;
};

// The records of a whole TAVISHEN.BIN image. A trailing piece shorter than a record is
// left out, and a record whose signature length is not 1 to 10 is kept (so the numbering
// holds) but can never match; both are told in `problems`.
ArchiverTable parse_archiver_table(ftn::Bytes file);

}  // namespace unpacker
