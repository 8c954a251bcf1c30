#pragma once
// A network namespace of the test's own with only loopback up, for servers that listen on
// every address of the machine (a news server, jamnntpd): nothing outside sees them, and
// they see nothing of the machine's network. Making one needs root.
#include <string>

namespace ftn_test {

// Moves the calling thread into a network namespace of its own with loopback up, and back
// into the machine's when it goes out of scope. What is started meanwhile (a server, qir)
// stays there, and so do the sockets made meanwhile.
class PrivateNetwork {
public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    // Why no namespace could be made; empty when we are in one.
    const std::string& unavailable() const { return unavailable_; }
    // Why loopback is not up in it; empty when it is.
    const std::string& loopback_failure() const { return loopback_failure_; }

private:
    void bring_loopback_up();

    int home_ = -1;
    bool entered_ = false;
    std::string unavailable_;
    std::string loopback_failure_;
};

}  // namespace ftn_test
