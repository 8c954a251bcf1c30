#pragma once
// What the tests of an interrupted run share: a node in memory seeded with its files, one run
// of the program on it, and the check that a run stopped (or failed) at any one of its writes
// and then run again leaves the files of a run that was never stopped.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_screen.h"
#include "tests/test_support/faulty_file_system.h"
#include "tests/test_support/memory_file_system.h"
#include "tosser/areas/tables.h"
#include "tosser/core/shutdown.h"
#include "tosser/startup/qir_phases.h"
#include "tosser/startup/recovery.h"
#include "tosser/startup/run_modes.h"

namespace ftn_test {

using NodeFiles = std::map<std::string, std::string>;

// Every file under `dir` with what it holds, but the log (whose lines differ from run to run)
// and the journal (which only a stopped run leaves).
inline NodeFiles node_files(MemoryFileSystem& fs, const std::string& dir = "/n") {
    NodeFiles out = fs.files_under(dir);
    std::erase_if(out, [](const auto& f) {
        const std::string name = platform::base_name(f.first);
        return name == "qir.log" || name == "qir.jnl";
    });
    return out;
}

// One run of qir in `mode` on the node under /n (inbound /n/in, outbound /n/out, bad mail
// /n/bad, log /n/qir.log, no share retries, parts of 200 bytes, our address `us`) at the
// time `now`, as the program runs it after reading its configuration, once `configure` has
// added the links and areas; whatever ends it ends it.
inline void run_qir_on_node(platform::FileSystem& fs, char mode, const ftn::FtnAddress& us, std::time_t now,
                            const std::function<void(qir::RunContext&)>& configure) {
    platform::TextScreen screen;
    platform::FixedClock clock{now};
    qir::RunContext ctx(screen, clock, fs);
    qir::Settings& s = ctx.settings;
    s.inbound = "/n/in";
    s.outbound = "/n/out";
    s.badmaildir = "/n/bad";
    s.logfile = "/n/qir.log";
    s.config_name = "/n/qir.cfg";
    s.shareretries = 0;
    s.breaklen = 200;
    ctx.tables.own_addresses.push_back({us, qir::link_type::kType22, "fidonet", ""});
    configure(ctx);
    const qir::RunPhases phases = qir::qir_phases();
    phases.install_drivers(ctx);
    try {
        qir::open_journal(ctx);
        qir::run_mode(ctx, mode, phases);
    } catch (const qir::RunEnded&) {
    }
}

// The node's two *.MSG echo areas, AREA.A in /n/a and AREA.B in /n/b, each with a dupe file
// of two keys beside it, linked to `uplink` and `downlink` of link type `type`; returns their
// link list.
inline const qir::LinkList* add_node_echo_areas(qir::RunContext& ctx, const ftn::FtnAddress& uplink,
                                const ftn::FtnAddress& downlink, std::uint8_t type) {
    qir::LinkList links;
    for (const ftn::FtnAddress& a : {uplink, downlink})
        links.push_back(qir::find_or_add_link(ctx.tables, {a, type, "fidonet", ""}));
    const qir::LinkList* kept = ctx.tables.areas.keep_link_list(links);
    for (const auto& [tag, dir] : {std::pair{"AREA.A", "/n/a"}, std::pair{"AREA.B", "/n/b"}}) {
        qir::AreaRecord a;
        a.tag = tag;
        a.area_type = qir::area_type::kStoredMsg;
        a.path = dir;
        a.has_path = true;
        a.links = kept;
        ctx.tables.areas.add_area(ctx, a);
        ctx.tables.dupe_areas.push_back({tag, std::string(dir) + ".dup", 2});
    }
    return kept;
}

struct StopAndRerun {
    std::function<void(MemoryFileSystem&)> seed;
    std::function<void(platform::FileSystem&)> run;
    std::string dir = "/n";

    // The files an uninterrupted run leaves, and how many writes it makes.
    NodeFiles reference(unsigned* writes) const {
        MemoryFileSystem mem;
        seed(mem);
        FaultyFileSystem counting(mem);
        run(counting);
        *writes = counting.writes();
        return node_files(mem, dir);
    }

    // For each write of the uninterrupted run: stop (or fail) there, run again, compare.
    // `stop` makes the fault on the fresh node's file system.
    void every_write(const std::function<void(FaultyFileSystem&, unsigned)>& stop) const {
        unsigned writes = 0;
        const NodeFiles want = reference(&writes);
        ASSERT_GT(writes, 10u);
        for (unsigned k = 1; k <= writes; ++k) {
            SCOPED_TRACE("stopped at write " + std::to_string(k));
            MemoryFileSystem mem;
            seed(mem);
            {
                FaultyFileSystem faulty(mem);
                stop(faulty, k);
                run(faulty);
            }
            run(mem);
            ASSERT_EQ(node_files(mem, dir), want);
            EXPECT_FALSE(mem.contents(dir + "/qir.jnl")) << "the run that finished leaves no journal";
        }
    }
};

}  // namespace ftn_test
