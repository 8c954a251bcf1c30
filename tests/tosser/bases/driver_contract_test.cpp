// What every message base driver must do, run against each driver in turn: what is
// imported comes back out of the export as it went in, the sent (or scanned) mark is set
// once and honoured, imports stay unsent only in not-scanned news and QWK areas, and a
// damaged base is logged and passed by without stopping the run; an import or export
// stopped at any write is undone from the run's journal, so the next run stores and sends
// each message once.
//
// A new driver adds its traits here and one entry to the type list below:
//   kType      its area type code
//   make()     a new driver
//   locate()   where its base lives for an area of the test (a path under the
//              scratch directory, or a board number)
//   damaged()  the file of the stored base that damage() is applied to, as the log line
//              about the damage names it
//   damage()   that file's bytes damaged so that the first message can no longer be
//              read whole
//
// The bases are kept in memory (behind the fault wrapper), as a driver must reach its
// files through the run's file system.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/test_support/tosser_fixture.h"
#include "tosser/bases/jam_base.h"
#include "tosser/bases/msg_base.h"
#include "tosser/bases/squish_base.h"

namespace qir {
namespace {

struct MsgBaseTraits {
    static constexpr std::uint8_t kType = area_type::kStoredMsg;
    static std::shared_ptr<BaseDriver> make() { return std::make_shared<MsgBaseDriver>(); }
    static void locate(const std::string& dir, AreaRecord& a) {
        a.path = platform::join_path(dir, "base");
        a.has_path = true;
    }
    // The first number a new area hands out is 3.
    static std::string damaged(const std::string& dir) { return platform::join_path(dir, "base/3.msg"); }
    static std::string damage(const std::string& bytes) { return bytes.substr(0, 100); }
};

struct SquishTraits {
    static constexpr std::uint8_t kType = area_type::kSquish;
    static std::shared_ptr<BaseDriver> make() { return std::make_shared<SquishDriver>(); }
    static void locate(const std::string& dir, AreaRecord& a) {
        a.path = platform::join_path(dir, "base");
        a.has_path = true;
    }
    static std::string damaged(const std::string& dir) { return platform::join_path(dir, "base.sqd"); }
    // The first frame, right after the 256-byte base header, loses its frame id.
    static std::string damage(const std::string& bytes) { return bytes.substr(0, 256) + "XXXX" + bytes.substr(260); }
};

struct JamTraits {
    static constexpr std::uint8_t kType = area_type::kJam;
    static std::shared_ptr<BaseDriver> make() { return std::make_shared<JamDriver>(); }
    static void locate(const std::string& dir, AreaRecord& a) {
        a.path = platform::join_path(dir, "base");
        a.has_path = true;
    }
    static std::string damaged(const std::string& dir) { return platform::join_path(dir, "base.jhr"); }
    // The first message header, right after the 1024-byte header block, loses its signature.
    static std::string damage(const std::string& bytes) { return bytes.substr(0, 1024) + "XXXX" + bytes.substr(1028); }
};

// What the per-message export was handed.
struct Handed {
    std::string from, to, subject, date_text, text;
    ftn::FtnAddress orig, dest;
    std::uint16_t attributes;
};

template <typename Traits>
class DriverContract : public ftn_test::TosserTest {
protected:
    DriverContract() : TosserTest(ftn_test::Disk::memory) {}
    void SetUp() override {
        TosserTest::SetUp();
        driver = Traits::make();
        install_driver(*ctx, Traits::kType, driver);
    }
    // A driver may hold files of its run between messages: it goes before the run does.
    void TearDown() override {
        driver.reset();
        TosserTest::TearDown();
    }

    void add_base_area(std::uint8_t flags) {
        AreaRecord a;
        a.tag = "CONTRACT";
        a.area_type = Traits::kType;
        a.area_flags = flags;
        if (flags & (area_flag::kNews | area_flag::kQwk)) {
            a.alt_name = "contract.group";
            a.has_alt_name = true;
        }
        Traits::locate(this->dir, a);
        ctx->tables.areas.add_area(*ctx, a);
    }

    // Stores one message as the dispatcher would, with fields that differ per message.
    void import(int n) {
        CurrentMessage& m = ctx->current;
        m = CurrentMessage{};
        m.area_tag = "CONTRACT";
        m.from_name = m.header.hdr_from = "Sender " + std::to_string(n);
        m.to_name = m.header.hdr_to = "Reader " + std::to_string(n);
        m.subject = "Subject number " + std::to_string(n);
        m.header.date_text = "2" + std::to_string(n) + " Dec 26  01:30:18";
        set_orig_address(m.header, {2, 250, std::uint16_t(10 + n), 0});
        set_dest_address(m.header, {2, 250, 1, 0});
        m.header.attributes = 0x0100;  // Local
        m.text = "\x01MSGID: 2:250/10 " + std::to_string(1000 + n) + "\rBody of message " +
                 std::to_string(n) + "\r";
        m.header.kind_flags = kind_flag::kEchomail;
        m.current_area = first_area(*ctx);
        ASSERT_TRUE(m.current_area);
        driver->import_message(*ctx);
    }

