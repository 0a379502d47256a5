#include "startup_comparison.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "bench_process.h"
#include "bench_screen.h"
#include "bench_standin.h"
#include "local_service.h"

namespace benchsupport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The catalogue pages' background (localservice/catalogue.py).
constexpr uint32_t kPageBackground = 0xf5f7fb;
// The page counts as painted once this many pixels show its background
// (an eighth of an 800 x 600 view; no window of either program shows the
// colour before the page).
constexpr long kPaintedPixels = 60000;
// The whole bound for one run, from process start until both events have been seen.
constexpr auto kRunBound = std::chrono::seconds(60);
// The loop keeps running this long after both events are known. The memory sampler therefore also
// covers the second after the page appears.
constexpr auto kSettle = milliseconds(1000);
constexpr auto kScreenClearBound = std::chrono::seconds(15);
constexpr auto kMemorySampleInterval = milliseconds(20);

// Sorts a copy of the values. An even count averages the two middle values, so {3, 1, 4, 2} gives
// 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Applied to ours/minimal ratios, the largest value is the pair where ours compared worst.
double Worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Taken before the process starts, this is the highest seq recorded so far. Only requests after it
// count as belonging to the new run.
int LastSeq(testsupport::LocalService& service) {
    int last = 0;
    for (const Json::Value& request : service.Requests())
        last = std::max(last, request["seq"].asInt());
    return last;
}

// Wall-clock time (seconds since the epoch) the service recorded for the
// page's load report after `since`; 0 while there is none.
double LoadReportTime(testsupport::LocalService& service, int since) {
    // The path filter is percent-encoded ("/bridge/report"). seq is checked against `since` once
    // more, and the first load report found supplies the time.
    const Json::Value requests = service.Control(
        "GET", "/requests?since=" + std::to_string(since) + "&path=%2Fbridge%2Freport")["requests"];
    for (const Json::Value& request : requests)
        if (request["seq"].asInt() > since &&
            request["query"].asString().find("loadCompleteNotice") != std::string::npos)
            return request["time"].asDouble();
    return 0;
}

