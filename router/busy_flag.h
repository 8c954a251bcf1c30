#pragma once
// The mailer's busy flag of a node ("<node>.bsy" beside its flow files): binkd holds it
// while in a session with the node and rewrites or removes the flow files then, so a line
// appended meanwhile could be lost. yarp holds it while it writes a flow file, with its
// process id in it as binkd writes its own ("12345\n"), so a flag that a killed run left
// behind can be told from a live one.
#include <ctime>
#include <string>

namespace yarp {

// How old a flag that names no process (empty, not a number, unreadable) must be before
// it is taken as left behind: mailers that write no process id hold their flag for a
// session, and sessions of an hour are rare; a flag of that age is far more likely left
// by a program that died (or by a yarp from before flags held a process id).
constexpr std::time_t kNamelessBusyFlagAge = 60 * 60;

class BusyFlag {
public:
    // Takes the flag at `path` for this process. A flag there already (in any letter case)
    // keeps the node busy unless it is stale: its process is gone, it names this very
    // process (so it cannot be in a session: an earlier run with the same id left it), or
    // it names no process and is at least kNamelessBusyFlagAge old by `now`. A stale flag
    // is removed and the flag taken.
    BusyFlag(std::string path, std::time_t now);
    ~BusyFlag();
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

    bool held() const { return held_; }
    // Whether a flag of another holder is there (false: the flag cannot be created).
    bool busy() const { return busy_; }
    // Why a flag found there was taken as stale and removed ("process 123 is gone");
    // empty when none was.
    const std::string& removed_stale() const { return removed_stale_; }
    // Who holds it when busy: "process 123", or "" when the flag does not say.
    const std::string& holder() const { return holder_; }

private:
    enum class Found { stale, live, vanished };
    Found examine(const std::string& existing, std::time_t now);

    std::string path_;
    bool held_ = false;
    bool busy_ = false;
    std::string removed_stale_;
    std::string holder_;
};

}  // namespace yarp
