#pragma once
// A fresh tosser run context in a scratch directory, for tests of the import road: a
// fixed clock (local time UTC), the log in the scratch directory, no share retries, and
// helpers to add areas, links, own addresses and dupe areas without a configuration file.
// The scratch directory is on the disk, or with Disk::memory on a file system in memory
// (behind a fault wrapper), for tests that need nothing only the disk can show.
// Header-only, so that test_support itself needs no tosser library; the tests that include
// it link ftn_tosser_areas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/text_screen.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"
#include "tests/test_support/packet_builder.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/shutdown.h"

namespace ftn_test {

// 23 Dec 2026 01:30:18 UTC.
constexpr std::time_t kFixedNow = 1797989418;

// A driver that keeps a copy of every message the dispatcher hands it, with the tag of
// the area it was handed for.
class RecordingDriver : public qir::BaseDriver {
public:
    struct Stored {
        std::string area;
        qir::CurrentMessage message;
    };
    void import_message(qir::RunContext& ctx) override {
        stored.push_back({ctx.current.current_area->tag, ctx.current});
        stored.back().message.inbound_file = nullptr;
    }
    void export_area(qir::RunContext&, qir::AreaRecord&, const qir::ExportMessage&) override {}
    std::vector<Stored> stored;
};

class TosserTest : public ::testing::Test {
protected:
    explicit TosserTest(Disk disk = Disk::real) : disk_(disk) {}

    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        if (disk_ == Disk::memory) {
            memory_ = std::make_unique<MemoryFileSystem>();
            faults_ = std::make_unique<FaultyFileSystem>(*memory_);
            fs_ = faults_.get();
            dir = "/qir_test";
            ASSERT_TRUE(fs_->make_directory(dir));
        } else {
            char tmpl[] = "/tmp/qir_test_XXXXXX";
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            dir = tmpl;
            fs_ = &platform::posix_file_system();
        }
        ctx = std::make_unique<qir::RunContext>(screen, clock, *fs_);
        qir::Settings& s = ctx->settings;
        s.inbound = path("in");
        s.badmaildir = path("bad");
        s.qwkdir = s.inbound;
        s.logfile = path("qir.log");
        s.shareretries = 0;
        fs_->make_directories(s.inbound);
        fs_->make_directories(s.badmaildir);
        add_own_address({2, 250, 1, 0}, "fidonet");
    }

    // The next run after one that stopped (Disk::memory only): what the files hold stays,
    // the run's context, its open files and its faults go. The settings and own addresses
    // come over; areas, links and drivers are the caller's to add again.
    void restart() {
        ASSERT_TRUE(memory_) << "a restart keeps the files in memory";
        const qir::Settings settings = ctx->settings;
        const auto own = ctx->tables.own_addresses;
        ctx.reset();
        faults_ = std::make_unique<FaultyFileSystem>(*memory_);
        fs_ = faults_.get();
        ctx = std::make_unique<qir::RunContext>(screen, clock, *fs_);
        ctx->settings = settings;
        ctx->tables.own_addresses = own;
    }

    void TearDown() override {
        ctx.reset();
        if (memory_) return;
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string path(const std::string& name) const { return platform::join_path(dir, name); }

    // The file system the run works on.
    platform::FileSystem& fs() const { return *fs_; }
    // The faults to make on the memory file system (Disk::memory only).
    FaultyFileSystem& faults() {
        EXPECT_TRUE(faults_) << "faults are made in memory only";
        return *faults_;
    }
    // A whole file as a test looks at it, without its lock: "" when it cannot be read.
    std::string fs_read(const std::string& p) const {
        return memory_ ? memory_->contents(p).value_or("") : read_file(p);
    }
    // A whole file as a test puts it there, without regard to its lock.
    bool fs_write(const std::string& p, const std::string& bytes) {
        return memory_ ? memory_->put(p, bytes) : write_file(p, bytes);
    }

    void add_own_address(ftn::FtnAddress a, const std::string& domain) {
        qir::OwnAddress own;
        own.address = a;
        own.domain = domain;
        ctx->tables.own_addresses.push_back(own);
    }

    const qir::LinkList* links(const std::vector<ftn::FtnAddress>& addresses) {
        qir::LinkList list;
        for (const ftn::FtnAddress& a : addresses) {
            qir::LinkRecord l;
            l.address = a;
            l.domain = "fidonet";
            list.push_back(qir::find_or_add_link(ctx->tables, l));
        }
        return ctx->tables.areas.keep_link_list(list);
    }

    // An area line's record; `where` is the path for path types.
    void add_area(const std::string& tag, std::uint8_t type, const std::string& where = "",
                  const qir::LinkList* area_links = nullptr, std::uint8_t flags = 0,
                  const std::string& alt_name = "") {
        qir::AreaRecord a;
        a.tag = tag;
        a.area_type = type;
        a.path = where;
        a.has_path = !where.empty();
        a.alt_name = alt_name;
        a.has_alt_name = !alt_name.empty();
        a.area_flags = flags;
        a.links = area_links;
        ctx->tables.areas.add_area(*ctx, a);
    }

    void add_dupe_area(const std::string& tag, std::uint32_t max, const std::string& file) {
        ctx->tables.dupe_areas.push_back({tag, file, max});
    }

    // Installs a recording driver for a type and returns it.
    RecordingDriver& record(std::uint8_t type = qir::area_type::kXbbs) {
        auto d = std::make_shared<RecordingDriver>();
        qir::install_driver(*ctx, type, d);
        return *d;
    }

    // Hands the bytes to read_type2_packet-like readers: the file is written to the
    // inbound directory, opened, and passed to `read`.
    template <typename Read>
    auto with_inbound_file(const std::string& bytes, Read read, const std::string& name = "t.pkt") {
        const std::string p = platform::join_path(ctx->settings.inbound, name);
        EXPECT_TRUE(fs_write(p, bytes));
        auto f = fs().share_open(p, "rb");
        EXPECT_TRUE(f);
        ctx->current.inbound_file = f.get();
        ctx->current.packet_name = p.substr(0, 27);
        auto result = read();
        ctx->current.inbound_file = nullptr;
        return result;
    }

    std::string log() const { return fs_read(ctx->settings.logfile); }

    // Runs end_run and reports the exit code it threw with.
    int end_run(const char* reason = "Normal") {
        try {
            qir::end_run(*ctx, reason);
        } catch (const qir::RunEnded& e) {
            return e.exit_code;
        }
        return -1;
    }

    std::string dir;
    platform::TextScreen screen;
    platform::FixedClock clock{kFixedNow};
    // The file systems come before the context, which holds files of theirs.
    Disk disk_;
    std::unique_ptr<MemoryFileSystem> memory_;
    std::unique_ptr<FaultyFileSystem> faults_;
    platform::FileSystem* fs_ = nullptr;
    std::unique_ptr<qir::RunContext> ctx;
};

}  // namespace ftn_test
