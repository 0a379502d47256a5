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
// ratio (page/socket), and the median processor time per call of each side
// (every thread of its processes, from the scheduler's account) and its
// ratio: the work a call costs, apart from how the scheduler serves it.
// Both sides are alike: two processes, one thread in each that sleeps while
// the other works (the page's thread and the browser's display thread,
// which reads the call and answers it itself; this process's thread and the
// peer's), so a round trip is two wake-ups on either side, and each batch
// is timed over whole round trips.
//
// BM_PageBridgeVsSocketPairUnderLoad/<units>: the same with two busy
// threads per core of the benchmark's cores (taskset), the same cores the
// page, the browser and the socket pair run on: a waiting side that holds a
// core takes it from the side it waits for. The busy threads run in a
// process of their own, apart from both sides.
//
// BM_FirstLoadEndVsWebKit: the program's browser in a plain window (bench/
// browser/bench_browser_host.cpp) against a minimal WebKitGTK program
// (bench/browser/webkit_minimal.c), both loading the same catalogue page of
// the local document service over TLS, in alternating pairs with the same
// environment (bench/startup_comparison.h): first load end, page painted on
// the screen, peak memory of each process tree.
//
// Every program the benchmarks start is ended within a bound; a program that
// does not answer in time fails the benchmark instead of hanging it. They
// need a display and skip with a message when DISPLAY is not set; run them
// under a private X server, e.g.
//   xvfb-run -a bash scripts/bench.sh 'PageBridge|FirstLoadEnd'
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_standin.h"
#include "local_service.h"
#include "startup_comparison.h"

namespace {

constexpr int kCalls = 1000;
using Clock = std::chrono::steady_clock;
using benchsupport::ProgramFolder;
// Bounds for the browser program: its start (with the first page), and one
// batch of page calls.
constexpr auto kStartBound = std::chrono::seconds(60);
constexpr auto kBatchBound = std::chrono::seconds(60);

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Processor time of every thread of process `pid` so far, in seconds (from
// the scheduler's nanosecond account; 0 when it is gone).
double ProcessCpuSeconds(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns) total += ns / 1e9;
    }
    return total;
}

// Processor time of every process of process group `group` so far, in
// seconds: the browser program, its web process and its network process.
double ProcessGroupCpuSeconds(pid_t group) {
    double total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0 || getpgid(pid) != group) continue;
        total += ProcessCpuSeconds(pid);
    }
    return total;
}

// A folder of pages inside the program folder (where pages may use the
// bridge), with a stand-in root of its own for the browser program, removed
// when the benchmark ends.
class PageFolder {
public:
    PageFolder() {
        static int made = 0;
        path_ = ProgramFolder() + "/bench_pages_" + std::to_string(getpid()) + "_" +
                std::to_string(++made);
        std::filesystem::create_directories(path_ + "/root");
    }
    ~PageFolder() { benchsupport::RemoveBenchFolder(path_); }
    PageFolder(const PageFolder&) = delete;
    PageFolder& operator=(const PageFolder&) = delete;
    std::string Write(const std::string& name, const std::string& html) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << html;
        return "file://" + file;
    }
    std::string Root() const { return path_ + "/root"; }

private:
    std::string path_;
};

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

// The program's browser showing the bridge page for one benchmark; it runs
// one batch of page calls per request and is ended with the benchmark.
class BridgeHost {
public:
    bool Start(const PageFolder& pages) {
        const std::string url = pages.Write("bridge.html", kBridgePage);
        benchsupport::BenchProcess::Options options;
        options.pipeInput = true;
        options.setEnv = {"WIN32_STANDIN_ROOT=" + pages.Root()};
        std::string line;
        return process_.Start(ProgramFolder() + "/bench_browser_host", {"--bridge", url},
                              options) &&
               process_.ReadLine(line, kStartBound) && line == "ready";
    }
    // Ends at the end of its input; ended by force when it does not.
    ~BridgeHost() { process_.End(std::chrono::seconds(10)); }
    // Seconds per page call of one batch; negative on failure. `cpu`, when
    // given, gets the processor seconds per call of the browser's processes.
    double Batch(int units, int calls, double* cpu = nullptr) {
        std::string line;
        double us = 0;
        const double cpuBefore = cpu ? ProcessGroupCpuSeconds(process_.Pid()) : 0;
        if (!process_.WriteLine(std::string(units > 2 ? "long " : "short ") +
                                std::to_string(calls)) ||
            !process_.ReadLine(line, kBatchBound) ||
            std::sscanf(line.c_str(), "bridge %lf", &us) != 1)
            return -1;
        if (cpu) *cpu = (ProcessGroupCpuSeconds(process_.Pid()) - cpuBefore) / calls;
        return us / 1e6;
    }

private:
    benchsupport::BenchProcess process_;
};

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
        if (fd_ >= 0) close(fd_);  // the child ends at the end of its input
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    // Seconds per exchange of one batch; negative on failure. `cpu`, when
    // given, gets the processor seconds per exchange of both processes.
    double Batch(int calls, double* cpu = nullptr) {
        if (fd_ < 0) return -1;
        const double cpuBefore = cpu ? ThreadCpuSeconds() + ProcessCpuSeconds(child_) : 0;
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) {
            uint32_t length = 0;
            if (!WriteAll(fd_, request_.data(), request_.size()) || !ReadAll(fd_, &length, 4) ||
                length != reply_.size() || !ReadAll(fd_, reply_.data(), length))
                return -1;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (cpu) *cpu = (ThreadCpuSeconds() + ProcessCpuSeconds(child_) - cpuBefore) / calls;
        return seconds / calls;
    }

