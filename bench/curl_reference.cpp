/*
 * Runs the curl tool as a child process to fetch a URL into a file and waits for it. Only after
 * curl exits with status 0 is that file opened again and fsynced, so a successful reference
 * download is on disk.
 */
#include "curl_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace benchsupport {

bool CurlAndFlush(const std::string& url, const std::string& out) {
    // posix_spawnp takes an array of non-const char*, so writable copies of both strings supply
    // those pointers.
    std::string address = url;
    std::string target = out;
    std::vector<char*> args{const_cast<char*>("curl"),
                            const_cast<char*>("-sf"),
                            const_cast<char*>("-o"),
                            target.data(),
                            address.data(),
                            nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // The -f flag makes curl exit non-zero on HTTP errors, so only a fetched file gets this far;
    // the result reports the flush as well.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return flushed;
}

}  // namespace benchsupport
