// crashtest: kills qir at random points of an import or an export and checks that every
// message still ends up exactly once where it belongs. See crash/README.md.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "crash/campaign.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: crashtest [--mode import|export] [--trials N] [--seed S] [--trial K] [--call C]\n"
                 "                 [--by-time] [--jobs J] [--reruns R] [--work DIR] [--keep]\n"
                 "                 [--areas A] [--packets P] [--per-packet M] [--messages M]\n"
                 "                 [--qir PATH] [--preload PATH]\n");
}

// A whole decimal number above 0.
bool positive_number(const std::string& s, unsigned long long& out) {
    // strtoull stops at the first character it can't use, so the end test turns away "12x", and
    // "abc" reads as 0 and fails the last test. `out` is written even on failure: look at the
    // result first.
    char* end = nullptr;
    out = std::strtoull(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0' && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
    crash::CampaignOptions o;
    // Defaults go in before the arguments are read, so that --qir and --preload can replace them.
    o.runner.qir = std::string(CRASH_BIN_DIR) + "/qir";
    o.runner.preload = CRASH_PRELOAD;

    using Number = unsigned long long;
    // The setters write into `o` by reference. They are reached only after positive_number, so a 0
    // doesn't get here, and the checks after the loop can take a zero call for none given.
    const std::map<std::string, std::function<void(Number)>> numbers = {
        {"--trials", [&](Number n) { o.trials = unsigned(n); }},
        {"--seed", [&](Number n) { o.seed = n; }},
        {"--trial", [&](Number n) { o.only_trial = long(n); }},
        {"--call", [&](Number n) { o.call = static_cast<unsigned long>(n); }},
        {"--jobs", [&](Number n) { o.jobs = unsigned(n); }},
        {"--reruns", [&](Number n) { o.reruns = unsigned(n); }},
        {"--areas", [&](Number n) { o.spec.areas = unsigned(n); }},
        {"--packets", [&](Number n) { o.spec.packets = unsigned(n); }},
        {"--per-packet", [&](Number n) { o.spec.per_packet = unsigned(n); }},
        {"--messages", [&](Number n) { o.spec.local_messages = unsigned(n); }},
    };
    const std::map<std::string, std::function<void(const std::string&)>> texts = {
        {"--work", [&](const std::string& v) { o.work = v; }},
        {"--qir", [&](const std::string& v) { o.runner.qir = v; }},
        {"--preload", [&](const std::string& v) { o.runner.preload = v; }},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        // Empty for the last argument. Options that need a value test has_value as well, so
        // "--seed" at the end of the line drops to the last branch and is refused.
        const std::string v = has_value ? argv[i + 1] : "";
        Number n = 0;
        bool ok = true;
        if (a == "--by-time") {
            o.by_time = true;
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--mode" && has_value) {
            // The value is skipped before it is judged; the error still names "--mode", because
            // `a` is a copy.
            ++i;
            if (v == "import" || v == "I")
                o.spec.mode = crash::Mode::import;
            else if (v == "export" || v == "E")
                o.spec.mode = crash::Mode::export_local;
            else
                ok = false;
        } else if (numbers.count(a) && has_value && positive_number(v, n)) {
            // A known option with a bad number fails the condition above and ends as a bad
            // argument, as "--trials 0" does.
            numbers.at(a)(n);
            ++i;
        } else if (texts.count(a) && has_value) {
            texts.at(a)(v);
            ++i;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "crashtest: bad argument %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (o.call && o.by_time) {
        std::fprintf(stderr, "crashtest: --call kills before a call, --by-time after a delay: not both\n");
        return 2;
    }
    // A trial chosen by hand is kept: --trial 7 --call 5 stays on trial 7.
    if (o.call && !o.only_trial) o.only_trial = 1;  // one kill point is one trial
    return crash::run_campaign(o);
}
