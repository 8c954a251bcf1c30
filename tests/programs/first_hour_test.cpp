// What a sysop meets in the first hour, run on the built programs as a shell or cron runs
// them: --help and --version, configuration mistakes told with file and line before any
// mail is touched, configurations that work from any directory, and silence on success
// when no terminal is watching.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/command.h"
#include "tests/test_support/scratch_dir.h"

namespace {

using ftn_test::built_program;
using ftn_test::run_in;
using ftn_test::ScratchDir;
using platform::shell_quote;

std::string program(const std::string& name) { return shell_quote(built_program(name)); }

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EveryProgram, AnswersHelpAndVersionBeforeAnythingElse) {
    const struct {
        const char* name;
        const char* version;
    } programs[] = {{"qir", "qir 0.7\n"},
                    {"yarp", "yarp 0.1\n"},
                    {"tavishen", "tavishen 0.3\n"},
                    {"tavconf", "tavconf 0.3\n"},
                    {"fenwax", "fenwax 0.7\n"}};
    ScratchDir dir;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        // Also where the other arguments would start a run: nothing is read or written.
        for (const char* args : {" --help", " -h", " I qir.cfg --help"}) {
            auto r = run_in(dir.path(), program(p.name) + args);
            EXPECT_EQ(r.exit_code, 0) << args;
            EXPECT_EQ(r.out.rfind("Usage: " + std::string(p.name) + " ", 0), 0u) << args << "\n" << r.out;
            EXPECT_TRUE(holds(r.out, "Example")) << r.out;
            EXPECT_FALSE(holds(r.out, ".EXE")) << r.out;
            EXPECT_FALSE(holds(r.out, "C:\\")) << r.out;
            EXPECT_EQ(r.err, "");
        }
        auto v = run_in(dir.path(), program(p.name) + " --version");
        EXPECT_EQ(v.exit_code, 0);
        EXPECT_EQ(v.out, p.version);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    // qir's usage names every mode.
    const std::string usage = run_in(dir.path(), program("qir") + " --help").out;
    for (const char* mode : {"  I  import", "  E  export", "  F  AreaFix", "  B  both", "  C  check"})
        EXPECT_TRUE(holds(usage, mode)) << mode;
    // tavishen's last argument is explained.
    EXPECT_TRUE(holds(run_in(dir.path(), program("tavishen") + " --help").out, "[smart]  "));
}

// A mistake is told on stderr and in the log with the file, the line and what was
// expected, and the run does nothing: no mail read, no packet, no journal.
TEST(QirConfiguration, MistakesAreToldAtOnceWithFileAndLine) {
    const struct {
        const char* what;
        std::string config;  // after "logfile qir.log" on line 1
        std::string told;
    } cases[] = {
        // (a line of tabs is blank, no mistake)
        {"unknown keyword", "address 2:250/10.0@fidonet\n\t\t\ninbuond in\n", "qir.cfg:4: unknown keyword \"inbuond\""},
        {"another one", "logfle other.log\n", "qir.cfg:2: unknown keyword \"logfle\""},
        {"bad address", "address 2:250/1\n",
         "qir.cfg:2: Bad address 2:250/1 skipped: the form is zone:net/node.point@domain"},
        {"missing inbound", "inbound in\ninbound nowhere\n", "qir.cfg:3: inbound directory "},
        {"missing outbound", "outbound nowhere/\n", "qir.cfg:2: outbound directory "},
        {"value on the next line", "outbound\nin\n", "qir.cfg:2: outbound needs a value on its line"},
        {"bad number", "shareretries many\n", "qir.cfg:2: shareretries \"many\": expected a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.make_dir("in");
        dir.write("in/00000001.pkt", "a packet that must stay");
        dir.write("qir.cfg", "logfile qir.log\n" + c.config);
        auto r = run_in(dir.path(), program("qir") + " I qir.cfg");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.told, 0), 0u) << r.err;
        EXPECT_TRUE(holds(r.err, "no mail was touched")) << r.err;
        EXPECT_TRUE(holds(dir.read("qir.log"), c.told)) << dir.read("qir.log");
        EXPECT_FALSE(holds(dir.read("qir.log"), "Import("));
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in", "qir.cfg", "qir.log"}));
        EXPECT_EQ(dir.read("in/00000001.pkt"), "a packet that must stay");
    }
    // A log whose directory is missing cannot hold the message: stderr still does.
    ScratchDir dir;
    dir.write("qir.cfg", "logfile nodir/qir.log\n");
    auto r = run_in(dir.path(), program("qir") + " E qir.cfg");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("qir.cfg:1: logfile nodir/qir.log: its directory nodir does not exist\n", 0), 0u) << r.err;
}

