// A local TCP port held by a socket that is bound and never listens:
// connections to it are refused, and the kernel gives the port to no other
// socket that asks for a free one (a local service started by a test running
// beside this one) while the object lives. The socket allows address reuse,
// so a listener of the same test may bind the port beside it.
#pragma once

#include <netinet/in.h>

namespace testsupport {

class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    // The port; 0 when none could be bound.
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The loopback address with `port`.
sockaddr_in LoopbackAddress(int port);

// A socket bound to `port` (0: any free one) on the loopback address with
// address reuse, listening when `listen` is set; -1 on failure. `bound` gets
// the port.
int BindLoopback(int port, bool listen, int* bound);

}  // namespace testsupport
