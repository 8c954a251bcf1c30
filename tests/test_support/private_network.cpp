/*
 * Holds a descriptor of the starting network namespace, enters a new one with unshare and returns
 * through that descriptor with setns. Failed system calls in the constructor are kept as text for
 * the test to read, and the destructor undoes only the steps that were reached.
 */
#include "tests/test_support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ftn_test {

namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

PrivateNetwork::PrivateNetwork() {
    home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0) {
        unavailable_ = "cannot open /proc/self/ns/net: " + errno_text();
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        unavailable_ = "unshare(CLONE_NEWNET): " + errno_text();
        return;
    }
    entered_ = true;
    // A new network namespace starts with its loopback interface down, so even local connections
    // would fail without this.
    bring_loopback_up();
}

PrivateNetwork::~PrivateNetwork() {
    // A test that cannot get back would run every later test in the private namespace.
    if (entered_ && ::setns(home_, CLONE_NEWNET) != 0)
        std::fprintf(stderr, "cannot return to the machine's network namespace: %s\n", errno_text().c_str());
    if (home_ >= 0) ::close(home_);
}

void PrivateNetwork::bring_loopback_up() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // If the socket failed, the ioctl is skipped and errno still describes the socket error.
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
        loopback_failure_ = "cannot read the flags of lo: " + errno_text();
    } else {
        // Adds to the flags just read, so the interface's other flags keep their values.
        ifr.ifr_flags |= IFF_UP;
        if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) loopback_failure_ = "cannot set lo up: " + errno_text();
    }
    if (s >= 0) ::close(s);
}

}  // namespace ftn_test
