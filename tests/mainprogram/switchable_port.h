// A local port in front of one of the service's ports that a test takes down
// and brings back: while down nothing listens on it, so connections are
// refused as by a service that is not running; while up every connection
// is passed through to the service.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "held_port.h"

namespace mainprogram {

class SwitchablePort {
public:
    // `target`: the service's base address ("http://127.0.0.1:PORT").
    explicit SwitchablePort(const std::string& target);
    ~SwitchablePort();
    SwitchablePort(const SwitchablePort&) = delete;
    SwitchablePort& operator=(const SwitchablePort&) = delete;

    // The address to give the program in place of the target's.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(holder_.Port()); }
    // Starts listening again on the same port; false when it cannot.
    bool Up();
    // Stops listening and cuts the connections passed through so far.
    void Down();

private:
    void Accept(int listener);
    void Pass(int client);

    // The port: while it is down the held port refuses connections, and no
    // other process is given it meanwhile.
    testsupport::HeldPort holder_;
    int targetPort_ = 0;
    std::atomic<int> listener_{-1};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> passes_;
};

}  // namespace mainprogram
