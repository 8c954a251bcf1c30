// TAVISHEN.Cfg through the configurator: whatever the text, tavconf ends with 0 or a
// run-time error number, and every record it wrote is whole and usable by tavishen.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/shared_file.h"
#include "unpacker/archiver_table.h"
#include "unpacker/tavconf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    static const std::string dir = [] {
        char name[] = "/tmp/archiver-text-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    // tavconf works in the current directory; the fuzzer's own files are relative to ours.
    char here[4096];
    if (!::getcwd(here, sizeof here) || ::chdir(dir.c_str()) != 0) std::abort();
    {
        std::ofstream text(unpacker::kDefaultArchiverText, std::ios::binary | std::ios::trunc);
        text.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    int code = unpacker::run_tavconf({}, {quiet, quiet});
    if (code != 0 && code != 106 && code != 201) __builtin_trap();

    std::string bytes;
    if (!platform::read_whole_file(unpacker::kArchiverTableFile, bytes)) __builtin_trap();
    unpacker::ArchiverTable table = unpacker::parse_archiver_table(
        ftn::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!table.problems.empty()) __builtin_trap();
    if (::chdir(here) != 0) std::abort();
    return 0;
}
