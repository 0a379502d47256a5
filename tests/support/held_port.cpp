/*
 * Binds TCP sockets to the loopback address. BindLoopback creates, binds and optionally listens,
 * then reads back the port the kernel chose. HeldPort keeps such a socket open, never listening,
 * for its own lifetime so that port stays taken.
 */
#include "held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int BindLoopback(int port, bool listen, int* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = LoopbackAddress(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listen && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

// port_ stays 0 on failure, since BindLoopback then leaves it untouched.
HeldPort::HeldPort() { fd_ = BindLoopback(0, false, &port_); }

HeldPort::~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace testsupport