// Uses the system clock rather than the steady clock, so the value is on the same scale as the
// times the service records. For example, a start at 1000.250 and a report at 1001.000 give 750
// ms.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Polls every 50 ms. A negative count is never treated as clear. The screen counts as clear once
// fewer than kPaintedPixels pixels show the background.
bool WaitForClearScreen(ScreenWatch& screen) {
    const auto deadline = Clock::now() + kScreenClearBound;
    while (Clock::now() < deadline) {
        const long count = screen.CountColour(kPageBackground);
        if (count >= 0 && count < kPaintedPixels) return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

// Samples the resident memory of a process tree on its own thread at a short
// interval, from its start until Stop, so neither the screen probe nor a slow
// answer of the service stretches the interval; keeps the peak.
class TreeMemorySampler {
public:
    // The thread starts in the constructor. stop_ and peak_ are declared before thread_, so both
    // are initialized before the thread reads them.
    explicit TreeMemorySampler(pid_t root)
        : thread_([this, root] {
              while (!stop_.load()) {
                  const long now = TreeResidentKiB(root);
                  long seen = peak_.load();
                  // Raises the peak only when the new value is larger. A failed
                  // compare_exchange_weak reloads `seen`, and the loop retries while `now` is
                  // still larger.
                  while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(kMemorySampleInterval);
              }
          }) {}
    // Stopping in the destructor joins the thread even when RunOnce returns early with an error.
    ~TreeMemorySampler() { Stop(); }
    TreeMemorySampler(const TreeMemorySampler&) = delete;
    TreeMemorySampler& operator=(const TreeMemorySampler&) = delete;
    // Ends the sampling; the peak seen so far, in KiB.
    long Stop() {
        stop_ = true;
        // The joinable check lets Stop be called again after the thread has already been joined.
        if (thread_.joinable()) thread_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

bool RunOnce(testsupport::LocalService& service, ScreenWatch& screen, const StartupProgram& program,
             StartupRun& run, std::string& error) {
    const ScopedBenchFolder runFolder("bench-startup-");
    const std::string& folder = runFolder.Path();
    if (folder.empty()) {
        error = "cannot make a run folder";
        return false;
    }
    for (const char* sub : {"cache", "data", "config", "tmp", "root"})
        std::filesystem::create_directories(folder + "/" + sub);
    // When a prepare function is given, it places the program in the run folder and returns its
    // path; otherwise the fixed path is used. An empty path counts as a failure.
    const std::string path = program.prepare ? program.prepare(folder) : program.path;
    if (path.empty()) {
        error = "cannot place the program in its run folder";
        return false;
    }
    if (!WaitForClearScreen(screen)) {
        error = "the screen still shows a page from before the run";
        return false;
    }
    BenchProcess::Options options;
    options.pipeOutput = false;
    // Each run gets empty cache, data, config and temp folders, so no run starts from files an
    // earlier run left. The program's own variables are appended after these.
    options.setEnv = {"NO_AT_BRIDGE=1",
                      "GDK_GL=disable",
                      "XDG_CACHE_HOME=" + folder + "/cache",
                      "XDG_DATA_HOME=" + folder + "/data",
                      "XDG_CONFIG_HOME=" + folder + "/config",
                      "TMPDIR=" + folder + "/tmp",
                      "WIN32_STANDIN_ROOT=" + folder + "/root"};
    options.setEnv.insert(options.setEnv.end(), program.env.begin(), program.env.end());
    const int since = LastSeq(service);

    BenchProcess process;
    // Both clocks are read just before the start. The wall time is compared with the service's
    // report time, and the steady time measures paint time and the bounds.
    const double startWall = WallSeconds();
    const auto start = Clock::now();
    if (!process.Start(path, program.args, options)) {
        error = "cannot start " + path;
        return false;
    }
    TreeMemorySampler memory(process.Pid());
    double loadEnd = 0, painted = 0;
    Clock::time_point bothAt{};
    for (int tick = 0;; ++tick) {
        const auto now = Clock::now();
        // Paint time is recorded once, at the first tick where the background covers at least
        // kPaintedPixels.
        if (!painted && screen.CountColour(kPageBackground) >= kPaintedPixels)
            painted = std::chrono::duration<double, std::milli>(now - start).count();
        // The service's record every third tick (about 30 ms).
        if (tick % 3 == 0 && !loadEnd) {
            const double at = LoadReportTime(service, since);
            // The difference is converted from seconds to milliseconds.
            if (at > 0) loadEnd = (at - startWall) * 1e3;
        }
        // bothAt is set only once, at the first tick where both times are known. The settle period
        // counts from that tick.
        if (loadEnd && painted && bothAt == Clock::time_point{}) bothAt = now;
        if (bothAt != Clock::time_point{} && now - bothAt >= kSettle) break;
        if (process.HasEnded()) {
            error = path + " ended before its page was shown";
            return false;
        }
        // The message names the missing event: if the load time is already known, the page did not
        // paint.
        if (now - start > kRunBound) {
            error = path + (loadEnd ? " did not paint its page" : " did not load its page") +
                    " within the bound";
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    // The sampler is stopped before the process ends, so the peak is not taken from a tree that is
    // shutting down.
    const long peakKiB = memory.Stop();
    process.End();
    run.loadEndMs = loadEnd;
    run.paintedMs = painted;
    run.peakMiB = peakKiB / 1024.0;
    return true;
}

}  // namespace

bool StartServiceForStartup(benchmark::State& state, testsupport::LocalService& service,
                            const std::string& deployIni) {
    // Without a DISPLAY the benchmark is skipped with an error instead of failing.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display: run under xvfb-run");
        return false;
    }
    if (!service.Start({"--tls", "--write-deploy", deployIni})) {
        state.SkipWithError(("the local service did not start: " + service.Error()).c_str());
        return false;
    }
    return true;
}

std::string StartupPageUrl(testsupport::LocalService& service) {
    return service.Base("catalogue", "https") + "/exelist/1-0-0-0-0-0.html";
}

// The CA file is passed so the minimal program can connect to the service's TLS address.
StartupProgram MinimalWebKitProgram(testsupport::LocalService& service) {
    StartupProgram program;
    program.path = ProgramFolder() + "/webkit_minimal";
    program.args = {StartupPageUrl(service)};
    program.env = {"WEBKIT_MINIMAL_STAY=1", "WEBKIT_MINIMAL_CA=" + service.CaFile()};
    return program;
}

void CompareStartup(benchmark::State& state, testsupport::LocalService& service,
                    const StartupProgram& ours, const StartupProgram& webkit, int pairs) {
    ScreenWatch screen;
    if (!screen.Open()) {
        state.SkipWithError("cannot open the display");
        return;
    }
    // FOLIOKA_STARTUP_PAIRS overrides `pairs`. A non-numeric value gives 0 from atoi, which is
    // raised to 1.
    if (const char* asked = std::getenv("FOLIOKA_STARTUP_PAIRS"))
        pairs = std::max(1, std::atoi(asked));
    std::vector<StartupRun> ourRuns, webkitRuns;
    for (int pair = 0; pair < pairs; ++pair) {
        // Which program goes first alternates, so neither always meets a
        // machine the other has just warmed (or loaded).
        for (int turn = 0; turn < 2; ++turn) {
            // Pair 0 runs ours first, pair 1 runs the minimal program first, and so on.
            const bool oursNow = (pair + turn) % 2 == 0;
            StartupRun run;
            std::string error;
            // A single failed run skips the whole benchmark, and earlier runs are dropped.
            if (!RunOnce(service, screen, oursNow ? ours : webkit, run, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            (oursNow ? ourRuns : webkitRuns).push_back(run);
        }
    }
    std::vector<double> loadRatio, paintRatio, memoryRatio;
    std::vector<double> ourLoad, ourPaint, ourMemory, webkitLoad, webkitPaint, webkitMemory;
    // Runs are matched by index, and each list holds one entry per pair. Every ratio is ours over
    // minimal, so a load ratio of 1.2 means ours took 20% longer in that pair.
    for (size_t i = 0; i < ourRuns.size(); ++i) {
        const StartupRun& a = ourRuns[i];
        const StartupRun& b = webkitRuns[i];
        loadRatio.push_back(a.loadEndMs / b.loadEndMs);
        paintRatio.push_back(a.paintedMs / b.paintedMs);
        memoryRatio.push_back(a.peakMiB / b.peakMiB);
        ourLoad.push_back(a.loadEndMs);
        ourPaint.push_back(a.paintedMs);
        ourMemory.push_back(a.peakMiB);
        webkitLoad.push_back(b.loadEndMs);
        webkitPaint.push_back(b.paintedMs);
        webkitMemory.push_back(b.peakMiB);
        std::fprintf(stderr,
                     "pair %zu: load end %.0f / %.0f ms, painted %.0f / %.0f ms, peak %.1f / %.1f "
                     "MiB (ours / minimal)\n",
                     i + 1, a.loadEndMs, b.loadEndMs, a.paintedMs, b.paintedMs, a.peakMiB,
                     b.peakMiB);
    }
    const double paintedMedian = Median(ourPaint);
    // Each iteration reports our median paint time in seconds as its time.
    for (auto _ : state) state.SetIterationTime(paintedMedian / 1e3);
    state.counters["pairs"] = static_cast<double>(ourRuns.size());
    state.counters["ours_load_ms"] = Median(ourLoad);
    state.counters["webkit_load_ms"] = Median(webkitLoad);
    state.counters["load_ratio"] = Median(loadRatio);
    state.counters["load_ratio_worst"] = Worst(loadRatio);
    state.counters["ours_paint_ms"] = paintedMedian;
    state.counters["webkit_paint_ms"] = Median(webkitPaint);
    state.counters["paint_ratio"] = Median(paintRatio);
    state.counters["paint_ratio_worst"] = Worst(paintRatio);
    state.counters["ours_peak_MiB"] = Median(ourMemory);
    state.counters["webkit_peak_MiB"] = Median(webkitMemory);
    state.counters["memory_ratio"] = Median(memoryRatio);
    state.counters["memory_ratio_worst"] = Worst(memoryRatio);
}

}  // namespace benchsupport
