// crashtest: kills qir at random points of an import or an export and checks that every
// message still ends up exactly once where it belongs. See crash/README.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool number(const char* s, unsigned long long& out) {
    char* end = nullptr;
    out = std::strtoull(s, &end, 10);
    return *s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    crash::CampaignOptions o;
    o.runner.qir = std::string(CRASH_BIN_DIR) + "/qir";
    o.runner.preload = CRASH_PRELOAD;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        const char* v = has_value ? argv[i + 1] : "";
        unsigned long long n = 0;
        auto take_number = [&](auto& field) {
            if (!has_value || !number(v, n) || n == 0) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            ++i;
            return true;
        };
        bool ok = true;
        if (a == "--mode" && has_value) {
            ++i;
            if (!std::strcmp(v, "import") || !std::strcmp(v, "I")) o.spec.mode = crash::Mode::import;
            else if (!std::strcmp(v, "export") || !std::strcmp(v, "E")) o.spec.mode = crash::Mode::export_local;
            else ok = false;
        } else if (a == "--trials") ok = take_number(o.trials);
        else if (a == "--seed") ok = take_number(o.seed);
        else if (a == "--trial") ok = take_number(o.only_trial);
        else if (a == "--call") ok = take_number(o.call);
        else if (a == "--jobs") ok = take_number(o.jobs);
        else if (a == "--reruns") ok = take_number(o.reruns);
        else if (a == "--areas") ok = take_number(o.spec.areas);
        else if (a == "--packets") ok = take_number(o.spec.packets);
        else if (a == "--per-packet") ok = take_number(o.spec.per_packet);
        else if (a == "--messages") ok = take_number(o.spec.local_messages);
        else if (a == "--by-time") o.by_time = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--work" && has_value) o.work = argv[++i];
        else if (a == "--qir" && has_value) o.runner.qir = argv[++i];
        else if (a == "--preload" && has_value) o.runner.preload = argv[++i];
        else ok = false;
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
    if (o.call && !o.only_trial) o.only_trial = 1;  // one kill point is one trial
    return crash::run_campaign(o);
}
