#include "bench_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace benchsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Environment(const std::vector<std::string>& setEnv) {
    std::vector<std::string> env(setEnv);
    for (char** e = environ; *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - *e) : std::strlen(*e);
        bool replaced = false;
        for (const std::string& set : setEnv)
            replaced = replaced || (set.size() > nameLength && set[nameLength] == '=' &&
                                    set.compare(0, nameLength, *e, nameLength) == 0);
        if (!replaced) env.push_back(*e);
    }
    return env;
}

// Waits up to `bound` for the child to end; true when it has (and is reaped).
bool WaitFor(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True while any process of the group is left.
bool GroupAlive(pid_t group) { return kill(-group, 0) == 0; }

}  // namespace

bool BenchProcess::Start(const std::string& path, const std::vector<std::string>& args,
                         const Options& options) {
    End();
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (options.pipeInput && pipe2(in, O_CLOEXEC) != 0) return false;
    if (options.pipeOutput && pipe2(out, O_CLOEXEC) != 0) {
        if (in[0] >= 0) {
            close(in[0]);
            close(in[1]);
        }
        return false;
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env = Environment(options.setEnv);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (out[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!options.keepErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, path.c_str(), &actions, &attributes, argp.data(), envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) close(in[0]);
    if (out[1] >= 0) close(out[1]);
    if (!started) {
        if (in[1] >= 0) close(in[1]);
        if (out[0] >= 0) close(out[0]);
        return false;
    }
    pid_ = pid;
    input_ = in[1];
    output_ = out[0];
    pending_.clear();
    return true;
}

bool BenchProcess::ReadLine(std::string& line, std::chrono::milliseconds bound) {
    if (output_ < 0) return false;
    const auto deadline = Clock::now() + bound;
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{output_, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[512];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

bool BenchProcess::HasEnded() {
    if (pid_ <= 0) return true;
    const pid_t ended = waitpid(pid_, nullptr, WNOHANG);
    return ended == pid_ || (ended < 0 && errno == ECHILD);
}

bool BenchProcess::WriteLine(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void BenchProcess::CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

bool BenchProcess::End(std::chrono::milliseconds grace) {
    CloseInput();
    bool byItself = false;
    if (pid_ > 0) {
        byItself = grace.count() > 0 && WaitFor(pid_, grace);
        if (!byItself) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            if (!WaitFor(pid_, std::chrono::seconds(10))) {
                kill(-pid_, SIGKILL);
                WaitFor(pid_, std::chrono::seconds(10));
            }
        }
        // Helpers of the group (web processes) that outlive the program.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (GroupAlive(pid_) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (GroupAlive(pid_)) kill(-pid_, SIGKILL);
        pid_ = -1;
    }
    if (output_ >= 0) close(output_);
    output_ = -1;
    return byItself;
}

long TreeResidentKiB(pid_t root) {
    // The tree is the root, every process of its process group (web
    // processes that a launcher re-parents stay in it) and every descendant
    // by the parent chain. No process id is skipped by its value: ids wrap
    // around (at 32768 on many systems) within seconds on a busy machine, so
    // a helper may well have a lower id than the program that started it.
    std::set<pid_t> tree{root};
    std::vector<std::pair<pid_t, pid_t>> candidates;  // (pid, parent)
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0 || pid == root) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text;
            std::getline(stat, text);
            const size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size()) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0, group = 0;
            rest >> state >> parent >> group;
            if (state == 'Z') continue;
            if (group == root)
                tree.insert(pid);
            else
                candidates.emplace_back(pid, parent);
        }
        closedir(proc);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : candidates)
            if (!tree.count(pid) && tree.count(parent)) grew = tree.insert(pid).second || grew;
    }
    long total = 0;
    for (pid_t pid : tree) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string text; std::getline(status, text);)
            if (text.rfind("VmRSS:", 0) == 0) total += std::atol(text.c_str() + 6);
    }
    return total;
}

std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace benchsupport
