// A small HTTP file server for the download benchmark, so the server is not
// what limits a download: each connection on its own thread, the file sent
// with sendfile(2) straight from the page cache. Serves GET and HEAD of the
// plain files of one folder on 127.0.0.1, one request per connection.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

class SendfileServer {
public:
    SendfileServer() = default;
    ~SendfileServer() { Stop(); }
    SendfileServer(const SendfileServer&) = delete;
    SendfileServer& operator=(const SendfileServer&) = delete;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool Start(const std::string& folder);
    void Stop();
    // "http://127.0.0.1:<port>/<name>".
    std::string Url(const std::string& name) const;
    // Reads every served file through once, so that the next transfer is
    // served from the page cache. The first reader of a sparse file pays for
    // the pages the cache makes for it (on a virtual machine that returns
    // free memory to its host, several cores' worth of page clearing), and a
    // side timed right after that run would get them for free. Call it
    // before each timed side; false when a file cannot be read.
    bool WarmFiles() const;

private:
    void Accept();
    void Serve(int fd) const;

    std::string folder_;
    int listen_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace benchsupport
