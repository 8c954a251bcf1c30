// The toss benchmark: qir I against crashmail (where it is installed) on the same generated
// packets, beside the file-system floor, for each base format asked for; then qir alone at
// growing batch sizes. See usage() for the options; `make bench ARGS="..."` passes them.
//
// Every figure is of a whole process: wall time around it, its peak memory from wait4(), and
// its system calls from a second, separate run under `strace -f -c` (so strace's slowdown
// never reaches the timings). Before each timed run the tree is written out (sync), so no
// program pays for the writeback of the one before. The programs are started by a small
// launcher process (runner.h says why), and the machine's load is printed at the start and
// the end, since other work on the machine moves every figure.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/toss/arrival.h"
#include "bench/toss/report.h"
#include "bench/toss/runner.h"
#include "bench/toss/scratch.h"
#include "bench/toss/tossers.h"
#include "bench/toss/workload.h"
#include "platform/command.h"
#include "tests/test_support/packet_builder.h"

namespace fs = std::filesystem;
using namespace toss_bench;

namespace {

volatile sig_atomic_t g_interrupted = 0;

struct Options {
    WorkloadShape shape;
    std::vector<Base> bases = {Base::msg, Base::squish, Base::jam};
    std::vector<std::size_t> scale = {10000, 100000, 1000000};
    std::vector<std::size_t> area_scale;  // none unless asked for
    bool crashmail = true;
    bool strace = true;
    bool keep = false;
    std::size_t runs = 1;
    std::string tmp = "/tmp";
};

void usage() {
    std::printf(
        "usage: toss_bench [options]\n"
        "  --messages N     messages in the comparison (default 100000)\n"
        "  --areas N        echo areas they are spread over at random (default 100)\n"
        "  --per-packet N   messages in each Type 2+ packet (default 100)\n"
        "  --base LIST      msg, squish, jam or all, comma-separated (default all)\n"
        "  --scale LIST     batch sizes for qir alone, comma-separated, or none\n"
        "                   (default 10000,100000,1000000)\n"
        "  --area-scale LIST  area counts for qir alone with the comparison's batch,\n"
        "                   comma-separated (say 100,10000); none by default\n"
        "  --no-crashmail   leave crashmail out even when it is installed\n"
        "  --no-strace      do not count system calls\n"
        "  --runs N         timed runs of each program, the median kept (default 1)\n"
        "  --seed N         the generator's seed (default 1)\n"
        "  --tmp DIR        where the scratch trees go (default /tmp)\n"
        "  --keep           keep the scratch trees (the last of each program and size)\n"
        "  --fast-search    qir finds areas by binary search over buffered area tables\n"
        "                   (fast_search, diskbuftag, diskbufecho, use_xms), as a hub of\n"
        "                   thousands of areas would set it up\n"
        "Exit status 1 when qir stored some messages of a run but not all of them.\n");
}

bool parse_count(const char* text, std::size_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (!*text || *end || v == 0) return false;
    out = std::size_t(v);
    return true;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        std::size_t n = 0;
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else if (a == "--no-crashmail") {
            o.crashmail = false;
        } else if (a == "--no-strace") {
            o.strace = false;
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--fast-search") {
            o.shape.fast_search = true;
        } else if (!value) {
            std::fprintf(stderr, "toss_bench: %s needs a value\n", a.c_str());
            return false;
        } else if (a == "--messages" || a == "--areas" || a == "--per-packet" || a == "--seed" ||
                   a == "--runs") {
            if (!parse_count(value, n)) {
                std::fprintf(stderr, "toss_bench: %s takes a number above 0, not '%s'\n", a.c_str(), value);
                return false;
            }
            if (a == "--messages") o.shape.messages = n;
            if (a == "--areas") o.shape.areas = n;
            if (a == "--per-packet") o.shape.per_packet = n;
            if (a == "--seed") o.shape.seed = std::uint32_t(n);
            if (a == "--runs") o.runs = n;
            ++i;
        } else if (a == "--base") {
            o.bases.clear();
            for (const std::string& b : split(value)) {
                if (b == "all") {
                    o.bases = {Base::msg, Base::squish, Base::jam};
                    continue;
                }
                std::optional<Base> base = base_of_option(b);
                if (!base) {
                    std::fprintf(stderr, "toss_bench: no base format '%s' (msg, squish, jam, all)\n", b.c_str());
                    return false;
                }
                o.bases.push_back(*base);
            }
            ++i;
        } else if (a == "--scale" || a == "--area-scale") {
            std::vector<std::size_t>& list = a == "--scale" ? o.scale : o.area_scale;
            list.clear();
            if (std::string(value) != "none")
                for (const std::string& s : split(value)) {
                    if (!parse_count(s.c_str(), n)) {
                        std::fprintf(stderr, "toss_bench: %s takes counts or none, not '%s'\n", a.c_str(), s.c_str());
                        return false;
                    }
                    list.push_back(n);
                }
            ++i;
        } else if (a == "--tmp") {
            o.tmp = value;
            ++i;
        } else {
            std::fprintf(stderr, "toss_bench: unknown option %s\n", a.c_str());
            usage();
            return false;
        }
    }
    return !o.bases.empty();
}