    std::vector<Handed> run_export() {
        std::vector<Handed> out;
        AreaRecord* area = first_area(*ctx);
        EXPECT_TRUE(area);
        if (!area) return out;
        driver->export_area(*ctx, *area, [&out](RunContext& c, AreaRecord&) {
            const CurrentMessage& m = c.current;
            out.push_back({m.from_name, m.to_name, m.subject, m.header.date_text, m.text,
                           orig_address(m.header), dest_address(m.header), m.header.attributes});
        });
        return out;
    }

    // What a run keeps in its journal while it stores or exports; read back as the next
    // run reads it, and the unfinished message undone.
    void open_journal() {
        ctx->journal.open(share_open(*ctx, this->path("qir.jnl"), "r+b"));
        ASSERT_TRUE(ctx->journal.is_open());
    }
    void recover() {
        const std::optional<JournalState> st = parse_journal(this->fs_read(this->path("qir.jnl")));
        ASSERT_TRUE(st);
        ASSERT_TRUE(undo_changes(*ctx, st->unfinished, [](const std::string&) { return true; }));
        ASSERT_TRUE(this->fs_write(this->path("qir.jnl"), ""));
    }
    // import(n) as one message of the journal; false when the run ended in it.
    bool journaled_import(int n) {
        try {
            ctx->journal.begin();
            import(n);
            ctx->journal.commit(*ctx);
            return true;
        } catch (const RunEnded&) {
            return false;
        }
    }
    // Messages of one inbound file done together, as the packet readers do them; false when
    // the run ended in one of them.
    bool journaled_group(std::initializer_list<int> numbers) {
        try {
            std::uint32_t offset = 0;
            for (int n : numbers) {
                ctx->journal.begin();
                import(n);
                ctx->journal.done_in_group(*ctx, offset += 100);
            }
            ctx->journal.end_group(*ctx);
            // Its record may wait for its files, as the scan's last file does at its end.
            ctx->journal.settle(*ctx);
            return true;
        } catch (const RunEnded&) {
            return false;
        }
    }
    // The export, each message handed on appended to "sent.txt" as a packet would be;
    // false when the run ended in it.
    bool journaled_export() {
        AreaRecord* area = first_area(*ctx);
        if (!area) return false;
        const std::string sent = this->path("sent.txt");
        try {
            driver->export_area(*ctx, *area, [&sent](RunContext& c, AreaRecord&) {
                File f = open_or_create(c, sent);
                c.journal.will_append(c, sent, f->size());
                const std::string line = c.current.from_name + "\n";
                if (!f->seek(0, SEEK_END) || f->write(line) != line.size() || !f->close())
                    qir::end_run(c, "Can't write sent.txt");
            });
            return true;
        } catch (const RunEnded&) {
            return false;
        }
    }
    // The next run, with the area and driver of this one.
    void restart_with(std::uint8_t flags) {
        driver.reset();
        this->restart();
        driver = Traits::make();
        install_driver(*ctx, Traits::kType, driver);
        add_base_area(flags);
        open_journal();
        recover();
    }

