// fenwax as a sysop runs it: the built program in a scratch directory.
#include <gtest/gtest.h>

#include "arealist/area_list.h"
#include "arealist/fenwax.h"
#include "platform/command.h"
#include "tests/test_support/scratch_dir.h"

namespace {

std::string pad50(const std::string& s) { return s + std::string(50 - s.size(), ' '); }

TEST(FenwaxProgram, RunsFromTheCommandLine) {
    ftn_test::ScratchDir dir;
    dir.write("morvalis.txt", "alt.test\n");
    std::string fenwax = platform::shell_quote(ftn_test::built_program("fenwax"));
    auto usage = ftn_test::run_in(dir.path(), fenwax + " X");
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(usage.err, arealist::usage_text());
    auto r = ftn_test::run_in(dir.path(), fenwax + " '*' /m /o /i /l");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");  // not on a terminal: nothing to say on success, and no bell
    EXPECT_NE(dir.read("vozar.cfg").find("*ECHOI " + pad50("alt.test") + " /m/1 _ ]\r\n"), std::string::npos);
}

}  // namespace