// What the tossers log when a message cannot go to its area.
const std::vector<std::string> kAstray = {"No message base driver", "Bad", "bad", "Error", "Unable"};

// The first line of a log holding one of the words; "" when none does.
std::string first_line_with(const std::string& log, const std::vector<std::string>& words) {
    std::istringstream lines(ftn_test::read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const std::string& w : words)
            if (line.find(w) != std::string::npos) return line;
    }
    return "";
}

// The run of median wall time among some (at least one).
RunResult median_run(std::vector<RunResult> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const RunResult& x, const RunResult& y) { return x.wall_seconds < y.wall_seconds; });
    return runs[runs.size() / 2];
}

// One program measured on one workload: a fresh tree for the timed run, counted and thrown
// away, then a fresh tree for the strace run.
struct Bench {
    const Options& options;
    Launcher& launcher;
    std::string root;
    std::string strace;   // empty: not counted
    std::string strace_note;

    std::string fresh_dir(const std::string& name) {
        std::string dir = root + "/" + name;
        remove_tree(dir);
        fs::create_directories(dir);
        return dir;
    }

    void done_with(const std::string& dir) {
        if (!options.keep) remove_tree(dir);
    }

    // `prepare_in(dir)` makes a fresh tree and returns the command; `check(dir, r)` counts
    // what arrived. With several runs the one of median wall time is kept, and the fewest
    // messages any run stored.
    template <typename PrepareIn, typename Check>
    ProgramResult measure(const std::string& name, const std::string& label, std::size_t messages,
                          PrepareIn prepare_in, Check check) {
        ProgramResult r;
        r.name = name;
        r.messages = messages;
        std::vector<RunResult> runs;
        for (std::size_t i = 0; i < options.runs && !g_interrupted; ++i) {
            std::string dir = fresh_dir(label);
            std::vector<std::string> argv = prepare_in(dir);
            if (argv.empty()) {
                r.not_run = "could not set up " + dir;
                return r;
            }
            ::sync();
            RunResult run = launcher.run(argv, dir, dir + "/output.txt");
            if (!run.started) {
                r.not_run = argv.front() + " did not start (exit " + std::to_string(run.exit_code) + ")";
                return r;
            }
            ProgramResult counted = r;
            check(dir, counted);
            if (runs.empty() || counted.stored < r.stored) r = counted;
            runs.push_back(run);
            if (options.keep) std::printf("  (kept %s)\n", dir.c_str());
            done_with(dir);
        }
        if (runs.empty()) {
            r.not_run = "interrupted";
            return r;
        }
        r.timed = median_run(std::move(runs));
        count_calls(r, label, prepare_in);
        return r;
    }

