#pragma once
// The kill campaign: one tree, one uninterrupted run to measure and to compare with, then
// for each trial a fresh copy of the tree, a run of qir killed at a point drawn from the
// seed and the trial number, reruns until one ends normally, and the check.
#include <cstdint>
#include <string>

#include "crash/qir_run.h"
#include "crash/tree.h"

namespace crash {

struct CampaignOptions {
    TreeSpec spec;
    unsigned trials = 100;
    std::uint64_t seed = 1;
    long only_trial = 0;     // > 0: run just this trial and keep its tree
    unsigned long call = 0;  // > 0: that one trial is killed before this call, whatever the seed
    bool by_time = false;    // kill after a delay instead of before a file-changing call
    unsigned jobs = 1;       // trials run side by side
    unsigned reruns = 3;     // runs after the kill, at most, to reach a normal end
    std::string work;        // scratch directory; empty: a new one in /tmp, removed after
    bool keep = false;       // keep every trial's tree
    QirRunner runner;
};

// The kill point of one trial: the same seed and trial give the same point, as a fraction
// of the uninterrupted run, so that a run one call longer (a log line that only a run
// crossing a second writes) moves few points and those by one call.
KillPlan kill_plan(const CampaignOptions& o, unsigned trial, unsigned long calls, double seconds);

// Runs the campaign and prints its report on standard output. Returns 0 when every trial
// was clean, 1 when a fault was found, 2 when the campaign could not run.
int run_campaign(const CampaignOptions& o);

}  // namespace crash