// The sample configuration, started from another directory as cron does: its relative
// names are its own directory's, and nothing is printed on success.
TEST(TheSample, RunsFromAnyDirectoryAndSaysNothingOnSuccess) {
    ScratchDir dir;
    std::filesystem::copy(std::string(FTN_SOURCE_DIR) + "/sample", dir.path(), std::filesystem::copy_options::recursive);
    ScratchDir elsewhere;
    auto check = run_in(elsewhere.path(), program("qir") + " C " + shell_quote(dir / "qir.cfg"));
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_TRUE(holds(check.out, "address     2:250/10.0@fidonet\n")) << check.out;
    EXPECT_TRUE(holds(check.out, "inbound     " + (dir / "inbound") + "\n")) << check.out;
    EXPECT_TRUE(holds(check.out, "dupe        FIDO.TEST: the newest 500 keys in " + (dir / "fido_test.dup")));
    EXPECT_TRUE(holds(check.out, "area        FIDO.TEST: *.MSG directory " + (dir / "msg/fido.test") +
                                     "; links 2:250/1.0@fidonet (Type 2.2) 2:250/2.0@fidonet (Type 2+)\n"))
        << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_FALSE(dir.exists("msg"));  // a check touches no mail
    EXPECT_FALSE(dir.exists("qir.log"));

    auto toss = run_in(elsewhere.path(), program("qir") + " I " + shell_quote(dir / "qir.cfg"));
    EXPECT_EQ(toss.exit_code, 20) << toss.err;
    EXPECT_EQ(toss.out, "");
    EXPECT_EQ(toss.err, "");
    EXPECT_EQ(dir.names("msg/fido.test"), (std::vector<std::string>{"3.msg", "4.msg"}));
    EXPECT_TRUE(holds(dir.read("qir.log"), "Ending-Normal"));
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{});

    if (platform::find_program("zip").empty()) GTEST_SKIP() << "zip is not installed (Debian package zip)";
    auto pack = run_in(elsewhere.path(), program("yarp") + " " + shell_quote(dir / "yarp.cfg"));
    EXPECT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(pack.out, "");
    EXPECT_EQ(pack.err, "");
    EXPECT_TRUE(dir.exists("out/00fa0002.hlo"));
    EXPECT_TRUE(holds(dir.read("yarp.log"), "packed via zip"));
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{});
}

