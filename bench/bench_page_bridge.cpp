// The embedded browser's page bridge and start-up.
//
// BM_PageBridgeVsSocketPair/<units>: page calls of external.CallFunction that
// the window's function answers with a 2-unit or a 1023-unit text, against
// the same exchange (a request message, then a length-framed UTF-16LE reply)
// over a bare Unix socket pair between two processes, the lower bound. Every
// repetition measures both sides afresh, in rounds that alternate a batch of
// 1000 page calls with a batch of 1000 socket-pair exchanges, so both see the
// same machine; each batch is timed with the steady clock (the page's batch
// by the program itself, bench/browser/bench_browser_host.cpp). The time
// shown is the median page call; the counters give both medians and their
// ratio (page/socket).
//
// BM_FirstLoadEndVsWebKit: time from starting the program to the first
// page's load end, for the program's browser (bench/browser/
// bench_browser_host.cpp) and for a minimal WebKitGTK program (bench/browser/
// webkit_minimal.c) loading the same page in the same run, with the ratio.
//
// Both need a display and skip with a message when DISPLAY is not set; run
// them under a private X server, e.g.
//   xvfb-run -a bash scripts/bench.sh 'PageBridge|FirstLoadEnd'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCalls = 1000;
using Clock = std::chrono::steady_clock;

std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A folder of pages inside the program folder (where pages may use the
// bridge), removed at the end of the run.
class PageFolder {
public:
    PageFolder() {
        path_ = ProgramFolder() + "/bench_pages_" + std::to_string(getpid());
        std::filesystem::create_directories(path_);
        // The helpers' stand-in root, unless the caller chose one.
        if (!std::getenv("WIN32_STANDIN_ROOT"))
            setenv("WIN32_STANDIN_ROOT", (path_ + "/root").c_str(), 1);
    }
    ~PageFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Write(const std::string& name, const std::string& html) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << html;
        return "file://" + file;
    }

private:
    std::string path_;
};

PageFolder& Pages() {
    static PageFolder pages;
    return pages;
}

// Runs a program of the program folder with a URL; the time until its first
// output line, and that line.
bool RunUntilLine(const std::string& program, const std::string& args, double& seconds,
                  std::string& line) {
    const std::string command =
        "'" + ProgramFolder() + "/" + program + "' " + args + " 2>/dev/null";
    const auto start = Clock::now();
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    char buffer[256];
    const bool got = std::fgets(buffer, sizeof buffer, out) != nullptr;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pclose(out);
    if (!got) return false;
    line = buffer;
    return true;
}

constexpr char kBridgePage[] = R"(<html><head><title>bench</title></head><body><script>
// One batch: a mark, the calls, a mark that says whether the replies were right.
function batch(fn, n, units) {
  external.CallFunction({module: 'bench', fnName: 'mark', params: String(n)});
  var reply;
  for (var i = 0; i < n; i++)
    reply = external.CallFunction({module: 'bench', fnName: fn, params: '{"n":1}'});
  var length = String(reply).length;
  external.CallFunction({module: 'bench', fnName: 'mark',
                         params: length == units ? 'ok' : 'reply of ' + length});
}
</script></body></html>)";

