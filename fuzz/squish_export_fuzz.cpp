// A Squish base as another program may have left it, exported through the Squish driver
// and then imported into, on a file system in memory. The input is the .sqd file, then the .sqi: the first two
// bytes give the .sqd's length (little-endian), the rest after it is the index. Every
// message handed on is read whole, so a text or name read past its buffer shows.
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
#include "tosser/bases/squish_base.h"
#include "tosser/core/shutdown.h"

// Kept, so that the bytes handed on are really read.
volatile std::size_t squish_fuzz_sink = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t data_size = std::min<std::size_t>(size - 2, data[0] | std::size_t(data[1]) << 8);
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    const std::string dir = "/fuzz";
    ftn_test::MemoryFileSystem fs;
    if (!fs.make_directories(dir)) std::abort();
    if (!fs.put(dir + "/base.sqd", std::string(bytes, data_size)) ||
        !fs.put(dir + "/base.sqi", std::string(bytes + data_size, size - 2 - data_size)))
        std::abort();

    platform::TextScreen screen;
    platform::FixedClock clock{1797989418};
    auto ctx = std::make_unique<qir::RunContext>(screen, clock, fs);
    ctx->settings.logfile = dir + "/qir.log";
    ctx->settings.shareretries = 0;
    qir::AreaRecord a;
    a.tag = "FUZZ";
    a.area_type = qir::area_type::kSquish;
    a.area_flags = qir::area_flag::kLog;
    a.path = dir + "/base";
    a.has_path = true;
    ctx->tables.areas.add_area(*ctx, a);
    auto driver = std::make_shared<qir::SquishDriver>();
    qir::install_driver(*ctx, qir::area_type::kSquish, driver);

    std::size_t seen = 0;
    try {
        driver->export_area(*ctx, *qir::first_area(*ctx), [&seen](qir::RunContext& c, qir::AreaRecord&) {
            const qir::CurrentMessage& m = c.current;
            if (m.text.size() > qir::kTextMaxChars || m.header.text_length != m.text.size()) std::abort();
            for (const std::string* s : {&m.from_name, &m.to_name, &m.subject, &m.text})
                for (const char ch : *s) seen += static_cast<unsigned char>(ch);
        });
        // Then one message appended to what the export left: the import reads the same
        // header and last frame.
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
    squish_fuzz_sink = seen;
    return 0;
}
