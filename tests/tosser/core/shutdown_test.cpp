/*
 * Checks the end of a run and the modes that lead to it. end_run logs its reason, runs the
 * registered shutdown steps in a fixed order, brings back the user's screen and leaves with a code
 * that exit_code_of returns. run_mode logs the line of its mode, calls the phases set in
 * RunPhases, logs statistics where there is something to tell, and finishes through end_run. The
 * counters in the context carry the phases' results to the statistics and the exit code.
 */
#include "tosser/core/shutdown.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/test_support/core_fixture.h"
#include "tosser/core/run_log.h"
#include "tosser/startup/run_modes.h"
#include "tosser/core/status_screen.h"

namespace qir {
namespace {

class Shutdown : public testing::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ctx().settings.logfile = path("qir.log");
        ctx().settings.config_name = "qir.cfg";
    }
    // The log's texts, without the time stamps.
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        const std::string log = read("qir.log");
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = log.find("\r\n", at);
            // The stamp "  03 Mar 09:15:42 QIR  " is 23 characters long, and the text runs from
            // there to the CR LF. The loop relies on that pair ending each line.
            out.push_back(log.substr(at + 23, end - at - 23));
            at = end + 2;
        }
        return out;
    }
};

TEST_F(Shutdown, StepsRunInTheirOrderWhateverOrderTheyWereRegisteredIn) {
    std::vector<std::string> ran;
    // Makes a step that adds its word to ran. The word is copied into the step, since s is gone
    // when the step runs; ran is held by reference and outlives the end of the run.
    auto note = [&](std::string s) { return [&ran, s] { ran.push_back(s); }; };
    auto& r = ctx().shutdown;
    r.add(ShutdownStep::trim_dupes, "dupes", note("trim"));
    r.add(ShutdownStep::free_xms, "xms", note("xms"));
    r.add(ShutdownStep::delete_buffer_files, "buffers", note("buffers"));
    r.add(ShutdownStep::close_files, "files", note("files"));
    r.add(ShutdownStep::close_bases, "jam", note("jam"));
    // The same step under another name: both actions stay and run in the order they were added. A
    // name used twice at one step, as for the packet below, keeps the later action.
    r.add(ShutdownStep::close_bases, "squish", note("squish"));
    r.add(ShutdownStep::close_packet, "packet", note("old packet"));
    r.add(ShutdownStep::close_packet, "packet", note("packet"));  // replaces
    // Without this flag the trim step would be passed over.
    ctx().settings.flags.fix_dupes_later = true;
    EXPECT_EQ(exit_code_of([&] { end_run(ctx(), "Normal"); }), 10);
    EXPECT_EQ(ran, (std::vector<std::string>{"packet", "jam", "squish", "files", "buffers", "xms",
                                             "trim"}));
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Ending-Normal"}));
}

TEST_F(Shutdown, DupeTrimmingRunsOnlyWhenItWasDeferred) {
    bool trimmed = false;
    ctx().shutdown.add(ShutdownStep::trim_dupes, "dupes", [&] { trimmed = true; });
    exit_code_of([&] { end_run(ctx(), "Normal"); });
    EXPECT_FALSE(trimmed);
}

