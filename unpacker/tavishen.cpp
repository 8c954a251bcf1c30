/*
 * Extracts the mail archives of one directory and moves their packets into another. run_tavishen
 * loads the archiver table once and then scans the archive directory repeatedly. For each mail
 * archive process_archive picks a record by signature, runs its extract command into the
 * extraction area, moves the packets and lets settle_archive delete or rename the archive.
 * UnpackerRun carries the state they share. An empty optional means go on, also for an archive
 * that was skipped; a set one is the exit code that stops the whole run.
 */
#include "unpacker/tavishen.h"

#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/dos_error.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "unpacker/archiver_table.h"
#include "unpacker/extract_command.h"
#include "unpacker/extraction_area.h"
#include "unpacker/mail_archive_name.h"
#include "unpacker/signature_match.h"

namespace unpacker {
namespace {
constexpr int kScans = 7;
constexpr const char* kTableName = "TAVISHEN.BIN";

// The console is held by reference and must outlive the run. compressor_of hands out pointers into
// table.records, so the table must not change once archives are being processed.
struct UnpackerRun {
    const Console& console;
    std::string config_directory;
    std::string archive_directory;
    std::string packet_directory;
    ArchiverTable table;
    // Where the archives are extracted before their packets move to the packet directory.
    std::unique_ptr<ExtractionArea> area;
    // Where each program of the table was found, looked up once a run: a lookup along
    // PATH reads whole directories for every place that lacks the program.
    std::map<std::string, std::string, std::less<>> programs;
};

const std::string& program_path_of(UnpackerRun& run, std::string_view program) {
    // An empty path is remembered as well, so a missing program is searched for only once. The
    // returned reference stays valid because std::map does not move its entries when others are
    // added.
    auto at = run.programs.find(program);
    if (at == run.programs.end())
        at = run.programs.emplace(std::string(program), platform::find_program(program)).first;
    return at->second;
}

// An empty directory is the root, as it was the root of the current drive.
std::string as_directory(std::string dir) {
    // The names of files are appended to these directories directly, so the separator has to be
    // there: "/in" becomes "/in/", and "" becomes "/".
    if (dir.empty() || dir.back() != platform::kSeparator) dir.push_back(platform::kSeparator);
    return dir;
}

// Reads the table; a set result is the exit code to end with.
std::optional<int> load_table(UnpackerRun& run) {
    std::string path = run.config_directory + kTableName;
    platform::OpenError error{};
    auto file = platform::share_open(path, "rb", &error);
    if (!file) {
        return report_runtime_error(run.console, dos_error_of_open(error, path),
                                    "tavishen: cannot open " + path);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[8192];
    while (std::size_t n = file->read(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + n);
    if (file->error()) {
        return report_runtime_error(run.console, platform::dos_error::kAccessDenied,
                                    "tavishen: cannot read " + path);
    }
    // Problems in the table are only printed; the run goes on with the records that were parsed.
    run.table = parse_archiver_table(bytes);
    for (const std::string& problem : run.table.problems)
        std::fprintf(run.console.err, "tavishen: %s: %s\n", file->path().c_str(), problem.c_str());
    return std::nullopt;
}

const ArchiverRecord* compressor_of(const UnpackerRun& run, platform::SharedFile& archive) {
    for (const ArchiverRecord& record : run.table.records) {
        // The first match wins, so the order of the table decides when the signatures of two
        // records both fit.
        if (signature_matches(record, archive)) return &record;
    }
    return nullptr;
}

// Deletes the archive after a clean extraction, or moves it out of the way of later scans.
std::optional<int> settle_archive(UnpackerRun& run, const std::string& name, bool extracted) {
    std::string path = run.archive_directory + name;
    if (extracted) {
        if (!platform::delete_file(path))
            return report_runtime_error(run.console, dos_error_now(), "tavishen: cannot delete " + path);
        return std::nullopt;
    }
    std::string renamed = failed_archive_name(name);
    // MORVALIS without an extension gives "", and MORVALIS.BAK gives its own name back. Neither
    // can be moved aside, but that does not stop the run.
    if (renamed.empty() || renamed == name) {
        std::fprintf(run.console.err, "tavishen: %s cannot be renamed out of the way; left as it is\n",
                     path.c_str());
        return std::nullopt;
    }
    std::string target = run.archive_directory + renamed;
    // A rename could replace an archive that failed earlier under the same name, so an existing
    // target ends the run instead.
    if (platform::file_exists(target) || platform::directory_exists(target)) {
        return report_runtime_error(run.console, platform::dos_error::kAccessDenied,
                                    "tavishen: cannot rename " + path + ": " + target + " exists");
    }
    if (!platform::rename_file(path, target))
        return report_runtime_error(run.console, dos_error_now(), "tavishen: cannot rename " + path);
    return std::nullopt;
}

std::optional<int> process_archive(UnpackerRun& run, const std::string& name) {
    // With no records nothing can match, so the archive is not even opened.
    if (run.table.records.empty()) return std::nullopt;
    std::string path = run.archive_directory + name;
    const ArchiverRecord* record = nullptr;
    {
        // The archive is open only inside this block, so it is closed before the archiver runs and
        // before settle_archive deletes or renames it.
        platform::OpenError error{};
        auto archive = platform::share_open(path, "rb", &error);
        if (!archive) {
            return report_runtime_error(run.console, dos_error_of_open(error, path),
                                        "tavishen: cannot open " + path);
        }
        record = compressor_of(run, *archive);
    }
    // An archive of an unknown compressor is passed over without a word and keeps its name.
    if (!record) return std::nullopt;

    std::string program(program_name(record->extract_command));
    const std::string& program_path = program_path_of(run, program);
    // A missing program says nothing about the archive, so it is not renamed as failed and can
    // still be extracted once the program is installed.
    if (program_path.empty()) {
        std::fprintf(run.console.err, "tavishen: %s: program \"%s\" not found along PATH; left as it is\n",
                     path.c_str(), program.c_str());
        return std::nullopt;
    }
    // Built before prepare, so a record that lacks a placeholder ends the run before the
    // extraction directory is touched.
    BuiltCommand built = build_extract_command(record->extract_command, program_path, path, run.area->path());
    switch (built.problem) {
        case CommandProblem::missing_archive:
            std::fputs("INCORRECTLY CONFIGED ARCHIVER - MISSING %a\n", failure_stream(run.console));
            return kMisconfiguredArchiver;
        case CommandProblem::missing_packet_directory:
            std::fputs("INCORRECTLY CONFIGED ARCHIVER - MISSING %f\n", failure_stream(run.console));
            return kMisconfiguredArchiver;
        case CommandProblem::none: break;
    }

    switch (run.area->prepare(run.console.err)) {
        case ExtractionArea::Ready::ready: break;
        case ExtractionArea::Ready::held_by_another:
            return report_runtime_error(run.console, platform::dos_error::kAccessDenied,
                                        "tavishen: another tavishen is extracting into " + run.packet_directory +
                                            "; the archives wait for it or the next run");
        case ExtractionArea::Ready::failed: {
            // errno still comes from prepare, so nothing may run in between that could change it.
            // ENOENT there means a missing directory, hence "path not found" and not "file not
            // found".
            int number = errno == ENOENT ? platform::dos_error::kPathNotFound : dos_error_now();
            return report_runtime_error(run.console, number, "tavishen: cannot make " + run.area->path());
        }
    }

    std::fflush(run.console.out);
    // The archiver's own chatter (unzip's "caution: filename not matched") is shown only
    // when it failed.
    std::string chatter;
    int status = platform::run_command_captured(command_with_masks(built.command), &chatter);
    int start_error = 0;
    int exit_code = status;
    // A negative status means the command could not be run, with the reason in errno. The pair
    // printed below is start error and exit code: an archiver that ends with 9 shows 0:9, while
    // one that could not be run shows its DOS error and 0.
    if (status < 0) {
        start_error = dos_error_now();
        exit_code = 0;
    }
    const bool failed = start_error != 0 || exit_code != 0;
    std::FILE* said = failed ? failure_stream(run.console) : run.console.out;
    if (failed) std::fwrite(chatter.data(), 1, chatter.size(), said);
    if (failed || !run.console.quiet)
        std::fprintf(said, "%s yeilds %d:%d\n", built.command.c_str(), start_error, exit_code);
    std::fflush(said);
    // Only a whole extraction moves anything: a failed archiver may have left a packet
    // cut short, and the archive, kept, still holds all of them.
    bool extracted = start_error == 0 && exit_code == 0 && run.area->move_packets(run.console.err);
    // Done after a failure too; otherwise the next prepare would report these files as left by an
    // interrupted run.
    run.area->clear();
    // `extracted` is also false when the archiver succeeded but move_packets refused, so such an
    // archive is renamed and not deleted.
    return settle_archive(run, name, extracted);
}

std::optional<int> scan_once(UnpackerRun& run) {
    for (const std::string& name : platform::refused_files(run.archive_directory, "*.*"))
        if (is_mail_archive_name(name))
            std::fprintf(failure_stream(run.console), "%s is no plain file; left alone\n",
                         platform::join_path(run.archive_directory, name).c_str());
    for (const platform::DirEntry& entry : platform::find_files(run.archive_directory, "*.*")) {
        if (!is_mail_archive_name(entry.name)) continue;
        // A set result leaves the remaining archives of this scan and all later scans undone.
        if (auto end = process_archive(run, entry.name)) return end;
    }
    return std::nullopt;
}
}  // namespace

int run_tavishen(std::vector<std::string> args, Console console) {
    switch (platform::console_request(args)) {
        case platform::ConsoleRequest::help: std::fputs(kUsageText, console.out); return 0;
        case platform::ConsoleRequest::version: std::fputs("tavishen 0.3\n", console.out); return 0;
        case platform::ConsoleRequest::none: break;
    }
    if (platform::take_verbose_flag(args)) console.quiet = false;
    if (!console.quiet) std::fputs("TAVISHEN v0.3\n", console.out);
    // Without the packet directory there is nowhere to put the packets; a usage that
    // ended "normally" would hide a broken cron line.
    if (args.size() < 3) {
        std::fputs(kUsageText, console.err);
        return kUsageExit;
    }
    UnpackerRun run{console, as_directory(args[0]), as_directory(args[1]), as_directory(args[2]), {}, nullptr, {}};
    // Created once for all archives, because the area keeps the lock on the packet directory
    // between them.
    run.area = std::make_unique<ExtractionArea>(run.packet_directory);
    if (auto end = load_table(run)) return *end;
    if (!platform::directory_exists(run.archive_directory)) {
        return report_runtime_error(console, platform::dos_error::kPathNotFound,
                                    "tavishen: archive directory " + run.archive_directory + " does not exist");
    }
    // A later scan finds archives that arrived after the earlier ones; an archive that was skipped
    // and left in place is looked at again each time.
    for (int scan = 0; scan < kScans; ++scan) {
        if (auto end = scan_once(run)) return *end;
    }
    return 0;
}

}  // namespace unpacker
