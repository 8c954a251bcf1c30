#pragma once
// The exactly-once check of a tree after its runs: every message of the expectation stored
// once in its area, sent once to each link that must get it, no file half-written, nothing
// in bad mail that is not a copy of a stored message, and the dupe files holding the keys
// of what was stored and of nothing else.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "crash/tree.h"

namespace crash {

enum class Fault {
    lost_in_base,        // a message stored nowhere (import) or whose file is gone (export)
    doubled_in_base,     // stored more than once
    lost_in_packets,     // never sent to a link that must get it
    doubled_in_packets,  // sent more than once to one link
    damaged,             // a half-written *.MSG, a cut packet, a message unlike the clean run's
    bad_mail,            // bad mail or a dupe copy that should not be there
    dupe_file,           // a dupe file missing a stored message's key or holding another's
    sent_mark,           // export: a message sent but not marked Sent, or marked and not sent
    stray,               // a file left where none should be (an inbound packet, a temp file)
    run,                 // a run that did not end normally (filled in by the caller)
};
inline constexpr std::size_t kFaultKinds = 10;

// Short names for the report ("lost in base", ...).
const char* fault_name(Fault f);

struct CheckResult {
    // How many messages or files each fault touched.
    std::array<unsigned, kFaultKinds> counts{};
    // The first few reasons of each fault, for the report.
    std::array<std::vector<std::string>, kFaultKinds> reasons;
    static constexpr std::size_t kReasonsKept = 3;
    std::size_t reasons_kept = kReasonsKept;

    void add(Fault f, std::string reason);
    unsigned count(Fault f) const { return counts[std::size_t(f)]; }
    bool clean() const;
};

// What a run without a kill left for each message: the stored file (import) and the
// packed message each link got. Messages that run did not leave exactly once are not in it.
struct Reference {
    std::map<unsigned, std::string> stored;
    std::vector<std::map<unsigned, std::string>> sent;  // by receiver
};

// Checks the tree in `dir` against `e`; with `ref`, every copy found must also be byte for
// byte the reference's.
// At most `reasons_kept` reasons of each fault are kept.
CheckResult check_tree(const std::string& dir, const Expectation& e, const Reference* ref = nullptr,
                       std::size_t reasons_kept = CheckResult::kReasonsKept);

// The reference of a tree that a run without a kill left.
Reference take_reference(const std::string& dir, const Expectation& e);

// The dupe-file key that the tosser makes for a message with this MSGID: kind 1, the
// CRC-32 of the origin and the serial, 9 bytes little-endian.
std::string msgid_dupe_entry(const std::string& origin, std::uint32_t serial);

}  // namespace crash
