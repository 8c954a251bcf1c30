#pragma once
// The node a fuzz target tosses into, on a file system in memory: /fuzz with its inbound,
// bad mail, log and outbound, our address 2:250/1@fidonet, and no share retries, so that
// a file that cannot be opened fails at once.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "tests/test_support/memory_file_system.h"
#include "tosser/areas/run_context.h"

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

    ftn_test::MemoryFileSystem fs;
    platform::TextScreen screen;
    platform::FixedClock clock{1797989418};
    std::unique_ptr<qir::RunContext> ctx;
};
