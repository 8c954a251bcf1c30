// A JAM base as another program may have left it, exported through the JAM driver and
// then imported into, on a file system in memory. The input is the .jhr file, the .jdx
// and the .jdt: the first two bytes give the .jhr's length and the next two the .jdx's
// (little-endian), the rest is the text file. Every message handed on is read whole, so a
// text or name read past its buffer shows.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "tests/test_support/memory_file_system.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/jam_base.h"
#include "tosser/core/shutdown.h"

// Kept, so that the bytes handed on are really read.
volatile std::size_t jam_fuzz_sink = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t rest = size - 4;
    const std::size_t header_size = std::min<std::size_t>(rest, data[0] | std::size_t(data[1]) << 8);
    const std::size_t index_size = std::min<std::size_t>(rest - header_size, data[2] | std::size_t(data[3]) << 8);
    const char* bytes = reinterpret_cast<const char*>(data) + 4;
    const std::string dir = "/fuzz";
    ftn_test::MemoryFileSystem fs;
    if (!fs.make_directories(dir)) std::abort();
    if (!fs.put(dir + "/base.jhr", std::string(bytes, header_size)) ||
        !fs.put(dir + "/base.jdx", std::string(bytes + header_size, index_size)) ||
        !fs.put(dir + "/base.jdt", std::string(bytes + header_size + index_size, rest - header_size - index_size)))
        std::abort();

    platform::TextScreen screen;
    platform::FixedClock clock{1797989418};
    auto ctx = std::make_unique<qir::RunContext>(screen, clock, fs);
    ctx->settings.logfile = dir + "/qir.log";
    ctx->settings.shareretries = 0;
    qir::AreaRecord a;
    a.tag = "FUZZ";
    a.area_type = qir::area_type::kJam;
    a.area_flags = qir::area_flag::kLog;
    a.path = dir + "/base";
    a.has_path = true;
    ctx->tables.areas.add_area(*ctx, a);
    auto driver = std::make_shared<qir::JamDriver>();
    qir::install_driver(*ctx, qir::area_type::kJam, driver);

    std::size_t seen = 0;
    try {
        driver->export_area(*ctx, *qir::first_area(*ctx), [&seen](qir::RunContext& c, qir::AreaRecord&) {
            const qir::CurrentMessage& m = c.current;
            if (m.text.size() > qir::kTextMaxChars || m.header.text_length != m.text.size()) std::abort();
            for (const std::string* s : {&m.from_name, &m.to_name, &m.subject, &m.text})
                for (const char ch : *s) seen += static_cast<unsigned char>(ch);
        });
        // Then one message appended to what the export left: the import reads the same
        // header block and index.
        qir::CurrentMessage& m = ctx->current;
        m = qir::CurrentMessage{};
        m.from_name = m.header.hdr_from = "Fuzz";
        m.to_name = m.header.hdr_to = "All";
        m.header.date_text = "23 Dec 26  01:30:18";
        m.text = "Appended\r";
        m.current_area = qir::first_area(*ctx);
        driver->import_message(*ctx);
        qir::end_run(*ctx, "Normal");
    } catch (const qir::RunEnded&) {
    }
    ctx.reset();
    jam_fuzz_sink = seen;
    return 0;
}
