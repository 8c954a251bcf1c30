#pragma once
// The node a fuzz target tosses into, on a file system in memory: /fuzz with its inbound,
// bad mail, log and outbound, our address 2:250/1@fidonet, and no share retries, so that
// a file that cannot be opened fails at once.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text_screen.h"
#include "tests/test_support/memory_file_system.h"
#include "tosser/areas/dupe.h"
#include "tosser/areas/run_context.h"
#include "tosser/bases/msg_base.h"
#include "tosser/core/shutdown.h"
#include "tosser/export/packet_writer.h"

struct FuzzNode {
    static inline const std::string kDir = "/fuzz";

    explicit FuzzNode(const std::string& inbound = kDir + "/in") {
        if (!fs.make_directories(inbound) || !fs.make_directories(kDir + "/bad")) std::abort();
        ctx = std::make_unique<qir::RunContext>(screen, clock, fs);
        qir::Settings& s = ctx->settings;
        s.inbound = inbound;
        s.badmaildir = kDir + "/bad";
        s.logfile = kDir + "/qir.log";
        s.outbound = kDir + "/out";
        s.shareretries = 0;
        qir::OwnAddress own;
        own.address = {2, 250, 1, 0};
        own.domain = "fidonet";
        ctx->tables.own_addresses.push_back(own);
    }

    // An area record of `type` at `path` (none when empty), its links `links`.
    static qir::AreaRecord area(const std::string& tag, std::uint8_t type, const std::string& path,
                                const qir::LinkList* links) {
        qir::AreaRecord a;
        a.tag = tag;
        a.area_type = type;
        a.path = path;
        a.has_path = !path.empty();
        a.links = links;
        return a;
    }
    void add_area(const qir::AreaRecord& a) { ctx->tables.areas.add_area(*ctx, a); }

    // The *.MSG driver, the shutdown trim of the dupe files and the packet writer.
    void install_msg_bases() {
        qir::install_driver(*ctx, qir::area_type::kStoredMsg, std::make_shared<qir::MsgBaseDriver>());
        ctx->shutdown.add(qir::ShutdownStep::trim_dupes, "dupe files",
                          [c = ctx.get()] { qir::trim_dupe_files(*c); });
        qir::install_packet_writer(*ctx);
    }

    // Puts `bytes` at `path` and tosses them with `read` as the inbound file in hand. Every
    // run ends through end_run, which closes the packets and trims the dupe files.
    void toss(const std::string& path, std::string_view bytes, const std::function<void(qir::RunContext&)>& read) {
        if (!fs.put(path, std::string(bytes))) std::abort();
        auto in = fs.share_open(path, "rb");
        if (!in) std::abort();
        ctx->current.inbound_file = in.get();
        ctx->current.packet_name = platform::base_name(path);
        try {
            read(*ctx);
            ctx->current.inbound_file = nullptr;
            in.reset();
            qir::end_run(*ctx, "Normal");
        } catch (const qir::RunEnded&) {
        }
        ctx->current.inbound_file = nullptr;
        in.reset();
        ctx.reset();
    }

    ftn_test::MemoryFileSystem fs;
    platform::TextScreen screen;
    platform::FixedClock clock{1797989418};
    std::unique_ptr<qir::RunContext> ctx;
};
