// The busy flag yarp holds while it writes a flow file, and how it tells a flag that a
// killed program left behind from one that a live mailer holds.
#include "router/busy_flag.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "tests/router/yarp_run_fixture.h"
#include "tests/test_support/scratch_dir.h"

namespace yarp {
namespace {

using ftn_test::ScratchDir;

// Sets access and modification time to kNow minus the age, so the age is counted from the same
// fixed clock the tests hand to BusyFlag. A failed ASSERT here leaves only this helper; the
// calling test runs on.
void age_file(const std::string& path, std::time_t age) {
    struct timeval times[2] = {{kNow - age, 0}, {kNow - age, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(BusyFlag, IsMadeWithThisProcessIdAndRemovedWhenDone) {
    ScratchDir dir;
    const std::string path = dir / "00010002.bsy";
    {
        // The block bounds the flag's life, so the check after it sees what the destructor did to
        // the file.
        BusyFlag flag(path, kNow);
        EXPECT_TRUE(flag.held());
        EXPECT_EQ(dir.read("00010002.bsy"), std::to_string(::getpid()) + "\n");
        EXPECT_EQ(flag.removed_stale(), "");
    }
    EXPECT_FALSE(dir.exists("00010002.bsy"));
}

// What the flag file holds: nothing, the id of a process, or text without a number. The parent is
// the live holder that is not this run itself.
enum class Holder { nobody, ended, this_process, parent, text };

struct Found {
    const char* what;
    Holder holder;
    std::time_t age;
    bool taken;
    // An '@' stands for the process id, which is known only when the test runs.
    std::string says;  // part of removed_stale() when taken, of holder() otherwise
};

void PrintTo(const Found& f, std::ostream* os) { *os << f.what; }

class BusyFlagFound : public ::testing::TestWithParam<Found> {};

TEST_P(BusyFlagFound, IsTakenOnlyWhenNothingCanHoldItAnyMore) {
    const Found& c = GetParam();
    ScratchDir dir;
    std::string content;
    switch (c.holder) {
        case Holder::nobody: break;
        case Holder::ended: content = std::to_string(ended_process_id()) + "\n"; break;
        case Holder::this_process: content = std::to_string(::getpid()) + "\n"; break;
        case Holder::parent: content = std::to_string(::getppid()) + "\n"; break;
        case Holder::text: content = "busy\n"; break;
    }
    // In capitals, as a mailer of DOS descent writes it.
    dir.write("00010002.BSY", content);
    // Ageing comes after the write, since writing would set the time to the real clock again.
    age_file(dir / "00010002.BSY", c.age);
    std::string says = c.says;
    // The last character of the content is its newline and is left out: "4711\n" turns "process @
    // is gone" into "process 4711 is gone".
    if (auto at = says.find('@'); at != std::string::npos) says.replace(at, 1, content.substr(0, content.size() - 1));

    // Asks for the name in small letters while the file is in capitals, so the other flag must be
    // found whatever its case.
    BusyFlag flag(dir / "00010002.bsy", kNow);
    EXPECT_EQ(flag.held(), c.taken);
    EXPECT_EQ(flag.busy(), !c.taken);
    if (c.taken) {
        EXPECT_NE(flag.removed_stale().find(says), std::string::npos) << flag.removed_stale();
        // One name in small letters means that the old file is gone and a new one was made, not
        // the old one rewritten.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"00010002.bsy"});
        EXPECT_EQ(dir.read("00010002.bsy"), std::to_string(::getpid()) + "\n");
    } else {
        EXPECT_EQ(flag.holder(), says);
        EXPECT_EQ(flag.removed_stale(), "");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"00010002.BSY"});
        EXPECT_EQ(dir.read("00010002.BSY"), content);
    }
}

// Age counts only for a flag that names no process. The limit is 60 minutes and itself counts as
// old: one second less keeps the flag, exactly the limit gives it up. A named process decides
// alone, so an ended one loses its flag at age 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BusyFlagFound,
    ::testing::Values(Found{"EndedProcess", Holder::ended, 0, true, "process @ is gone"},
                      Found{"ThisProcess", Holder::this_process, 0, true, "process @, this run itself"},
                      // A live holder keeps it however long its session lasts.
                      Found{"LiveProcess", Holder::parent, 10 * kNamelessBusyFlagAge, false, "process @"},
                      Found{"EmptyAndNew", Holder::nobody, 0, false, ""},
                      Found{"EmptyJustYoungerThanTheAge", Holder::nobody, kNamelessBusyFlagAge - 1, false, ""},
                      Found{"EmptyOfTheAge", Holder::nobody, kNamelessBusyFlagAge, true, "names no process and is 60 minutes old"},
                      Found{"TextAndNew", Holder::text, 60, false, ""},
                      Found{"TextAndOld", Holder::text, 3 * kNamelessBusyFlagAge, true, "is 180 minutes old"}),
    [](const auto& info) { return std::string(info.param.what); });

// The digits are those of an ended process, so reading them as an id would free the flag at once.
// With the "x" the flag is nameless, and at age 0 it still holds.
TEST(BusyFlag, ANumberRunIntoTextNamesNoProcess) {
    ScratchDir dir;
    dir.write("00010002.bsy", std::to_string(ended_process_id()) + "x\n");
    age_file(dir / "00010002.bsy", 0);
    BusyFlag flag(dir / "00010002.bsy", kNow);
    EXPECT_TRUE(flag.busy());
    EXPECT_EQ(flag.holder(), "");
}

}  // namespace
}  // namespace yarp
