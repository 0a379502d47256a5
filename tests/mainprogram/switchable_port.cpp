/*
 * Relays TCP connections from a held loopback port to the service's port and lets a test switch
 * that relay off and on. Up binds the held port and starts an acceptor thread; each accepted
 * client gets its own pass thread, which connects to the target and copies bytes both ways. The
 * listener, the list of open sockets and the pass threads are shared under the mutex. Down cuts
 * them all, and the destructor calls Down before joining every pass thread.
 */
#include "switchable_port.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace mainprogram {

SwitchablePort::SwitchablePort(const std::string& target) {
    const size_t colon = target.rfind(':');
    targetPort_ = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
}

SwitchablePort::~SwitchablePort() {
    Down();
    std::vector<std::thread> passes;
    {
        std::lock_guard lock(mutex_);
        passes.swap(passes_);
    }
    for (auto& pass : passes) pass.join();
}

bool SwitchablePort::Up() {
    if (listener_ >= 0) return true;
    int bound = 0;
    const int fd = testsupport::BindLoopback(holder_.Port(), true, &bound);
    if (fd < 0) return false;
    listener_ = fd;
    acceptor_ = std::thread([this, fd] { Accept(fd); });
    return true;
}

void SwitchablePort::Down() {
    // Clearing listener_ first makes Accept's loop condition fail, so the join below returns
    // within one 100 ms poll.
    const int fd = listener_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        acceptor_.join();
        ::close(fd);
    }
    std::lock_guard lock(mutex_);
    // Only a shutdown here: the pass thread wakes from its poll, reads end of stream and closes
    // its own descriptors.
    for (int open : open_) ::shutdown(open, SHUT_RDWR);
}

void SwitchablePort::Accept(int listener) {
    while (listener_ == listener) {
        pollfd wait{listener, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        open_.push_back(client);
        passes_.emplace_back([this, client] { Pass(client); });
    }
}

// Copies both ways until either side ends.
void SwitchablePort::Pass(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = testsupport::LoopbackAddress(targetPort_);
    // When the connect fails, no bytes are copied, and the client and server sockets are still
    // closed below.
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        {
            std::lock_guard lock(mutex_);
            open_.push_back(server);
        }
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        bool open = true;
        while (open && ::poll(ends, 2, -1) > 0) {
            for (int i = 0; i < 2 && open; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    open = false;
                    break;
                }
                // A short write loops until the whole chunk read has been passed on.
                for (ssize_t sent = 0; sent < got && open;) {
                    const ssize_t n = ::write(ends[1 - i].fd, buffer + sent, size_t(got - sent));
                    if (n <= 0) open = false;
                    sent += n;
                }
            }
        }
    }
    std::lock_guard lock(mutex_);
    for (int fd : {client, server}) {
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        ::close(fd);
    }
}

}  // namespace mainprogram
