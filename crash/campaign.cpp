/*
 * Tests how mail processing survives being killed: a generated tree is processed once without
 * interruption, then each trial kills a run on a fresh copy, reruns it until it ends normally and
 * checks what is left. prepare has to succeed before any trial, because the uninterrupted run
 * supplies the range the kill points are drawn from and the reference the trees are checked
 * against. Worker threads share that setup read-only, and each trial has its own directory and its
 * own result slot, so only the progress line needs a lock.
 */
#include "crash/campaign.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "crash/checker.h"

namespace crash {

namespace fs = std::filesystem;

namespace {

// The SplitMix64 step: neighbouring inputs such as consecutive trial numbers give unrelated
// outputs. The unsigned arithmetic is meant to wrap.
std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct TrialOutcome {
    unsigned trial = 0;
    KillPlan plan;
    bool killed = false;
    std::string killed_call;
    CheckResult result;
};

// Filled by run_campaign and prepare, then only read; the trials use it from several threads
// without a lock.
struct Setup {
    std::string work, tree;
    Expectation expected;
    Reference reference;
    RunResult clean_run;
    CheckResult clean_check;
};

std::string describe_tree(const CampaignOptions& o, const Expectation& e) {
    std::string links;
    for (const ftn::FtnAddress& a : e.receivers)
        links += (links.empty() ? "" : " and ") + ftn::format_address(a);
    char s[512];
    if (o.spec.mode == Mode::import)
        std::snprintf(s, sizeof s,
                      "%u Type 2+ packets of %u echomail messages (%zu) from 2:250/1 over %u *.MSG areas "
                      "with dupe files; each to be stored once and forwarded once to %s",
                      o.spec.packets, o.spec.per_packet, e.messages.size(), o.spec.areas, links.c_str());
    else
        std::snprintf(s, sizeof s,
                      "%zu unsent local messages in %u *.MSG areas; each to be sent once to %s and "
                      "marked Sent",
                      e.messages.size(), o.spec.areas, links.c_str());
    return s;
}

// The arguments that give the same tree and the same kill points.
std::string same_campaign_args(const CampaignOptions& o) {
    // A default spec to compare with: only settings that differ from it are written out, so the
    // printed command stays short.
    const TreeSpec d;
    std::string s = std::string("--mode ") + mode_name(o.spec.mode) + " --seed " + std::to_string(o.seed);
    if (o.by_time) s += " --by-time";
    if (o.spec.areas != d.areas) s += " --areas " + std::to_string(o.spec.areas);
    if (o.spec.mode == Mode::import) {
        if (o.spec.packets != d.packets) s += " --packets " + std::to_string(o.spec.packets);
        if (o.spec.per_packet != d.per_packet) s += " --per-packet " + std::to_string(o.spec.per_packet);
    } else if (o.spec.local_messages != d.local_messages) {
        s += " --messages " + std::to_string(o.spec.local_messages);
    }
    return s;
}

// The order matters: a timeout hides whatever else the run reported, and an Ending line counts for
// more than the killed flag.
std::string ending_text(const RunResult& r) {
    if (r.timed_out) return "timed out";
    if (!r.ending.empty()) return "Ending-" + r.ending;
    if (r.killed) return "killed";
    return "no Ending line, exit code " + std::to_string(r.exit_code);
}

TrialOutcome run_trial(const CampaignOptions& o, const Setup& s, unsigned trial, std::size_t reasons_kept) {
    TrialOutcome t;
    t.trial = trial;
    t.plan = kill_plan(o, trial, s.clean_run.calls, s.clean_run.seconds);
    const std::string dir = s.work + "/trial-" + std::to_string(trial);
    const std::string node = dir + "/node";
    // A kept work directory may still hold this trial from an earlier campaign, and fs::copy
    // without an overwrite option fails on files that exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(s.tree, node, fs::copy_options::recursive);

    const RunResult killed = o.runner.run(node, o.spec.mode, t.plan, dir + "/run-1.txt");
    // A run that timed out is not counted as killed, whatever else the runner reports.
    t.killed = killed.killed && !killed.timed_out;
    t.killed_call = killed.killed_call;

    std::vector<std::string> run_faults;
    if (killed.timed_out) run_faults.push_back("the run to be killed timed out");
    bool normal = false;
    // Stops at the first rerun that ends normally, but the failed ones before it still count as
    // run faults. Rerun 1 writes run-2.txt, since run-1.txt belongs to the killed run. With no
    // reruns allowed, the fault below is always added.
    for (unsigned i = 1; i <= o.reruns && !normal; ++i) {
        const RunResult r =
            o.runner.run(node, o.spec.mode, KillPlan{}, dir + "/run-" + std::to_string(i + 1) + ".txt");
        normal = !r.timed_out && r.ending == "Normal";
        if (!normal) run_faults.push_back("rerun " + std::to_string(i) + ": " + ending_text(r));
    }
    if (!normal) run_faults.push_back("no rerun of " + std::to_string(o.reruns) + " ended normally");

    // The tree is checked even when no rerun ended normally. The run faults had to wait in their
    // own list because this assignment replaces the whole result.
    t.result = check_tree(node, s.expected, &s.reference, reasons_kept);
    for (std::string& f : run_faults) t.result.add(Fault::run, std::move(f));
    if (!o.keep && o.only_trial == 0) fs::remove_all(dir);
    return t;
}

void print_reasons(const CheckResult& r, const char* indent) {
    for (std::size_t k = 0; k < kFaultKinds; ++k) {
        if (!r.counts[k]) continue;
        std::printf("%s%s: %u\n", indent, fault_name(Fault(k)), r.counts[k]);
        for (const std::string& why : r.reasons[k]) std::printf("%s  %s\n", indent, why.c_str());
        // The count covers every fault but only the first reasons are kept: 60 faults with 50
        // reasons print 50 lines and then the dots.
        if (r.reasons[k].size() < r.counts[k]) std::printf("%s  ...\n", indent);
    }
}

bool prepare(const CampaignOptions& o, Setup& s) {
    s.tree = s.work + "/tree";
    fs::remove_all(s.tree);
    fs::create_directories(s.tree);
    // This tree is the master that every trial copies; no run works in it directly, so all start
    // from the same state.
    s.expected = write_tree(s.tree, o.spec);
    const std::string clean = s.work + "/uninterrupted";
    fs::remove_all(clean);
    fs::create_directories(clean);
    fs::copy(s.tree, clean + "/node", fs::copy_options::recursive);
    s.clean_run = o.runner.run(clean + "/node", o.spec.mode, KillPlan{}, clean + "/run.txt", true);
    // Checked without a reference, because the reference is taken from this very tree on the next
    // line. Faults found here are printed but do not stop the campaign.
    s.clean_check = check_tree(clean + "/node", s.expected);
    s.reference = take_reference(clean + "/node", s.expected);
    std::printf("  uninterrupted run: %.3f s, %lu file-changing calls, %s, %s\n", s.clean_run.seconds,
                s.clean_run.calls, ending_text(s.clean_run).c_str(),
                s.clean_check.clean() ? "clean" : "NOT CLEAN:");
    print_reasons(s.clean_check, "    ");
    // Without counted calls there is no range to draw a call from; kills by time need only the
    // duration, so they go on with a count of 0.
    if (s.clean_run.ending != "Normal" || (s.clean_run.calls == 0 && !o.by_time)) {
        std::printf(
            "  the uninterrupted run must end normally and its calls be counted (%s); giving up,\n"
            "  its tree and output are in %s\n",
            s.clean_run.calls == 0 ? "no calls counted: is the kill module preloaded?"
                                   : "it did not end normally",
            clean.c_str());
        return false;
    }
    if (!o.keep && o.only_trial == 0) fs::remove_all(clean);
    return true;
}

std::string make_work_dir(const CampaignOptions& o, bool& remove_after) {
    remove_after = false;
    if (!o.work.empty()) {
        fs::create_directories(o.work);
        // Made absolute so that the paths built from it do not depend on the current directory. A
        // directory the user named is never marked for removal.
        return fs::absolute(o.work).string();
    }
    // mkdtemp writes the final name over the X's, so this has to be a writable array, and
    // returning it gives the real path.
    char tmpl[] = "/tmp/crashtest-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a scratch directory");
    remove_after = !o.keep && o.only_trial == 0;
    return tmpl;
}

}  // namespace