    ProgramResult measure_tosser(const Tosser& t, const std::string& binary, const Workload& w, Base b,
                                 const std::string& label) {
        return measure(
            t.name, label, w.shape.messages, [&](const std::string& dir) { return t.prepare(w, b, binary, dir); },
            [&](const std::string& dir, ProgramResult& r) {
                std::vector<std::size_t> per_area = count_stored_per_area(b, dir, w.shape.areas);
                r.stored = r.areas_short = 0;
                for (std::size_t a = 0; a < per_area.size(); ++a) {
                    r.stored += per_area[a];
                    if (per_area[a] != w.per_area[a]) ++r.areas_short;
                }
                r.sent_on = count_packed_echomail(dir + "/" + t.outbound);
                r.bad = t.count_bad(dir);
                if (!r.all_arrived()) r.log_note = first_line_with(dir + "/" + t.log, kAstray);
            });
    }

    ProgramResult measure_floor(const std::string& binary, const Workload& w) {
        return measure(
            "file-system floor", "floor", w.shape.messages,
            [&](const std::string& dir) { return prepare_floor(w, binary, dir); },
            [&](const std::string& dir, ProgramResult& r) {
                r.stored = r.areas_short = 0;
                for (std::size_t a = 0; a < w.shape.areas; ++a) {
                    std::size_t n = count_msg_files(dir + "/bases/" + area_dir_name(a));
                    r.stored += n;
                    if (n != w.per_area[a]) ++r.areas_short;
                }
            });
    }

    template <typename PrepareIn>
    void count_calls(ProgramResult& r, const std::string& label, PrepareIn prepare_in) {
        if (strace.empty()) {
            r.syscalls_note = strace_note;
            return;
        }
        std::string dir = fresh_dir(label + "-strace");
        std::vector<std::string> argv = prepare_in(dir);
        ::sync();
        if (!argv.empty()) r.syscalls = count_syscalls(launcher, strace, argv, dir, dir + "/output.txt");
        if (!r.syscalls) r.syscalls_note = "strace gave no count";
        done_with(dir);
    }
};

// The rounds of one count as one result: the fewest messages any stored, the run of
// median wall time.
ProgramResult median_of(const std::vector<ProgramResult>& rounds) {
    ProgramResult r = rounds.front();
    for (const ProgramResult& x : rounds)
        if (x.stored < r.stored || !x.not_run.empty()) r = x;
    if (!r.not_run.empty()) return r;
    std::vector<RunResult> runs;
    for (const ProgramResult& x : rounds) runs.push_back(x.timed);
    r.timed = median_run(std::move(runs));
    return r;
}

