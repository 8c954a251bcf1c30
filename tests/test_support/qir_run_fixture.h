#pragma once
// A scratch directory for the end-to-end tests that run the built qir in it, as cron
// would: the configuration is qir.cfg there, the program's output lands in out.txt, and
// dates come out in UTC. Needs FTN_BIN_DIR (the test target's definition).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/command.h"
#include "platform/paths.h"

namespace ftn_test {

class QirRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qir_run_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // qir refuses an outbound directory that is not there; every case has one.
        std::filesystem::create_directories(at("out"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string at(const std::string& name) const { return platform::join_path(dir, name); }
    // Runs "qir <mode> qir.cfg" in the scratch directory; its exit code, or -1.
    int run_qir_mode(const std::string& mode) const {
        const std::string cmd = "cd " + platform::shell_quote(dir) + " && TZ=UTC0 " +
                                platform::shell_quote(std::string(FTN_BIN_DIR) + "/qir") + " " +
                                platform::shell_quote(mode) + " qir.cfg >out.txt 2>&1";
        return platform::run_command(cmd);
    }

    std::string dir;
};

}  // namespace ftn_test
