/*
 * Counts messages from what lies on disk: directory entries, index records and marks inside
 * packets. count_stored chooses the method for a base format and count_stored_per_area repeats it
 * for each area, while count_packed_echomail searches packets on its own. The directory iterators
 * are built with an error code, so a directory that cannot be opened counts as 0 instead of
 * throwing.
 */
#include "bench/toss/arrival.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/le_fields.h"
#include "tests/test_support/packet_builder.h"

namespace fs = std::filesystem;

namespace toss_bench {

namespace {

constexpr std::size_t kSquishIndexRecord = 12;
constexpr std::size_t kJamIndexEntry = 8;
constexpr std::size_t kJamHeaderOffsetAt = 4;
constexpr std::uint32_t kJamNoMessage = 0xFFFFFFFF;

bool same_blind(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since std::equal reads as many characters of b as a has.
    // The casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The file `<base_path><extension>`, whatever the letter case of its name.
std::string find_blind(const std::string& base_path, const std::string& extension) {
    // Directory order is unspecified, so if two names differ only in case, either may be returned.
    // An empty string means no match.
    fs::path base(base_path);
    std::string wanted = base.filename().string() + extension;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base.parent_path(), ec))
        if (e.is_regular_file() && same_blind(e.path().filename().string(), wanted))
            return e.path().string();
    return "";
}

std::size_t count_jam_index(const std::string& bytes) {
    ftn::Bytes entries(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::size_t n = 0;
    // The bound leaves out an incomplete last entry: 20 bytes give entries at 0 and 8, and the
    // last 4 bytes are ignored.
    for (std::size_t at = 0; at + kJamIndexEntry <= bytes.size(); at += kJamIndexEntry) {
        if (ftn::get_u32(entries, at + kJamHeaderOffsetAt) != kJamNoMessage) ++n;
    }
    return n;
}

}  // namespace

std::size_t count_msg_files(const std::string& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && same_blind(e.path().extension().string(), ".msg")) ++n;
    return n;
}

std::size_t count_stored(Base b, const std::string& base_path) {
    switch (b) {
        case Base::msg:
            return count_msg_files(base_path);
        case Base::squish: {
            std::string index = find_blind(base_path, ".sqi");
            std::error_code ec;
            return index.empty() ? 0 : std::size_t(fs::file_size(index, ec)) / kSquishIndexRecord;
        }
        case Base::jam: {
            std::string index = find_blind(base_path, ".jdx");
            return index.empty() ? 0 : count_jam_index(ftn_test::read_file(index));
        }
    }
    return 0;
}

std::vector<std::size_t> count_stored_per_area(Base b, const std::string& run_dir, std::size_t areas) {
    std::vector<std::size_t> counts;
    for (std::size_t a = 0; a < areas; ++a) counts.push_back(count_stored(b, run_dir + "/" + area_base_path(b, a)));
    return counts;
}

std::size_t count_packed_echomail(const std::string& dir) {
    // The length is given because the literal begins with a NUL; without it the string would be
    // empty.
    static const std::string kMark("\0AREA:", 6);
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t n = 0;
    std::error_code ec;
    std::string window;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        // In pieces, keeping the last few bytes of each for a mark cut in two: the packets
        // sent on in one run can be larger than the memory worth spending on them.
        std::ifstream in(e.path(), std::ios::binary);
        // Bytes kept from one file must not join the start of the next into a false mark.
        window.clear();
        std::string chunk(kChunk, '\0');
        // The last, short piece makes read fail although bytes arrived, so gcount decides whether
        // there is still something to search.
        while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
            window.append(chunk.data(), std::size_t(in.gcount()));
            for (std::size_t at = window.find(kMark); at != std::string::npos; at = window.find(kMark, at + 1)) ++n;
            // Keeps at most 5 bytes, one less than the mark: enough to complete a mark cut in two,
            // too few to hold a whole one that would be counted twice.
            std::size_t keep = std::min(window.size(), kMark.size() - 1);
            window.erase(0, window.size() - keep);
        }
    }
    return n;
}

}  // namespace toss_bench