TEST(YarpConfiguration, MistakesAreToldWithFileAndLineAndNothingIsPacked) {
    const struct {
        const char* what;
        std::string config;
        std::string told;
        bool logged;  // the configuration names a log that can be written
    } cases[] = {
        {"COMPRES for COMPRESS", "OUTBOUND out/\nLOGFILE yarp.log\nCOMPRES arj a\n",
         "yarp.cfg:3: unknown keyword \"COMPRES\"", true},
        {"bad address", "MYADDR 2:250\nOUTBOUND out/\n", "yarp.cfg:1: MYADDR 2:250: not an address", false},
        {"missing outbound", "OUTBOUND nowhere/\n", "yarp.cfg:1: the OUTBOUND directory ", false},
        {"missing log directory", "OUTBOUND out/\nLOGFILE nodir/yarp.log\n", "yarp.cfg:2: the directory ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.make_dir("out");
        dir.write("out/00010002.out", "a packet");
        dir.write("yarp.cfg", c.config);
        auto r = run_in(dir.path(), program("yarp") + " yarp.cfg");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(holds(r.err, c.told)) << r.err;
        EXPECT_EQ(dir.names("out"), std::vector<std::string>{"00010002.out"});
        EXPECT_EQ(dir.exists("yarp.log"), c.logged);
        if (c.logged) {
            EXPECT_TRUE(holds(dir.read("yarp.log"), " YARP " + c.told)) << dir.read("yarp.log");
        }
    }
}

// Cron must see a failure in the exit code, with the reason on stderr.
TEST(FailuresEndNonZero, WithTheirReasonOnStandardError) {
    ScratchDir dir;
    dir.make_dir("out");
    dir.write("out/00010002.out", "a packet");
    dir.write("yarp.cfg", "OUTBOUND out/\nLOGFILE yarp.log\nCOMPRESS no-such-archiver -a\n");
    const struct {
        const char* what;
        std::string command;
        int exit_code;
        const char* told;
    } cases[] = {
        {"qir: an unknown mode", program("qir") + " S qir.cfg", 1, "Usage: qir "},
        {"yarp: an archiver that is not there", program("yarp") + " yarp.cfg", 2, "not packed: no-such-archiver"},
        {"tavishen: no packet directory", program("tavishen") + " cfg in", 1, "Usage: tavishen "},
        {"tavishen: no archive directory", program("tavishen") + " . nowhere out", 3, "Runtime error 3"},
        {"fenwax: bad arguments", program("fenwax") + " X", 1, "Usage: fenwax "},
    };
    dir.write("tavishen.bin", std::string(543, '\0'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = run_in(dir.path(), c.command);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(holds(r.err, c.told)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The failed packing leaves the packet, no empty flow file, and no "packed via".
    EXPECT_EQ(dir.names("out"), std::vector<std::string>{"00010002.out"});
    EXPECT_FALSE(holds(dir.read("yarp.log"), "packed via"));
}

}  // namespace

namespace {

// `make install` with a staging root: every program, its man page, the configuration
// files' page and the sample configurations land under PREFIX inside DESTDIR.
TEST(MakeInstall, PlacesTheProgramsManPagesAndSamplesUnderDestdir) {
    if (platform::find_program("make").empty()) GTEST_SKIP() << "make is not installed";
    ScratchDir stage;
    const std::string build = std::filesystem::path(FTN_BIN_DIR).parent_path().string();
    auto r = run_in(FTN_SOURCE_DIR, "make install BUILD=" + shell_quote(build) + " PREFIX=/opt/ftn DESTDIR=" +
                                        shell_quote(stage.path()));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* p : {"qir", "yarp", "tavishen", "tavconf", "fenwax"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(run_in(stage.path(), shell_quote(stage / ("opt/ftn/bin/" + std::string(p))) + " --version")
                      .out.rfind(std::string(p) + " ", 0),
                  0u);
        const std::string page = stage / ("opt/ftn/share/man/man1/" + std::string(p) + ".1");
        EXPECT_TRUE(std::filesystem::exists(page));
        if (!platform::find_program("groff").empty()) {
            auto g = run_in(stage.path(), "groff -man -ww -z " + shell_quote(page));
            EXPECT_EQ(g.exit_code, 0);
            EXPECT_EQ(g.err, "") << "the man page has roff mistakes";
        }
    }
    EXPECT_TRUE(stage.exists("opt/ftn/share/man/man5/qir.cfg.5"));
    for (const char* f : {"qir.cfg", "yarp.cfg", "TAVISHEN.Cfg"})
        EXPECT_TRUE(stage.exists("opt/ftn/share/doc/ftn-suite/examples/" + std::string(f))) << f;
}

}  // namespace

namespace {

// On a terminal qir shows its status screen, but a terminal that takes no escape
// sequences (TERM=dumb, or no TERM at all) gets the banner alone, as plain text.
TEST(OnATerminal, DumbOrUnsetTermGetsNoEscapeSequences) {
    if (platform::find_program("script").empty()) GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
    ScratchDir dir;
    dir.write("qir.cfg", "logfile qir.log\n");
    const struct {
        const char* term;
        bool escapes;
    } cases[] = {{"TERM=dumb", false}, {"env -u TERM", false}, {"TERM=xterm", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        // script(1) gives qir a terminal of its own.
        auto r = run_in(dir.path(), "script -qec " + shell_quote(std::string(c.term) + " " + built_program("qir") +
                                                                 " E qir.cfg") + " /dev/null");
        EXPECT_EQ(r.exit_code, 10);  // nothing to export
        EXPECT_TRUE(holds(r.out, "QIR 0.7")) << r.out;
        EXPECT_EQ(holds(r.out, "\x1b"), c.escapes);
    }
}

}  // namespace