// The median of the rounds' wall-time ratios of one count to another.
double median_ratio(const std::vector<ProgramResult>& of, const std::vector<ProgramResult>& to) {
    std::vector<double> ratios;
    for (std::size_t k = 0; k < of.size() && k < to.size(); ++k)
        if (to[k].timed.wall_seconds > 0) ratios.push_back(of[k].timed.wall_seconds / to[k].timed.wall_seconds);
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

std::string load_average() {
    double load[1] = {0};
    if (::getloadavg(load, 1) != 1) return "load average unknown";
    char text[48];
    std::snprintf(text, sizeof text, "load average %.1f", load[0]);
    return text;
}

bool interrupted() {
    if (g_interrupted) std::fprintf(stderr, "toss_bench: interrupted\n");
    return g_interrupted;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Ctrl-C reaches the child too; the bench waits for it, then cleans up and stops.
    struct sigaction on_signal {};
    on_signal.sa_handler = [](int) { g_interrupted = 1; };
    on_signal.sa_flags = SA_RESTART;
    sigaction(SIGINT, &on_signal, nullptr);
    sigaction(SIGTERM, &on_signal, nullptr);
    Launcher launcher;  // before anything large is made
    if (!launcher.ok()) {
        std::perror("toss_bench: fork");
        return 2;
    }
    // Output cut off (| head) must not leave the scratch trees behind. Only here, after the
    // launcher is forked: an ignored SIGPIPE would pass on to the programs measured.
    signal(SIGPIPE, SIG_IGN);

    const std::string bin = FTN_BIN_DIR;
    const std::string qir = bin + "/qir";
    const std::string floor = bin + "/fs_floor";
    const std::string crashmail = options.crashmail ? platform::find_program("crashmail") : "";
    std::string crashmail_absent =
        options.crashmail ? "crashmail is not installed (apt-get install crashmail)" : "left out (--no-crashmail)";

    std::string tmpl = options.tmp + "/toss-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::perror(tmpl.c_str());
        return 2;
    }
    Bench bench{options, launcher, tmpl, "", ""};
    if (options.strace) {
        bench.strace = platform::find_program("strace");
        if (bench.strace.empty()) bench.strace_note = "strace is not installed (apt-get install strace)";
    } else {
        bench.strace_note = "not counted (--no-strace)";
    }

    std::printf("toss benchmark, scratch trees under %s, %ld cores, %s; qir %s, crashmail %s, strace %s\n",
                bench.root.c_str(), sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str(), qir.c_str(),
                crashmail.empty() ? "-" : crashmail.c_str(), bench.strace.empty() ? "-" : bench.strace.c_str());

    if (options.runs > 1)
        std::printf("each figure is of the run of median wall time among %zu timed runs\n", options.runs);
    // What a program that does nothing shows when started the same way: no peak reads lower.
    RunResult idle = launcher.run({"/bin/true"}, bench.root, "/dev/null");
    if (idle.started)
        std::printf("peak memory of /bin/true started the same way: %.1f MB\n", double(idle.peak_kb) / 1024.0);

    int status = 0;
    auto generate = [&](std::size_t messages, const std::string& name) {
        WorkloadShape shape = options.shape;
        shape.messages = messages;
        std::string dir = bench.fresh_dir(name);
        return generate_workload(shape, dir);
    };
    auto lost_some = [](const ProgramResult& r) { return r.not_run.empty() && r.stored > 0 && !r.all_arrived(); };

    Workload w = generate(options.shape.messages, "packets");
    if (w.packets == 0) {
        std::fprintf(stderr, "toss_bench: could not write the packets under %s\n", bench.root.c_str());
        remove_tree(bench.root);
        return 2;
    }
    ProgramResult floor_row = bench.measure_floor(floor, w);

    // The first packet alone is tossed before each full run: a program that stores none of
    // it (qir in a base it has no driver for yet) would spend the whole run on bad mail.
    Workload probe = generate(std::min(options.shape.per_packet, options.shape.messages), "probe-packets");
    Options probe_options = options;
    probe_options.runs = 1;
    Bench probe_bench{probe_options, launcher, bench.root, "", "not counted: only the first packet was tossed"};
    auto toss = [&](const Tosser& t, const std::string& binary, Base b) {
        std::string label = std::string(t.short_name) + "-" + base_info(b).option;
        ProgramResult first = probe_bench.measure_tosser(t, binary, probe, b, label + "-probe");
        if (!first.not_run.empty() || first.stored > 0) return bench.measure_tosser(t, binary, w, b, label);
        first.full_messages = w.shape.messages;
        return first;
    };

    std::vector<std::pair<Base, ProgramResult>> qir_runs;
    for (Base b : options.bases) {
        if (interrupted()) break;
        const BaseInfo& info = base_info(b);
        std::vector<ProgramResult> rows;
        rows.push_back(toss(kQir, qir, b));
        ProgramResult cm;
        cm.name = kCrashmail.name;
        if (crashmail.empty())
            cm.not_run = crashmail_absent;
        else if (!info.crashmail)
            cm.not_run = std::string("crashmail has no ") + info.shown + " bases";
        else if (!interrupted())
            cm = toss(kCrashmail, crashmail, b);
        rows.push_back(cm);
        rows.push_back(floor_row);
        print_workload(w, info.shown);
        print_comparison(w, rows);
        if (lost_some(rows.front())) status = 1;
        qir_runs.emplace_back(b, rows.front());
    }

    // Each size is generated once and tossed into every base format; sizes equal to the
    // comparison's reuse its qir run.
    std::vector<std::vector<ScalePoint>> series(qir_runs.size());
    Bench timing_only = bench;  // the comparison counted the calls already
    timing_only.strace.clear();
    for (std::size_t messages : options.scale) {
        if (interrupted()) break;
        Workload big;
        bool reuse = messages == w.shape.messages;
        if (!reuse) big = generate(messages, "scale-packets");
        for (std::size_t i = 0; i < qir_runs.size() && !interrupted(); ++i) {
            const auto& [b, comparison] = qir_runs[i];
            const BaseInfo& info = base_info(b);
            ScalePoint p{messages, {}, {}};
            if (comparison.stored == 0)
                p.qir.not_run = std::string("qir stored nothing in ") + info.shown + " bases above";
            else if (reuse)
                p.qir = comparison;
            else if (big.packets == 0)
                p.qir.not_run = "could not write the packets";
            else
                p.qir = timing_only.measure_tosser(kQir, qir, big, b, std::string("qir-scale-") + info.option);
            if (lost_some(p.qir)) status = 1;
            series[i].push_back(p);
        }
        if (!reuse && !options.keep) remove_tree(bench.root + "/scale-packets");
    }
    for (std::size_t i = 0; i < qir_runs.size() && !options.scale.empty(); ++i)
        print_scaling(base_info(qir_runs[i].first).shown, series[i]);

    // The comparison's batch again over each area count, qir alone. The counts are taken
    // in turn, run after run, and each count's cost is told against the first's as the
    // median of those rounds' ratios: a machine whose speed drifts by a third within
    // minutes would otherwise weigh on whichever count ran while it was slow.
    std::vector<std::vector<ScalePoint>> by_areas(qir_runs.size());
    if (!options.area_scale.empty()) {
        std::vector<Workload> spread;
        for (std::size_t areas : options.area_scale) {
            if (interrupted()) break;
            WorkloadShape shape = options.shape;
            shape.areas = areas;
            spread.push_back(generate_workload(shape, bench.fresh_dir("area-packets-" + std::to_string(areas))));
        }
        Options one_run_options = options;
        one_run_options.runs = 1;
        Bench one_run{one_run_options, timing_only.launcher, timing_only.root, "", ""};
        for (std::size_t i = 0; i < qir_runs.size(); ++i) {
            const auto& [b, comparison] = qir_runs[i];
            // By area count: every round's result.
            std::vector<std::vector<ProgramResult>> rounds(spread.size());
            for (std::size_t round = 0; round < options.runs && !interrupted(); ++round) {
                for (std::size_t a = 0; a < spread.size() && !interrupted(); ++a) {
                    if (comparison.stored == 0 || spread[a].packets == 0) continue;
                    rounds[a].push_back(one_run.measure_tosser(kQir, qir, spread[a], b,
                                                               std::string("qir-areas-") + base_info(b).option));
                }
            }
            for (std::size_t a = 0; a < spread.size(); ++a) {
                ScalePoint p{options.area_scale[a], {}, {}};
                if (comparison.stored == 0)
                    p.qir.not_run = std::string("qir stored nothing in ") + base_info(b).shown + " bases above";
                else if (spread[a].packets == 0)
                    p.qir.not_run = "could not write the packets";
                else if (rounds[a].empty())
                    p.qir.not_run = "interrupted";
                else
                    p.qir = median_of(rounds[a]);
                if (a > 0 && !rounds[a].empty() && rounds[a].size() == rounds[0].size())
                    p.vs_first = median_ratio(rounds[a], rounds[0]);
                if (lost_some(p.qir)) status = 1;
                by_areas[i].push_back(p);
            }
        }
        if (!options.keep)
            for (std::size_t areas : options.area_scale) remove_tree(bench.root + "/area-packets-" + std::to_string(areas));
    }
    for (std::size_t i = 0; i < qir_runs.size() && !options.area_scale.empty(); ++i)
        print_area_scaling(base_info(qir_runs[i].first).shown, options.shape.messages, options.shape.fast_search,
                           by_areas[i]);

    std::printf("\nat the end: %s\n", load_average().c_str());
    if (options.keep)
        std::printf("scratch trees kept under %s\n", bench.root.c_str());
    else
        remove_tree(bench.root);
    return g_interrupted ? 130 : status;
}
