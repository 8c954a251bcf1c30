#pragma once
// The driver for areas of type 4: JAM message bases. The area's path is the base's name
// without its extension. An import appends the message's header and subfields to
// "<path>.jhr", its text to "<path>.jdt" and an index entry to "<path>.jdx", marked Sent so
// that the export does not send it out again (except in news and QWK areas whose
// not-scanned flag is set); the export hands on every message that has neither Sent nor
// Deleted, wherever it stands in the base.
//
// The base that the imports go to stays open from one message to the next while they go
// to the same area, and is closed when they go elsewhere, before an export, and by end_run.
// The header block's counters reach the disk with every message, so a run stopped between
// two messages leaves a base that agrees with its index.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tosser/areas/base_driver.h"
#include "tosser/bases/jam_format.h"
#include "tosser/core/shared_access.h"

namespace qir {

class JamDriver : public BaseDriver {
public:
    void import_message(RunContext& ctx) override;
    void export_area(RunContext& ctx, AreaRecord& area, const ExportMessage& export_message) override;
    void close(RunContext& ctx) override;

private:
    void open_area(RunContext& ctx, const AreaRecord& area);
    void make_lastread(RunContext& ctx, const std::string& name);
    [[noreturn]] void cannot_write(RunContext& ctx, const std::string& name);

    // The path of the open area, as configured; none while nothing is open. Compared
    // whole, so two areas whose paths share a checksum are still two.
    std::optional<std::string> open_path_;
    std::string header_name_, text_name_, index_name_;
    File headers_, texts_, index_;
    // Where the next header, text and index entry go.
    std::int64_t header_end_ = 0, text_end_ = 0, index_end_ = 0;
    std::array<std::uint8_t, jam::kBlockSize> block_{};
};

}  // namespace qir