// A normal end tells by its code whether messages were handled; an end on an error has a
// code of its own whatever was counted, so cron can tell failure from success.
TEST_F(Shutdown, TheExitCodeFollowsTheLastPhasesCountOrTellsAnError) {
    const struct {
        const char* reason;
        std::uint32_t total_msgs;
        int exit_code;
    } cases[] = {{"Normal", 3, 20},
                 {"Normal", 0, 10},
                 {"Can't create dupe file!", 3, kExitEndedOnError},
                 {"Ick!", 0, kExitEndedOnError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        fresh_context();
        ctx().counters.total_msgs = c.total_msgs;
        EXPECT_EQ(exit_code_of([&] { end_run(ctx(), c.reason); }), c.exit_code);
    }
}

TEST_F(Shutdown, AStepThatEndsTheRunAgainDoesNotStopTheLaterSteps) {
    bool later = false;
    // This step ends the run from inside its end. The code turns from 10 into the error code and
    // both reasons are logged, yet free_xms, which comes later, still runs.
    ctx().shutdown.add(ShutdownStep::close_packet, "packet",
                       [&] { end_run(ctx(), "Ick!"); });
    ctx().shutdown.add(ShutdownStep::free_xms, "xms", [&] { later = true; });
    EXPECT_EQ(exit_code_of([&] { end_run(ctx(), "Normal"); }), kExitEndedOnError);
    EXPECT_TRUE(later);
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Ending-Normal", "Ending-Ick!"}));
}

TEST_F(Shutdown, TheUsersScreenAndCursorComeBack) {
    screen().cputs("user's prompt $ ");
    // Taken after the 16 characters of the prompt, so column 17 is what must come back.
    ctx().saved_cursor_x = screen().wherex();
    ctx().saved_cursor_y = screen().wherey();
    ctx().saved_screen = screen().save();
    draw_frame(ctx());
    screen().window(3, 3, 38, 22);
    screen().textattr(0x4F);
    exit_code_of([&] { end_run(ctx(), "Normal"); });
    EXPECT_EQ(screen().row_text(1, 1, 16), "user's prompt $ ");
    EXPECT_EQ(screen().row_text(2), std::string(80, ' '));
    EXPECT_EQ(screen().wherex(), 17);
    EXPECT_EQ(screen().attr(), 7);
    EXPECT_EQ(screen().current_window().left, 1);
}

// Phases that count messages and take time on the fixed clock.
struct FakePhase {
    platform::FixedClock* clock;
    std::uint32_t messages;
    int seconds;
    std::vector<char>* order;
    char name;
    void operator()(RunContext& ctx) const {
        order->push_back(name);
        EXPECT_EQ(ctx.counters.total_msgs, 0u);  // each phase starts from 0
        ctx.counters.total_msgs += messages;
        // Bytes are not expected to start from 0 as messages are: in mode B they add up over both
        // phases.
        ctx.counters.total_bytes += messages * 100;
        clock->set(clock->now() + seconds);
    }
};

class RunModes : public Shutdown {
protected:
    int run(char mode) {
        return exit_code_of([&] { run_mode(ctx(), mode, phases); });
    }
    RunPhases phases;
    std::vector<char> order;
};

TEST_F(RunModes, EachModeLogsItsLineAndRunsItsPhases) {
    phases.inbound_scan = FakePhase{clock_.get(), 0, 0, &order, 'i'};
    phases.export_scan = FakePhase{clock_.get(), 0, 0, &order, 'e'};
    phases.send_areafix_responses = FakePhase{clock_.get(), 0, 0, &order, 'f'};
    const struct {
        char mode;
        const char* line;
        const char* phases;
    } cases[] = {{'I', "Import(qir.cfg)", "i"}, {'E', "Export(qir.cfg)", "e"},
                 {'F', "AreaFix(qir.cfg)", "f"}, {'B', "Both(qir.cfg)", "ei"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fresh_context();
        // The log is appended to, so lines of the mode before would spoil the comparison.
        std::filesystem::remove(path("qir.log"));
        ctx().settings.logfile = path("qir.log");
        ctx().settings.config_name = "qir.cfg";
        order.clear();
        EXPECT_EQ(run(c.mode), 10);
        EXPECT_EQ(log_texts(), (std::vector<std::string>{c.line, "Ending-Normal"}));
        EXPECT_EQ(std::string(order.begin(), order.end()), c.phases);
    }
}

TEST_F(RunModes, AnUnknownModeRunsNothingAndEndsNormally) {
    phases.inbound_scan = FakePhase{clock_.get(), 5, 5, &order, 'i'};
    ctx().counters.total_msgs = 0;
    // No phase ran and nothing was counted, hence 10; the five messages of the fake phase would
    // have made it 20.
    EXPECT_EQ(run('X'), 10);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Ending-Normal"}));
}

TEST_F(RunModes, BothWithNothingToExportAndTwoImported) {
    phases.export_scan = FakePhase{clock_.get(), 0, 1, &order, 'e'};
    phases.inbound_scan = FakePhase{clock_.get(), 2, 2, &order, 'i'};
    EXPECT_EQ(run('B'), 20);
    // The export phase counted no message and gets no line. The time covers both phases, 1 + 2 = 3
    // seconds, and rates are rounded down: 2 / 3 = 0 and 200 / 3 = 66.
    EXPECT_EQ(log_texts(),
              (std::vector<std::string>{
                  "Both(qir.cfg)",
                  "Msgs:2 Sec:3 Msgs/Sec:0 Bytes:200 Bytes/Sec:66 Bad:0 Dupes:0",
                  "Ending-Normal"}));
}

TEST_F(RunModes, BothCountsTheExportPhaseOnItsOwnLine) {
    phases.export_scan = FakePhase{clock_.get(), 4, 2, &order, 'e'};
    phases.inbound_scan = FakePhase{clock_.get(), 6, 1, &order, 'i'};
    ctx().counters.bad_msgs = 1;
    ctx().counters.dupe_msgs = 2;
    EXPECT_EQ(run('B'), 20);
    // The last line counts the import's 6 messages alone, but the time and bytes of both phases: 2
    // + 1 = 3 seconds and 400 + 600 = 1000 bytes, hence 6 / 3 = 2 and 1000 / 3 = 333. Bad and
    // dupes stand the same in both lines, as no phase here adds to them.
    EXPECT_EQ(log_texts(),
              (std::vector<std::string>{
                  "Both(qir.cfg)",
                  "Export Phase:Msgs:4 Sec:2 Msgs/Sec:2 Bytes:400 Bytes/Sec:200 Bad:1 Dupes:2",
                  "Msgs:6 Sec:3 Msgs/Sec:2 Bytes:1000 Bytes/Sec:333 Bad:1 Dupes:2",
                  "Ending-Normal"}));
}

TEST_F(RunModes, NoStatisticsWithinTheFirstSecondOrWithoutMessages) {
    // Five messages in no time would leave the rates without a divisor, so the statistics are left
    // out; the code is 20 all the same.
    phases.inbound_scan = FakePhase{clock_.get(), 5, 0, &order, 'i'};
    EXPECT_EQ(run('I'), 20);
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Import(qir.cfg)", "Ending-Normal"}));
    fresh_context();
    std::filesystem::remove(path("qir.log"));
    ctx().settings.logfile = path("qir.log");
    ctx().settings.config_name = "qir.cfg";
    phases.inbound_scan = FakePhase{clock_.get(), 0, 9, &order, 'i'};
    EXPECT_EQ(run('I'), 10);
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Import(qir.cfg)", "Ending-Normal"}));
}

TEST_F(RunModes, AFailureEscapingAPhaseStillEndsThroughEndRun) {
    bool bases_closed = false;
    ctx().shutdown.add(ShutdownStep::close_bases, "test", [&] { bases_closed = true; });
    // The text of an ordinary exception becomes the reason for the end, so the log names the cause
    // and the shutdown steps still run.
    phases.inbound_scan = [](RunContext&) { throw std::runtime_error("disk on fire"); };
    EXPECT_EQ(run('I'), kExitEndedOnError);
    EXPECT_TRUE(bases_closed);
    EXPECT_EQ(log_texts(), (std::vector<std::string>{"Import(qir.cfg)", "Ending-disk on fire"}));
}

}  // namespace
}  // namespace qir
