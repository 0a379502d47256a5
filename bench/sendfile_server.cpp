/*
 * Serves the files of one folder over HTTP on loopback. Start records the folder and starts an
 * acceptor thread. Each accepted socket gets its own thread, which reads one request and answers
 * with either a 404 or a 200 header followed by the file, sent through sendfile. Stop shuts the
 * listening socket down to end the acceptor, then joins every connection thread that was collected
 * under the mutex.
 */
#include "sendfile_server.h"

#include "held_port.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace benchsupport {
namespace {

// Resumes after partial sends and after EINTR; MSG_NOSIGNAL makes a peer that has closed come back
// as false rather than SIGPIPE.
bool SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool SendfileServer::WarmFiles() const {
    std::vector<char> buffer(1 << 20);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (!entry.is_regular_file(error)) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ssize_t n = 0;
        // The loop body is empty because reading to end of file is all that is wanted. EINTR is
        // retried, and a 1 MiB buffer keeps the number of reads low.
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
        }
        ::close(fd);
        if (n < 0) return false;
    }
    return !error;
}

bool SendfileServer::Start(const std::string& folder) {
    folder_ = folder;
    listen_ = testsupport::BindLoopback(0, true, &port_);
    if (listen_ < 0) return false;
    acceptor_ = std::thread([this] { Accept(); });
    return true;
}

void SendfileServer::Stop() {
    if (listen_ < 0) return;
    ::shutdown(listen_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_);
    listen_ = -1;
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The acceptor has stopped, so the list no longer grows. It is swapped out under the lock
        // and joined outside it.
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
}

std::string SendfileServer::Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void SendfileServer::Accept() {
    while (true) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Any other error, such as the one that follows Stop's shutdown, ends the loop.
            return;  // shut down
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Each thread closes its own socket after Serve. The threads stay in the list until Stop
        // joins them.
        connections_.emplace_back([this, fd] {
            Serve(fd);
            ::close(fd);
        });
    }
}

void SendfileServer::Serve(int fd) const {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers and gives up past 16 KiB. A closed or
    // failed connection gets no answer at all.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    char method[8] = {}, target[512] = {};
    if (std::sscanf(request.c_str(), "%7s %511s", method, target) != 2) return;
    const std::string name = target[0] == '/' ? target + 1 : target;
    const bool head = std::string(method) == "HEAD";
    // Plain names of the folder only.
    const bool plain = !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
    // Names like "../x", "sub/y" or "" fail the check, open nothing and get the 404 below.
    const int file = plain ? ::open((folder_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) ||
        (!head && std::string(method) != "GET")) {
        if (file >= 0) ::close(file);
        SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const bool sent = SendAll(fd,
                              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                              "Content-Length: " +
                                  std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n");
    off_t offset = 0;
    while (sent && !head && offset < info.st_size) {
        // sendfile advances offset itself. Each pass asks for whatever remains, so a file sent in
        // several pieces resumes where the last piece stopped.
        const ssize_t n = ::sendfile(fd, file, &offset, static_cast<size_t>(info.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    ::close(file);
}

}  // namespace benchsupport
