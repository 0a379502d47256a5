// A private Xvfb per test process.
#include "private_x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {
namespace {

class PrivateServer {
public:
    PrivateServer() {
        int fds[2];
        // When the pipe cannot be made, no server starts and started_ stays false.
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            // With -displayfd, Xvfb picks a free display number itself and writes it, followed by
            // a newline, to the pipe once it accepts clients.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-wr",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
        started_ = !number.empty();
    }
    ~PrivateServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool started() const { return started_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace

bool UsePrivateXServer() {
    // Being a function-local static, the server starts on the first call only and is stopped by
    // its destructor at process exit.
    static PrivateServer server;
    return server.started();
}

}  // namespace testsupport