KillPlan kill_plan(const CampaignOptions& o, unsigned trial, unsigned long calls, double seconds) {
    // Mixing the seed before adding the trial keeps seed 1, trial 2 apart from seed 2, trial 1,
    // whose plain sums are equal. The shift leaves 53 bits, which a double holds exactly, so the
    // fraction is at least 0 and below 1. Nothing depends on thread order, so a trial can be
    // repeated alone.
    const double fraction = double(splitmix64(splitmix64(o.seed) + trial) >> 11) / double(1ull << 53);
    KillPlan p;
    if (o.by_time) {
        p.kind = KillPlan::Kind::after_delay;
        p.delay_seconds = seconds * fraction;
    } else {
        p.kind = KillPlan::Kind::at_call;
        // Calls are numbered from 1: with 200 calls a fraction of 0 gives call 1, 0.5 gives 101
        // and 0.999 gives 200. A call given in the options replaces the draw, even if the number
        // of calls differs this time.
        p.call = o.call ? o.call : 1 + static_cast<unsigned long>(fraction * double(calls));
    }
    return p;
}

namespace {

int report_one_trial(const CampaignOptions& o, const Setup& s) {
    // Uses the same trial number as the full campaign, hence the same draw, but keeps up to 50
    // reasons of each kind for a closer look.
    const TrialOutcome t = run_trial(o, s, unsigned(o.only_trial), 50);
    std::string how = "killed " + t.plan.describe();
    if (!t.killed)
        how = "to be killed " + t.plan.describe() + ", but the run ended first";
    else if (!t.killed_call.empty())
        how = t.killed_call;
    std::printf("  trial %u, %s\n", t.trial, how.c_str());
    std::printf("  %s\n", t.result.clean() ? "clean" : "faults:");
    print_reasons(t.result, "    ");
    std::printf("  its tree: %s/trial-%u/node (the runs' output beside it)\n", s.work.c_str(), t.trial);
    return t.result.clean() ? 0 : 1;
}

std::vector<TrialOutcome> run_all_trials(const CampaignOptions& o, const Setup& s) {
    // Sized once before the threads start and not resized, so each worker can write its own
    // element without a lock.
    std::vector<TrialOutcome> outcomes(o.trials);
    std::atomic<unsigned> next{0}, finished{0};
    std::mutex print;
    const bool show_progress = ::isatty(2);
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker. Trials are numbered from 1,
        // so index 0 is trial 1.
        for (unsigned i; (i = next++) < o.trials;) {
            try {
                outcomes[i] = run_trial(o, s, i + 1, CheckResult::kReasonsKept);
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would end the whole program, so it
                // becomes a run fault of this trial and the worker goes on with the next.
                outcomes[i].trial = i + 1;
                outcomes[i].result.add(Fault::run, std::string("the trial could not run: ") + e.what());
            }
            const unsigned done = ++finished;
            if (show_progress) {
                std::lock_guard<std::mutex> lock(print);
                std::fprintf(stderr, "\r  %u of %u trials", done, o.trials);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < std::max(1u, o.jobs); ++j) pool.emplace_back(worker);
    // All workers must have finished before the outcomes are read or the work directory is
    // removed.
    for (std::thread& t : pool) t.join();
    if (show_progress) std::fprintf(stderr, "\r%30s\r", "");
    return outcomes;
}

// The table of faults and the first trials of each; true when every trial was clean.
bool print_report(const CampaignOptions& o, const std::vector<TrialOutcome>& outcomes) {
    std::array<unsigned, kFaultKinds> total{}, trials_with{};
    unsigned killed = 0, clean = 0;
    for (const TrialOutcome& t : outcomes) {
        killed += t.killed;
        clean += t.result.clean();
        for (std::size_t k = 0; k < kFaultKinds; ++k) {
            // Two different sums: a trial with three faults of one kind adds 3 to the total but 1
            // to the trials.
            total[k] += t.result.counts[k];
            trials_with[k] += t.result.counts[k] != 0;
        }
    }
    std::printf("  trials: %u, killed %u", o.trials, killed);
    if (killed != o.trials) std::printf(" (%u ended before their kill)", o.trials - killed);
    std::printf(", clean %u\n\n", clean);
    std::printf("  %-22s %18s %10s\n", "fault", "messages or files", "trials");
    for (std::size_t k = 0; k < kFaultKinds; ++k)
        std::printf("  %-22s %18u %10u\n", fault_name(Fault(k)), total[k], trials_with[k]);

    constexpr unsigned kTrialsShown = 5;
    bool any = false;
    for (std::size_t k = 0; k < kFaultKinds; ++k) {
        if (!trials_with[k]) continue;
        if (!any) {
            std::printf(
                "\n  first trials of each fault; rerun one and keep its tree with\n"
                "    crashtest %s --trial K%s\n",
                same_campaign_args(o).c_str(), o.by_time ? "" : " [--call N, the call shown]");
            any = true;
        }
        std::printf("  %s:\n", fault_name(Fault(k)));
        unsigned shown = 0;
        for (const TrialOutcome& t : outcomes) {
            if (!t.result.counts[k]) continue;
            // The sixth trial with this fault ends the list. Outcomes stand in trial order
            // whichever worker finished first, so these are the lowest numbers.
            if (shown++ == kTrialsShown) break;
            // front() relies on at least one reason being kept for every kind that was counted.
            std::printf("    trial %u, killed %s (%u in all): %s\n", t.trial, t.plan.describe().c_str(),
                        t.result.counts[k], t.result.reasons[k].front().c_str());
        }
    }
    return clean == o.trials;
}

}  // namespace

// Returns 0 when all checked trials were clean, 1 when faults were found and 2 when the campaign
// could not be carried out.
int run_campaign(const CampaignOptions& o) {
    bool remove_after = false;
    Setup s;
    const std::string what =
        o.only_trial ? "trial " + std::to_string(o.only_trial) : std::to_string(o.trials) + " trials";
    std::printf("qir %s kill campaign, seed %llu: %s\n", mode_letter(o.spec.mode), (unsigned long long)o.seed,
                what.c_str());
    try {
        s.work = make_work_dir(o, remove_after);
        // Leaves before the clean-up at the end, so the tree and output that prepare names in its
        // message are still there.
        if (!prepare(o, s)) return 2;
        std::printf("  tree: %s\n", describe_tree(o, s.expected).c_str());
        std::printf(
            "  kills: %s, then up to %u reruns until one ends normally\n",
            o.by_time ? "SIGKILL after a delay drawn within the uninterrupted run's time"
                      : "SIGKILL just before a file-changing call drawn from all of the uninterrupted run's",
            o.reruns);
        if (o.only_trial > 0) return report_one_trial(o, s);
    } catch (const std::exception& e) {
        // Flushed first so that the buffered report comes before the error when both streams go to
        // the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "crashtest: %s\n", e.what());
        return 2;
    }
    const bool all_clean = print_report(o, run_all_trials(o, s));
    if (remove_after)
        fs::remove_all(s.work);
    else
        std::printf("\n  trees kept in %s\n", s.work.c_str());
    return all_clean ? 0 : 1;
}

}  // namespace crash
