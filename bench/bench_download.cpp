// Download throughput over loopback: one and five parallel downloads from the
// local document service through the downloader, against the curl
// command-line tool fetching the same files in the same run. Reports both
// rates, their ratio (ours / curl) and the peak resident memory of this
// process.
//
// Needs the service library and the local service fixture linked into the
// benchmark program; without them this file builds to nothing.
#if __has_include("downloader.h") && __has_include("local_service.h")

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloader.h"
#include "local_service.h"

namespace {

constexpr size_t kFileBytes = 32 * 1048576;
constexpr int kMaxParallel = QVRS::CDownloader::kWorkerCount;

// One local service, stand-in root and set of served files for the run.
struct Bench {
    testsupport::LocalService service;
    std::string folder;  // POSIX folder the downloads go to
    std::vector<std::string> urls;
    bool ready = false;

    Bench() {
        std::string root = testsupport::MakeTempFolder("bench-download");
        win32::UseStandinRoot(root);
        folder = root + "/downloads";
        CreateDirectoryW(win32::ToWindowsPath(folder).c_str(), nullptr);
        if (!service.Start()) return;
        for (int i = 0; i < kMaxParallel; ++i) {
            Json::Value file;
            file["name"] = "bench" + std::to_string(i) + ".bin";
            file["size"] = Json::UInt64(kFileBytes);
            if (!service.Control("POST", "/files", file).isObject()) return;
            urls.push_back(service.Base("catalogue") + "/files/" + file["name"].asString());
        }
        ready = true;
    }
    ~Bench() {
        service.Stop();
        testsupport::RemoveTree(win32::StandinRoot());
    }
    std::string Target(const std::string& tag, int i) const {
        return folder + "/" + tag + std::to_string(i) + ".bin";
    }
    void Clean(const std::string& tag, int n) const {
        for (int i = 0; i < n; ++i) DeleteFileW(win32::ToWindowsPath(Target(tag, i)).c_str());
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

class FinishCounter : public QVRS::IDownloaderObserver {
public:
    int OnDownloadFinish(std::shared_ptr<QVRS::DownloaderTask> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        if (task->state == QVRS::kTaskDone) ++done_;
        changed_.notify_all();
        return 1;
    }
    // Number of successful ends once n tasks have ended.
    int WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= n; });
        int done = done_;
        finished_ = done_ = 0;
        return done;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
    int done_ = 0;
};

// Seconds for n parallel downloads through the downloader; -1 on failure.
double OursOnce(QVRS::CDownloader& downloader, FinishCounter& counter, int n) {
    Bench& bench = TheBench();
    bench.Clean("ours", n);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::wstring target = win32::ToWindowsPath(bench.Target("ours", i));
        downloader.AddTask(i, win32::FromUtf8(bench.urls[size_t(i)]), target, 0, target);
    }
    int done = counter.WaitFor(n);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return done == n ? elapsed.count() : -1;
}

// Seconds for n parallel "curl" processes fetching the same files.
double CurlOnce(int n) {
    Bench& bench = TheBench();
    bench.Clean("tool", n);
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        std::string out = bench.Target("tool", i);
        std::string url = bench.urls[size_t(i)];
        std::vector<char*> args{const_cast<char*>("curl"),
                                const_cast<char*>("-sf"),
                                const_cast<char*>("-o"),
                                out.data(),
                                url.data(),
                                nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) return -1;
        pids.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
             ok;
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return ok ? elapsed.count() : -1;
}

// Peak resident memory of this process. (The curl processes' own figure is
// not reported: a spawned program's peak starts from its parent's.)
double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_DownloadVsCurl(benchmark::State& state) {
    const int n = int(state.range(0));
    Bench& bench = TheBench();
    if (!bench.ready) {
        state.SkipWithError(("local service not available: " + bench.service.Error()).c_str());
        return;
    }
    QVRS::CDownloader downloader;
    FinishCounter counter;
    downloader.AddObserver(&counter);
    double ours = 0;
    double tool = 0;
    for (auto _ : state) {
        double a = OursOnce(downloader, counter, n);
        double b = CurlOnce(n);
        if (a < 0 || b < 0) {
            state.SkipWithError("a download failed");
            break;
        }
        ours += a;
        tool += b;
        state.SetIterationTime(a);
    }
    downloader.RemoveObserver(&counter);
    bench.Clean("ours", n);
    bench.Clean("tool", n);
    const double bytes = double(kFileBytes) * n * double(state.iterations());
    if (ours > 0 && tool > 0) {
        state.counters["ours_MiBps"] = bytes / ours / 1048576.0;
        state.counters["curl_MiBps"] = bytes / tool / 1048576.0;
        state.counters["ratio"] = tool / ours;  // above 1: faster than curl
    }
    state.counters["peak_MiB"] = PeakMiB();
    state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(BM_DownloadVsCurl)
    ->Arg(1)
    ->Arg(kMaxParallel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

#endif