// The program's browser showing the bridge page, kept for the whole run; it
// runs one batch of page calls per request.
class BridgeHost {
public:
    bool Start() {
        const std::string url = Pages().Write("bridge.html", kBridgePage);
        int in[2], out[2];
        if (pipe(in) != 0) return false;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        const std::string program = ProgramFolder() + "/bench_browser_host";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            execl(program.c_str(), program.c_str(), "--bridge", url.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        requests_ = fdopen(in[1], "w");
        replies_ = fdopen(out[0], "r");
        std::string line;
        return pid_ > 0 && requests_ && replies_ && ReadLine(line) && line == "ready";
    }
    ~BridgeHost() {
        if (requests_) fclose(requests_);  // the host ends at the end of its input
        if (replies_) fclose(replies_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // Seconds per page call of one batch; negative on failure.
    double Batch(int units, int calls) {
        if (!requests_) return -1;
        std::fprintf(requests_, "%s %d\n", units > 2 ? "long" : "short", calls);
        std::fflush(requests_);
        std::string line;
        double us = 0;
        if (!ReadLine(line) || std::sscanf(line.c_str(), "bridge %lf", &us) != 1) return -1;
        return us / 1e6;
    }

private:
    bool ReadLine(std::string& line) {
        char buffer[256];
        if (!replies_ || !std::fgets(buffer, sizeof buffer, replies_)) return false;
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return true;
    }

    pid_t pid_ = -1;
    FILE* requests_ = nullptr;
    FILE* replies_ = nullptr;
};

// Made after the page folder, so it ends (and its host process with it)
// before the folder is removed at exit.
BridgeHost* TheBridgeHost() {
    static const std::unique_ptr<BridgeHost> host = [] {
        auto started = std::make_unique<BridgeHost>();
        if (!started->Start()) started.reset();
        return started;
    }();
    return host.get();
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A child process that answers each framed request with a framed reply of
// `units` UTF-16 units over a socket pair, for as long as the object lives.
class SocketPairPeer {
public:
    explicit SocketPairPeer(int units) : reply_(2 * static_cast<size_t>(units)) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(fds[0]);
            std::vector<char> reply(4 + 2 * static_cast<size_t>(units), 'x');
            const uint32_t length = static_cast<uint32_t>(2 * units);
            std::memcpy(reply.data(), &length, 4);
            uint32_t request_length;
            char request[256];
            while (ReadAll(fds[1], &request_length, 4) && request_length <= sizeof request &&
                   ReadAll(fds[1], request, request_length))
                if (!WriteAll(fds[1], reply.data(), reply.size())) break;
            _exit(0);
        }
        close(fds[1]);
        if (child_ < 0) {
            close(fds[0]);
            return;
        }
        fd_ = fds[0];
        // The request as the renderer sends it: the function's name and its
        // arguments (module, function name, parameter text).
        const std::string body =
            "CallFunction\x01"
            "bench\x01"
            "short\x01"
            "{\"n\":1}";
        request_.resize(4 + body.size());
        const uint32_t body_length = static_cast<uint32_t>(body.size());
        std::memcpy(request_.data(), &body_length, 4);
        std::memcpy(request_.data() + 4, body.data(), body.size());
    }
    ~SocketPairPeer() {
        if (fd_ >= 0) close(fd_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    // Seconds per exchange of one batch; negative on failure.
    double Batch(int calls) {
        if (fd_ < 0) return -1;
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) {
            uint32_t length = 0;
            if (!WriteAll(fd_, request_.data(), request_.size()) || !ReadAll(fd_, &length, 4) ||
                length != reply_.size() || !ReadAll(fd_, reply_.data(), length))
                return -1;
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / calls;
    }

private:
    int fd_ = -1;
    pid_t child_ = -1;
    std::vector<char> request_;
    std::vector<char> reply_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_PageBridgeVsSocketPair(benchmark::State& state) {
    constexpr int kRounds = 5;
    const int units = static_cast<int>(state.range(0));
    if (!HaveDisplay()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    BridgeHost* host = TheBridgeHost();
    if (!host) {
        state.SkipWithError("the browser program did not start (is bench_browser_host built?)");
        return;
    }
    SocketPairPeer peer(units);
    // Warm both sides up, then alternate them.
    bool ok = host->Batch(units, 20) > 0 && peer.Batch(20) > 0;
    std::vector<double> page, socket;
    for (int round = 0; round < kRounds && ok; ++round) {
        page.push_back(host->Batch(units, kCalls));
        socket.push_back(peer.Batch(kCalls));
        ok = page.back() > 0 && socket.back() > 0;
    }
    if (!ok) {
        state.SkipWithError("a batch of page calls or socket-pair exchanges failed");
        return;
    }
    const double pageMedian = Median(page), socketMedian = Median(socket);
    for (auto _ : state) state.SetIterationTime(pageMedian);
    state.counters["page_us"] = pageMedian * 1e6;
    state.counters["socketpair_us"] = socketMedian * 1e6;
    state.counters["ratio"] = pageMedian / socketMedian;
}
BENCHMARK(BM_PageBridgeVsSocketPair)
    ->Arg(2)
    ->Arg(1023)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FirstLoadEndVsWebKit(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const std::string url = Pages().Write("start.html",
                                          "<html><head><title>start</title></head><body>"
                                          "<h1>First page</h1><p>Loaded.</p></body></html>");
    double ours = 0, webkit = 0;
    std::string line;
    const bool ok = RunUntilLine("bench_browser_host", "--load '" + url + "'", ours, line) &&
                    line.rfind("loadend", 0) == 0 &&
                    RunUntilLine("webkit_minimal", "'" + url + "'", webkit, line) &&
                    line.rfind("loadend", 0) == 0;
    if (!ok) {
        state.SkipWithError("a browser program did not report its load end");
        return;
    }
    for (auto _ : state) state.SetIterationTime(ours);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["webkit_ms"] = webkit * 1e3;
    state.counters["ratio"] = ours / webkit;
}
BENCHMARK(BM_FirstLoadEndVsWebKit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
