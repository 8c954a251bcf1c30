// TAVISHEN.BIN as the table reader gets it; the same bytes as a received archive, whose
// signature every record of the table is matched against; and as a received archive name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared_file.h"
#include "unpacker/archiver_table.h"
#include "unpacker/extract_command.h"
#include "unpacker/mail_archive_name.h"
#include "unpacker/signature_match.h"

namespace {
const std::string& archive_path() {
    static const std::string path = [] {
        char name[] = "/tmp/archiver-table-fuzz-XXXXXX";
        int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unpacker::ArchiverTable table = unpacker::parse_archiver_table(ftn::Bytes(data, size));
    std::string name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);

    std::unique_ptr<platform::SharedFile> archive;
    if (!table.records.empty()) {
        if (auto out = platform::share_open(archive_path(), "wb")) {
            out->write(data, size);
            out->close();
        }
        archive = platform::share_open(archive_path(), "rb");
    }
    for (const unpacker::ArchiverRecord& r : table.records) {
        if (archive) (void)unpacker::signature_matches(r, *archive);
        auto built = unpacker::build_extract_command(r.extract_command, r.first_command, "/in/" + name, "/pkt/");
        if (built.problem == unpacker::CommandProblem::none) (void)unpacker::command_with_masks(built.command);
        // What tavconf would write of a record reads back the same.
        unpacker::ArchiverRecordBytes bytes = unpacker::serialize_archiver_record(r);
        unpacker::ArchiverRecord back = unpacker::parse_archiver_record(bytes);
        if (back.first_command != r.first_command || back.extract_command != r.extract_command ||
            back.signature != r.signature || back.signature_length != r.signature_length ||
            back.signature_offset != r.signature_offset || back.name != r.name)
            __builtin_trap();
    }
    if (unpacker::is_mail_archive_name(name)) (void)unpacker::failed_archive_name(name);
    return 0;
}
