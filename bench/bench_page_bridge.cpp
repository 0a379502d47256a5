// The embedded browser's page bridge and start-up.
//
// BM_PageBridgeVsSocketPair/<units>: a page loop calls external.CallFunction
// 1000 times and the window's function answers with a 2-unit or a 1023-unit
// text; beside it, in the same run, the same exchange (a request message,
// then a length-framed UTF-16LE reply) 1000 times over a bare Unix socket
// pair between two processes, the lower bound. The time shown is per page
// call; the counters give both per-call times and their ratio (page/socket).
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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
function batch(fn, units) {
  for (var i = 0; i < 20; i++) external.CallFunction({module: 'bench', fnName: fn, params: ''});
  var start = performance.now(), reply;
  for (var i = 0; i < 1000; i++)
    reply = external.CallFunction({module: 'bench', fnName: fn, params: '{"n":1}'});
  var elapsed = performance.now() - start;
  if (String(reply).length != units) throw new Error('reply of ' + String(reply).length);
  return elapsed;
}
try {
  var s = batch('short', 2), l = batch('long', 1023);
  document.title = 'bridge:' + s + ':' + l;
} catch (e) {
  document.title = 'error:' + e.message;
}
</script></body></html>)";

// Per-call times of the page loop (short, long), measured once per run.
struct BridgeTimes {
    bool ok = false;
    double short_seconds = 0, long_seconds = 0;
};

const BridgeTimes& PageBridgeTimes() {
    static BridgeTimes times = [] {
        BridgeTimes t;
        const std::string url = Pages().Write("bridge.html", kBridgePage);
        double ignored;
        std::string line;
        if (!RunUntilLine("bench_browser_host", "--bridge '" + url + "'", ignored, line)) return t;
        double short_ms, long_ms;
        if (std::sscanf(line.c_str(), "bridge %lf %lf", &short_ms, &long_ms) != 2) return t;
        t.short_seconds = short_ms / 1000.0 / kCalls;
        t.long_seconds = long_ms / 1000.0 / kCalls;
        t.ok = true;
        return t;
    }();
    return times;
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

// Per-call time of request + framed reply of `units` UTF-16 units over a
// socket pair to a child process; negative on failure.
double SocketPairSeconds(int units) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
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
    if (child < 0) {
        close(fds[0]);
        return -1;
    }
    // The request as the renderer sends it: the function's name and its
    // arguments (module, function name, parameter text).
    const std::string body =
        "CallFunction\x01"
        "bench\x01"
        "short\x01"
        "{\"n\":1}";
    std::vector<char> request(4 + body.size());
    const uint32_t body_length = static_cast<uint32_t>(body.size());
    std::memcpy(request.data(), &body_length, 4);
    std::memcpy(request.data() + 4, body.data(), body.size());
    std::vector<char> reply(2 * static_cast<size_t>(units));
    bool ok = true;
    double seconds = 0;
    for (int round = 0; round < 2 && ok; ++round) {  // the first round warms up
        const auto start = Clock::now();
        for (int i = 0; i < kCalls && ok; ++i) {
            uint32_t length = 0;
            ok = WriteAll(fds[0], request.data(), request.size()) && ReadAll(fds[0], &length, 4) &&
                 length == reply.size() && ReadAll(fds[0], reply.data(), length);
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count() / kCalls;
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return ok ? seconds : -1;
}

void BM_PageBridgeVsSocketPair(benchmark::State& state) {
    const int units = static_cast<int>(state.range(0));
    if (!HaveDisplay()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const BridgeTimes& bridge = PageBridgeTimes();
    if (!bridge.ok) {
        state.SkipWithError("the page loop did not report (is bench_browser_host built?)");
        return;
    }
    const double page = units > 2 ? bridge.long_seconds : bridge.short_seconds;
    const double socket = SocketPairSeconds(units);
    if (socket <= 0) {
        state.SkipWithError("the socket pair exchange failed");
        return;
    }
    for (auto _ : state) state.SetIterationTime(page);
    state.counters["page_us"] = page * 1e6;
    state.counters["socketpair_us"] = socket * 1e6;
    state.counters["ratio"] = page / socket;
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