    std::shared_ptr<BaseDriver> driver;
};

using Drivers = ::testing::Types<MsgBaseTraits, SquishTraits, JamTraits>;
TYPED_TEST_SUITE(DriverContract, Drivers);

TYPED_TEST(DriverContract, WhatIsImportedUnsentComesBackOutAsItWentIn) {
    this->ctx->settings.flags.internotscanned = true;
    this->add_base_area(area_flag::kNews);
    for (int n = 1; n <= 3; ++n) this->import(n);
    const std::vector<Handed> handed = this->run_export();
    ASSERT_EQ(handed.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const Handed& h = handed[n - 1];
        const std::string i = std::to_string(n);
        EXPECT_EQ(h.from, "Sender " + i);
        EXPECT_EQ(h.to, "Reader " + i);
        EXPECT_EQ(h.subject, "Subject number " + i);
        EXPECT_EQ(h.date_text, "2" + i + " Dec 26  01:30:18");
        EXPECT_EQ(h.orig, (ftn::FtnAddress{2, 250, std::uint16_t(10 + n), 0}));
        EXPECT_EQ(h.dest, (ftn::FtnAddress{2, 250, 1, 0}));
        EXPECT_NE(h.text.find("Body of message " + i + "\r"), std::string::npos) << h.text;
        EXPECT_NE(h.text.find("\x01MSGID: 2:250/10 " + std::to_string(1000 + n)), std::string::npos);
        EXPECT_EQ(h.attributes & 0x0100, 0x0100);
    }
}

TYPED_TEST(DriverContract, TheSentMarkIsSetOnceAndHonoured) {
    this->ctx->settings.flags.internotscanned = true;
    this->add_base_area(area_flag::kNews);
    this->import(1);
    this->import(2);
    EXPECT_EQ(this->run_export().size(), 2u);
    EXPECT_TRUE(this->run_export().empty());  // marked by the first export
    this->import(3);
    const std::vector<Handed> later = this->run_export();
    ASSERT_EQ(later.size(), 1u);  // only what came since
    EXPECT_EQ(later[0].from, "Sender 3");
}

TYPED_TEST(DriverContract, ImportsStayUnsentOnlyInNotScannedNewsAndQwkAreas) {
    const struct {
        const char* name;
        std::uint8_t area_flags;
        bool internotscanned, qwknotscanned;
        bool exported;
    } cases[] = {
        {"echo area, both settings", 0, true, true, false},
        {"news area, internotscanned", area_flag::kNews, true, false, true},
        {"news area, qwknotscanned only", area_flag::kNews, false, true, false},
        {"qwk area, qwknotscanned", area_flag::kQwk, false, true, true},
        {"qwk area, internotscanned only", area_flag::kQwk, true, false, false},
        {"news area, neither", area_flag::kNews, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        this->TearDown();
        this->SetUp();
        this->ctx->settings.flags.internotscanned = c.internotscanned;
        this->ctx->settings.flags.qwknotscanned = c.qwknotscanned;
        this->add_base_area(c.area_flags);
        this->import(1);
        EXPECT_EQ(this->run_export().size(), c.exported ? 1u : 0u);
    }
}

TYPED_TEST(DriverContract, ADamagedBaseIsLoggedAndTheRestStillLeaves) {
    this->ctx->settings.flags.internotscanned = true;
    this->add_base_area(area_flag::kNews);
    for (int n = 1; n <= 3; ++n) this->import(n);
    const std::string named = TypeParam::damaged(this->dir);
    ASSERT_TRUE(this->fs_write(named, TypeParam::damage(this->fs_read(named))));
    std::vector<Handed> handed;
    ASSERT_NO_THROW(handed = this->run_export());
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].from, "Sender 2");
    EXPECT_EQ(handed[1].from, "Sender 3");
    const std::string log = this->log();
    EXPECT_NE(log.find(named), std::string::npos) << log;
}

TYPED_TEST(DriverContract, AnImportStoppedAtAnyWriteIsUndoneAndStoredOnceByTheNextRun) {
    // A message done by itself, and a group of messages done together as the packet
    // readers do them: stopped anywhere, the group is undone whole.
    const struct {
        const char* name;
        std::function<bool()> stopped_work;
        std::vector<std::string> senders;
    } cases[] = {
        {"one message", [this] { return this->journaled_import(3); }, {"Sender 1", "Sender 2", "Sender 3"}},
        {"a group", [this] { return this->journaled_group({3, 4, 5}); },
         {"Sender 1", "Sender 2", "Sender 3", "Sender 4", "Sender 5"}},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> whole;
        for (unsigned k = 1;; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", stopped at write " + std::to_string(k));
            this->TearDown();
            this->SetUp();
            this->ctx->settings.flags.internotscanned = true;
            this->add_base_area(area_flag::kNews);
            this->open_journal();
            ASSERT_TRUE(this->journaled_import(1));
            ASSERT_TRUE(this->journaled_import(2));
            this->faults().kill_at_write(k, 7);
            const bool finished = c.stopped_work();
            const bool killed = this->faults().killed();
            this->restart_with(area_flag::kNews);
            if (!finished) {
                ASSERT_TRUE(c.stopped_work());
            }
            // The base as an import never stopped leaves it: nothing half written stays.
            auto base = this->memory_->files_under(this->dir);
            std::erase_if(base, [](const auto& f) { return f.first.ends_with(".log") || f.first.ends_with(".jnl"); });
            if (k == 1) whole = base;  // nothing reached the disk before the stop: as new
            std::vector<std::string> from;
            for (const Handed& h : this->run_export()) from.push_back(h.from);
            EXPECT_EQ(from, c.senders);
            EXPECT_EQ(base, whole);
            if (!killed) break;  // k is past the last write of the import
        }
    }
}

TYPED_TEST(DriverContract, AnExportStoppedAtAnyWriteSendsEachMessageOnce) {
    for (unsigned k = 1;; ++k) {
        SCOPED_TRACE("stopped at write " + std::to_string(k));
        this->TearDown();
        this->SetUp();
        this->ctx->settings.flags.internotscanned = true;
        this->add_base_area(area_flag::kNews);
        for (int n = 1; n <= 3; ++n) this->import(n);
        ASSERT_TRUE(this->fs_write(this->path("sent.txt"), ""));
        this->open_journal();
        this->faults().kill_at_write(k, 3);
        const bool finished = this->journaled_export();
        const bool killed = this->faults().killed();
        this->restart_with(area_flag::kNews);
        if (!finished) {
            ASSERT_TRUE(this->journaled_export());
        }
        EXPECT_EQ(this->fs_read(this->path("sent.txt")), "Sender 1\nSender 2\nSender 3\n");
        EXPECT_TRUE(this->run_export().empty());  // every mark is on the disk
        if (!killed) break;
    }
}

}  // namespace
}  // namespace qir
