// Download throughput over loopback: one and five parallel downloads of
// 256 MiB files through the downloader, against the curl command-line tool
// fetching the same files in the same run. Both sides make the same promise:
// the downloader flushes each file to disk before it moves it into place (a
// download reported done survives a crash), so the reference is curl
// followed by a flush of the file it wrote. The files come from a small
// sendfile server of the benchmark's own (sendfile_server.h), which is not
// what limits either side. Reports both rates, their ratio (curl's time /
// ours: above 1 means faster than curl) and the peak resident memory of this
// process.
//
// Needs the service library linked into the benchmark program; without it
// this file builds to nothing.
#if __has_include("downloader.h") && __has_include("standin_fixture.h")

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "downloader.h"
#include "curl_reference.h"
#include "sendfile_server.h"
#include "standin_fixture.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

constexpr size_t kFileBytes = size_t(256) * 1048576;
constexpr int kMaxParallel = QVRS::CDownloader::kWorkerCount;

// One stand-in root, file server and set of served files for the run.
struct Bench {
    benchsupport::SendfileServer server;
    std::string folder;  // POSIX folder the downloads go to
    std::vector<std::string> urls;
    bool ready = false;
    std::string error;

    Bench() {
        std::string root = testsupport::MakeTempFolder("bench-download");
        win32::UseStandinRoot(root);
        folder = root + "/downloads";
        const std::string served = root + "/served";
        CreateDirectoryW(win32::ToWindowsPath(folder).c_str(), nullptr);
        CreateDirectoryW(win32::ToWindowsPath(served).c_str(), nullptr);
        for (int i = 0; i < kMaxParallel; ++i) {
            const std::string name = "bench" + std::to_string(i) + ".bin";
            // Sparse: the server reads it from memory, never from the disk,
            // and each side finds it warm in the cache (WarmFiles).
            const int fd =
                ::open((served + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            const bool sized = fd >= 0 && ::ftruncate(fd, off_t(kFileBytes)) == 0;
            if (fd >= 0) ::close(fd);
            if (!sized) {
                error = "cannot make the served files";
                return;
            }
            urls.push_back(name);
        }
        if (!server.Start(served)) {
            error = "the file server did not start";
            return;
        }
        for (auto& url : urls) url = server.Url(url);
        ready = true;
    }
    ~Bench() {
        server.Stop();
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
    if (!bench.server.WarmFiles()) return -1;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::wstring target = win32::ToWindowsPath(bench.Target("ours", i));
        downloader.AddTask(i, win32::FromUtf8(bench.urls[size_t(i)]), target, 0, target);
    }
    int done = counter.WaitFor(n);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return done == n ? elapsed.count() : -1;
}

// Seconds for n parallel "curl" processes fetching the same files, each file
// flushed as soon as its curl ends.
double CurlOnce(int n) {
    Bench& bench = TheBench();
    bench.Clean("tool", n);
    if (!bench.server.WarmFiles()) return -1;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> runs;
    std::vector<char> ok(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        runs.emplace_back([&bench, &ok, i] {
            ok[size_t(i)] =
                benchsupport::CurlAndFlush(bench.urls[size_t(i)], bench.Target("tool", i));
        });
    }
    for (auto& run : runs) run.join();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    for (char each : ok)
        if (!each) return -1;
    return elapsed.count();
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
        state.SkipWithError(bench.error.c_str());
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
