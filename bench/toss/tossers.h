#pragma once
// The programs on the bench and how each is set up for one base format: the directory
// tree of a run, its configuration file and the command line that tosses the inbound.
#include <optional>
#include <string>
#include <vector>

#include "bench/toss/workload.h"

namespace toss_bench {

enum class Base { msg, squish, jam };

struct BaseInfo {
    Base base;
    const char* option;      // as given to --base
    const char* shown;       // in the report
    const char* qir_word;    // qir's area type word
    const char* crashmail;   // crashmail's messagebase word; nullptr: it has no such base
};

const BaseInfo& base_info(Base b);
std::optional<Base> base_of_option(const std::string& option);

// Where area `a` keeps its messages, relative to a run's directory: the *.MSG directory
// itself, or the base path (without extension) inside the area's own directory.
std::string area_base_path(Base b, std::size_t area);

// A run's directory holds inbound/, the bases under bases/<area>/ and whatever the
// program needs besides. `prepare` makes that tree in `run_dir`, which must be an absolute
// path (crashmail wants absolute paths), and returns the command line to run inside it;
// empty when the tree could not be made or the program has no such base.
using Prepare = std::vector<std::string> (*)(const Workload& w, Base b, const std::string& binary,
                                             const std::string& run_dir);

struct Tosser {
    const char* name;        // in the report: "qir I"
    const char* short_name;  // in ratios and directory names: "qir"
    Prepare prepare;
    const char* outbound;    // where what it sends on goes, relative to the run directory
    const char* log;
    std::size_t (*count_bad)(const std::string& run_dir);  // messages it put to bad mail
};

extern const Tosser kQir;
extern const Tosser kCrashmail;

// The floor needs only the area directories and its plan.
std::vector<std::string> prepare_floor(const Workload& w, const std::string& floor_binary,
                                       const std::string& run_dir);

}  // namespace toss_bench
