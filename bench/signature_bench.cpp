// How fast tavishen tells archives apart: many archives of several kinds on disk, each
// opened and matched against a full table of 25 records, as one scan does it.
//
//   signature_bench [archives]          (default 20000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/shared_file.h"
#include "unpacker/archiver_table.h"
#include "unpacker/mail_archive_name.h"
#include "unpacker/signature_match.h"
#include "unpacker/tavconf.h"

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kTableRecords = 25;  // as many as tavishen is meant to hold

// The archivers of the sample configuration, through the configurator itself.
std::vector<unpacker::ArchiverRecord> sample_records(const std::string& dir) {
    std::string previous = fs::current_path().string();
    fs::copy_file(std::string(FTN_SOURCE_DIR) + "/sample/TAVISHEN.Cfg", dir + "/TAVISHEN.Cfg");
    fs::current_path(dir);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    int code = unpacker::run_tavconf({}, {quiet, stderr});
    std::fclose(quiet);
    fs::current_path(previous);
    if (code != 0) {
        std::fprintf(stderr, "signature_bench: tavconf ended with %d\n", code);
        std::exit(1);
    }
    std::string bytes;
    platform::read_whole_file(dir + "/tavishen.bin", bytes);
    return unpacker::parse_archiver_table(
               ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        .records;
}

// Records that match none of the archives made below, at offsets from the start and from
// the end, put before the real ones so every archive is tried against most of the table.
unpacker::ArchiverRecord decoy(std::size_t i) {
    unpacker::ArchiverRecord r;
    r.name = "DECOY" + std::to_string(i);
    r.extract_command = "decoy %A %F";
    r.signature_length = std::uint8_t(1 + i % 10);
    for (std::size_t k = 0; k < r.signature_length; ++k) r.signature[k] = std::uint8_t(0xF0 + k);
    r.signature_offset = i % 2 ? -std::int32_t(22 + i) : std::int32_t(i);
    return r;
}

std::string archive_bytes(std::size_t i, std::mt19937& random) {
    static const std::string heads[] = {"PK\x03\x04", "\x60\xEA", "xx-lh5-", "Rar!\x1A\x07"};
    std::string bytes = heads[i % 4];
    bytes.resize(200 + random() % 8000);
    for (std::size_t k = heads[i % 4].size(); k < bytes.size(); ++k) bytes[k] = char(random() % 0xF0);
    return bytes;
}
}  // namespace

int main(int argc, char** argv) {
    std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    char tmpl[] = "/tmp/signature-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;

    std::vector<unpacker::ArchiverRecord> table;
    for (std::size_t i = 0; table.size() + 3 < kTableRecords; ++i) table.push_back(decoy(i));
    for (auto& r : sample_records(dir)) table.push_back(r);

    fs::create_directory(dir + "/in");
    std::mt19937 random(1);
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08zx.%s%zu", i, i % 2 ? "mo" : "TU", i % 10);
        // Written plainly: a case-blind create looks through the directory each time,
        // which is not what is measured here.
        std::ofstream out(dir + "/in/" + name, std::ios::binary);
        out << archive_bytes(i, random);
        if (!out) return 1;
    }

    auto start = std::chrono::steady_clock::now();
    std::size_t taken = 0, recognised = 0;
    for (const platform::DirEntry& entry : platform::find_files(dir + "/in/", "*.*")) {
        if (!unpacker::is_mail_archive_name(entry.name)) continue;
        ++taken;
        auto archive = platform::share_open(dir + "/in/" + entry.name, "rb");
        if (!archive) return 1;
        for (const auto& record : table) {
            if (unpacker::signature_matches(record, *archive)) {
                ++recognised;
                break;
            }
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(dir);

    std::printf("signature recognition: %zu archives, %zu records, %zu recognised (3 of 4 kinds configured)\n",
                taken, table.size(), recognised);
    std::printf("  %.3f s, %.0f archives/s, %.1f us per archive\n", seconds, taken / seconds,
                1e6 * seconds / double(taken ? taken : 1));
    return recognised == taken - taken / 4 ? 0 : 1;
}
