/*
 * Turns a text of archiver blocks into the binary table. run_tavconf reads the whole text before
 * it creates the table, so a text that cannot be read leaves an existing table alone. After that,
 * read_block fills one record at a time, and each is written and flushed before the next block is
 * read. read_block and read_bounded return an empty optional to go on, or the exit code of an
 * error they have already reported.
 */
#include "unpacker/tavconf.h"

#include <optional>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/shared_file.h"
#include "unpacker/archiver_format.h"
#include "unpacker/formatted_text_reader.h"

namespace unpacker {
namespace {
namespace de = platform::dos_error;
using archiver_format::kSignatureCapacity;

// Holds the console and the reader by reference, so both must outlive it; reading through it moves
// the caller's own reader.
struct ConfiguratorRun {
    const Console& console;
    std::string text_name;
    FormattedTextReader& reader;
};

// Reads one number and checks its range; a set result is the exit code to end with.
std::optional<int> read_bounded(ConfiguratorRun& run, const char* what, std::int64_t low,
                                std::int64_t high, std::int64_t& value) {
    unsigned line = run.reader.line();
    auto where = [&] { return "tavconf: " + run.text_name + " line " + std::to_string(line) + ": "; };
    switch (run.reader.read_number(value)) {
        case NumberRead::ok: break;
        case NumberRead::end_of_text:
            return report_runtime_error(run.console, de::kInvalidNumericFormat,
                                        "tavconf: " + run.text_name + " ends where " + what + " should be");
        case NumberRead::not_a_number:
            return report_runtime_error(run.console, de::kInvalidNumericFormat,
                                        where() + "\"" + run.reader.last_word() + "\" is not a number (" + what + ")");
        case NumberRead::too_large:
            return report_runtime_error(run.console, de::kRangeError,
                                        where() + run.reader.last_word() + " is out of range (" + what + ")");
    }
    // Both limits are allowed values: with 0 to 255 for a signature byte, 255 passes and 256 ends
    // the run with a range error.
    if (value < low || value > high) {
        return report_runtime_error(run.console, de::kRangeError,
                                    where() + std::to_string(value) + " is out of range (" + what + ", " +
                                        std::to_string(low) + " to " + std::to_string(high) + ")");
    }
    return std::nullopt;
}

// One five-line block into `record`; a set result is the exit code to end with.
std::optional<int> read_block(ConfiguratorRun& run, ArchiverRecord& record) {
    FormattedTextReader& in = run.reader;
    record.name = in.read_line(archiver_format::kNameCapacity);
    if (!run.console.quiet) std::fprintf(run.console.out, "Archiver %s configed.\n", record.name.c_str());
    record.first_command = in.read_line(archiver_format::kFirstCommandCapacity);
    record.extract_command = in.read_line(archiver_format::kExtractCommandCapacity);

    std::int64_t value = 0;
    if (auto end = read_bounded(run, "the signature offset", INT32_MIN, INT32_MAX, value)) return end;
    // The limits passed to read_bounded make this narrowing lossless.
    record.signature_offset = std::int32_t(value);
    // Drops whatever follows the offset on its line; otherwise a second number there would be read
    // as the first signature byte.
    in.skip_line();

    // At least one value, so an empty line 5 takes its first value from the next line;
    // trailing blanks do not ask for another.
    std::size_t count = 0;
    do {
        if (auto end = read_bounded(run, "a signature byte", 0, 255, value)) return end;
        // For the line "80 75 3 4" seek_end_of_line is false before 75, 3 and 4 and true after the
        // 4, so count ends at 4. The capacity test stands first in the loop condition, so a full
        // array ends the loop whatever else the line holds.
        record.signature[count++] = std::uint8_t(value);
    } while (count < kSignatureCapacity && !in.seek_end_of_line());
    record.signature_length = std::uint8_t(count);
    // Skips any values beyond the capacity and puts the reader on the line where the next block's
    // name is expected.
    in.skip_line();
    return std::nullopt;
}
}  // namespace

int run_tavconf(std::vector<std::string> args, Console console) {
    switch (platform::console_request(args)) {
        case platform::ConsoleRequest::help: std::fputs(kTavconfUsageText, console.out); return 0;
        case platform::ConsoleRequest::version: std::fputs("tavconf 0.3\n", console.out); return 0;
        case platform::ConsoleRequest::none: break;
    }
    // Comes before args[0] is taken as the file name, since -v may stand in front of it.
    if (platform::take_verbose_flag(args)) console.quiet = false;
    std::string text_name = args.empty() ? kDefaultArchiverText : args[0];
    platform::OpenError error{};
    auto text_file = platform::share_open(text_name, "r", &error);
    if (!text_file)
        return report_runtime_error(console, dos_error_of_open(error, text_name), "tavconf: cannot open " + text_name);
    std::string text;
    char chunk[8192];
    while (std::size_t n = text_file->read(chunk, sizeof chunk)) text.append(chunk, n);
    if (text_file->error())
        return report_runtime_error(console, de::kAccessDenied, "tavconf: cannot read " + text_name);

    auto table = platform::share_open(kArchiverTableFile, "wb", &error);
    if (!table) {
        return report_runtime_error(console, dos_error_of_open(error, kArchiverTableFile),
                                    std::string("tavconf: cannot create ") + kArchiverTableFile);
    }
    FormattedTextReader reader(text);
    ConfiguratorRun run{console, text_name, reader};
    std::optional<int> end;
    // Blank lines after the last block make no record.
    while (!end && !reader.only_blank_left()) {
        ArchiverRecord record;
        end = read_block(run, record);
        // The block that failed is not written; the records before it are already in the table.
        if (end) break;
        ArchiverRecordBytes bytes = serialize_archiver_record(record);
        // Flushing each record makes a full disk show up at the record that no longer fits, not
        // only at the close.
        if (table->write(bytes.data(), bytes.size()) != bytes.size() || !table->flush()) {
            end = report_runtime_error(console, de::kDiskFull, std::string("tavconf: cannot write ") + kArchiverTableFile);
        }
    }
    // close stands first in the condition so that it is called in every case. Its failure counts
    // only when no earlier error has set the exit code, so one run reports one error.
    if (!table->close() && !end)
        end = report_runtime_error(console, de::kDiskFull, std::string("tavconf: cannot write ") + kArchiverTableFile);
    return end.value_or(0);
}

}  // namespace unpacker
