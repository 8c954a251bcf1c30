// TAVISHEN.BIN as the table reader gets it, and the same bytes as a received archive name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "unpacker/archiver_table.h"
#include "unpacker/extract_command.h"
#include "unpacker/mail_archive_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unpacker::ArchiverTable table = unpacker::parse_archiver_table(ftn::Bytes(data, size));
    std::string name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    for (const unpacker::ArchiverRecord& r : table.records) {
        auto built = unpacker::build_extract_command(r.extract_command, r.first_command, "/in/" + name, "/pkt/");
        if (built.problem == unpacker::CommandProblem::none) (void)unpacker::command_with_masks(built.command);
        (void)unpacker::serialize_archiver_record(r);
    }
    if (unpacker::is_mail_archive_name(name)) (void)unpacker::failed_archive_name(name);
    return 0;
}