private:
    static double ThreadCpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
    }

    int fd_ = -1;
    pid_t child_ = -1;
    std::vector<char> request_;
    std::vector<char> reply_;
};

// Two threads per core of this process's cores, each kept on its core and
// spinning, in a process of their own that ends with the object (or when
// this process ends: it spins until its pipe from here closes). The load is
// a process of its own so that it shares no process with either side (the
// page's threads never do): with the busy threads inside this process, the
// socket pair's exchange (this thread) came out at 73-131 microseconds in
// four of nine runs on two cores and at 270-290 in the rest, with the same
// threads in a process apart at 250-300 in all seven.
class BusyCores {
public:
    BusyCores() {
        cpu_set_t cores;
        if (sched_getaffinity(0, sizeof cores, &cores) != 0) return;
        std::vector<int> list;
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &cores)) list.push_back(core);
        int ends[2];
        if (pipe(ends) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            // Only the pipe stays open: the socket pair and the browser's
            // input end when this process closes them, not with the load.
            if (ends[0] > 3) close_range(3, static_cast<unsigned>(ends[0]) - 1, 0);
            close_range(static_cast<unsigned>(ends[0]) + 1, ~0u, 0);
            Spin(list, ends[0]);
            _exit(0);
        }
        close(ends[0]);
        if (child_ < 0) {
            close(ends[1]);
            return;
        }
        stop_ = ends[1];
        threads_ = 2 * static_cast<int>(list.size());
    }
    ~BusyCores() {
        if (stop_ >= 0) close(stop_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    int Threads() const { return threads_; }

private:
    // In the child: the busy threads, until `stop` reads its end.
    static void Spin(const std::vector<int>& cores, int stop) {
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int core : cores) {
            for (int i = 0; i < 2; ++i) {
                threads.emplace_back([&done] {
                    while (!done.load(std::memory_order_relaxed)) {
                    }
                });
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                pthread_setaffinity_np(threads.back().native_handle(), sizeof one, &one);
            }
        }
        char byte;
        while (read(stop, &byte, 1) < 0 && errno == EINTR) {
        }
        done = true;
        for (auto& thread : threads) thread.join();
    }

    pid_t child_ = -1;
    int stop_ = -1;
    int threads_ = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void MeasureBridge(benchmark::State& state, bool busy) {
    constexpr int kRounds = 5;
    const int units = static_cast<int>(state.range(0));
    if (!HaveDisplay()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    PageFolder pages;
    BridgeHost host;
    if (!host.Start(pages)) {
        state.SkipWithError("the browser program did not show the bridge page in time");
        return;
    }
    SocketPairPeer peer(units);
    // The load starts once both sides run (the browser's start is not
    // measured), and ends before they are ended.
    std::unique_ptr<BusyCores> load;
    if (busy) load = std::make_unique<BusyCores>();
    // Warm both sides up, then alternate them.
    bool ok = host.Batch(units, 20) > 0 && peer.Batch(20) > 0;
    std::vector<double> page, socket, pageCpu, socketCpu;
    for (int round = 0; round < kRounds && ok; ++round) {
        double cpu = 0;
        page.push_back(host.Batch(units, kCalls, &cpu));
        pageCpu.push_back(cpu);
        socket.push_back(peer.Batch(kCalls, &cpu));
        socketCpu.push_back(cpu);
        ok = page.back() > 0 && socket.back() > 0;
    }
    const int busyThreads = load ? load->Threads() : 0;
    load.reset();
    if (!ok) {
        state.SkipWithError("a batch of page calls or socket-pair exchanges failed or timed out");
        return;
    }
    const double pageMedian = Median(page), socketMedian = Median(socket);
    for (auto _ : state) state.SetIterationTime(pageMedian);
    state.counters["page_us"] = pageMedian * 1e6;
    state.counters["socketpair_us"] = socketMedian * 1e6;
    state.counters["ratio"] = pageMedian / socketMedian;
    // The processor time each side spent per call (all threads of its
    // processes): what the time would come to if both were served alike.
    const double pageCpuMedian = Median(pageCpu), socketCpuMedian = Median(socketCpu);
    state.counters["page_cpu_us"] = pageCpuMedian * 1e6;
    state.counters["socketpair_cpu_us"] = socketCpuMedian * 1e6;
    state.counters["cpu_ratio"] = pageCpuMedian / socketCpuMedian;
    if (busy) state.counters["busy_threads"] = busyThreads;
}

void BM_PageBridgeVsSocketPair(benchmark::State& state) { MeasureBridge(state, false); }
BENCHMARK(BM_PageBridgeVsSocketPair)
    ->Arg(2)
    ->Arg(1023)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PageBridgeVsSocketPairUnderLoad(benchmark::State& state) { MeasureBridge(state, true); }
BENCHMARK(BM_PageBridgeVsSocketPairUnderLoad)
    ->Arg(2)
    ->Arg(1023)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FirstLoadEndVsWebKit(benchmark::State& state) {
    constexpr int kPairs = 10;
    const benchsupport::ScopedBenchFolder workFolder("bench-firstload-");
    const std::string& work = workFolder.Path();
    testsupport::LocalService service;
    if (!benchsupport::StartServiceForStartup(state, service, work + "/deploy.ini")) return;
    benchsupport::StartupProgram ours;
    ours.path = ProgramFolder() + "/bench_browser_host";
    ours.args = {"--load", benchsupport::StartupPageUrl(service)};
    // The deployment names the service's certificate authority.
    ours.env = {"FOLIOKA_DEPLOY_INI=" + work + "/deploy.ini"};
    benchsupport::CompareStartup(state, service, ours, benchsupport::MinimalWebKitProgram(service),
                                 kPairs);
    service.Stop();
}
BENCHMARK(BM_FirstLoadEndVsWebKit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
