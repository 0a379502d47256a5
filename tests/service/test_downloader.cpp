#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "download_test_support.h"
#include "downloader.h"
#include "gate.h"
#include "standin_fixture.h"

namespace {

using downloadtest::AddServedFile;
using downloadtest::PosixExists;
using downloadtest::ServedContent;
using QVRS::CDownloader;
using QVRS::DownloaderTask;
using testsupport::Gate;
using testsupport::ReadFileBytes;

// Guards against hangs only.
constexpr auto kGuard = std::chrono::seconds(60);
constexpr UINT kGuardMs = 60000;

// Counts each task's reports. Hooks let a test call back into the
// downloader from inside a report.
class RecordingObserver : public QVRS::IDownloaderObserver {
public:
    struct Record {
        int starts = 0;
        int finishes = 0;
        int finishState = 0;
        int statesBeforeFinish = 0;  // state seen in the start report
    };

    int OnDownloadStart(std::shared_ptr<DownloaderTask> task) override {
        if (onStart) onStart(*task);
        std::lock_guard<std::mutex> lock(mutex_);
        records_[task->id].starts++;
        records_[task->id].statesBeforeFinish = task->state;
        changed_.notify_all();
        return 1;
    }
    int OnDownloadProgress(std::shared_ptr<DownloaderTask>) override {
        return 0;  // cannot stop a transfer
    }
    int OnDownloadFinish(std::shared_ptr<DownloaderTask> task) override {
        if (onFinish) onFinish(*task);
        std::lock_guard<std::mutex> lock(mutex_);
        records_[task->id].finishes++;
        records_[task->id].finishState = task->state;
        ++totalFinishes_;
        changed_.notify_all();
        return 1;
    }

    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGuard, done);
    }
    bool WaitFinishes(int count) {
        return WaitFor([&] { return totalFinishes_ >= count; });
    }
    bool WaitStarts(int count) {
        return WaitFor([&] {
            int starts = 0;
            for (const auto& [id, record] : records_) starts += record.starts;
            return starts >= count;
        });
    }
    std::map<int, Record> Records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

    std::function<void(const DownloaderTask&)> onStart;
    std::function<void(const DownloaderTask&)> onFinish;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Record> records_;
    int totalFinishes_ = 0;
};

class DownloaderTest : public testsupport::LocalServiceTest {
protected:
    std::wstring Target(const std::string& name) const {
        return win32::ToWindowsPath(Scratch() + "/" + name);
    }
};

// Five workers drain a longer list; every task reports exactly one start
// and one end, failures included.
TEST_F(DownloaderTest, WorkersDrainTheListWithOneEndPerTask) {
    constexpr int kTasks = 12;
    std::map<int, std::string> urls;
    for (int id = 1; id <= kTasks; ++id) {
        std::string name = "f" + std::to_string(id) + ".bin";
        urls[id] = id % 4 == 0 ? Service().Base("catalogue") + "/files/none" + name
                               : AddServedFile(Service(), name, 20000 + id * 1000);
    }
    RecordingObserver observer;
    {
        CDownloader downloader;
        downloader.AddObserver(&observer);
        for (const auto& [id, url] : urls) {
            std::string name = "f" + std::to_string(id) + ".bin";
            downloader.AddTask(id, win32::FromUtf8(url), Target(name), 0, Target(name));
        }
        ASSERT_TRUE(observer.WaitFinishes(kTasks));
    }
    auto records = observer.Records();
    ASSERT_EQ(records.size(), size_t(kTasks));
    for (const auto& [id, record] : records) {
        std::string name = "f" + std::to_string(id) + ".bin";
        SCOPED_TRACE(name);
        EXPECT_EQ(record.starts, 1);
        EXPECT_EQ(record.finishes, 1);
        EXPECT_EQ(record.statesBeforeFinish, QVRS::kTaskStarted);
        if (id % 4 == 0) {
            EXPECT_EQ(record.finishState, QVRS::kTaskFailed);
            EXPECT_FALSE(PosixExists(Scratch() + "/" + name));
        } else {
            EXPECT_EQ(record.finishState, QVRS::kTaskDone);
            EXPECT_TRUE(ReadFileBytes(Scratch() + "/" + name) ==
                        ServedContent(name, 20000 + id * 1000));
        }
    }
}

// A start that is refused, or whose temporary file cannot be created, is a
// failed end rather than silence.
TEST_F(DownloaderTest, RefusedStartsReportAFailedEnd) {
    RecordingObserver observer;
    CDownloader downloader;
    downloader.AddObserver(&observer);
    downloader.AddTask(1, L"abc", Target("a.bin"), 0, Target("a.bin"));
    std::string url = AddServedFile(Service(), "b.bin", 100);
    downloader.AddTask(2, win32::FromUtf8(url), Target("no/such/folder/b.bin"), 0, L"");
    ASSERT_TRUE(observer.WaitFinishes(2));
    for (const auto& [id, record] : observer.Records()) {
        EXPECT_EQ(record.finishes, 1) << id;
        EXPECT_EQ(record.finishState, QVRS::kTaskFailed) << id;
    }
    downloader.RemoveObserver(&observer);
}

// Observers are called outside the downloader's guards: one that adds a
// task and adds and removes observers from its callbacks does not deadlock,
// and one that removes itself hears nothing more.
TEST_F(DownloaderTest, ObserversMayCallBackIntoTheDownloader) {
    std::string url = AddServedFile(Service(), "c.bin", 5000);
    CDownloader downloader;
    RecordingObserver main;
    RecordingObserver other;
    RecordingObserver leaving;
    leaving.onStart = [&](const DownloaderTask&) { downloader.RemoveObserver(&leaving); };
    main.onStart = [&](const DownloaderTask&) {
        downloader.AddObserver(&other);
        downloader.RemoveObserver(&other);
    };
    main.onFinish = [&](const DownloaderTask& task) {
        if (task.id == 1) downloader.AddTask(2, win32::FromUtf8(url), Target("2.bin"), 0, L"");
    };
    downloader.AddObserver(&main);
    downloader.AddObserver(&leaving);
    downloader.AddTask(1, win32::FromUtf8(url), Target("1.bin"), 0, L"");
    ASSERT_TRUE(main.WaitFinishes(2));
    downloader.RemoveObserver(&main);
    auto records = main.Records();
    EXPECT_EQ(records[1].finishState, QVRS::kTaskDone);
    EXPECT_EQ(records[2].finishState, QVRS::kTaskDone);
    EXPECT_TRUE(other.Records().empty());
    auto left = leaving.Records();
    EXPECT_EQ(left[1].starts, 1);
    EXPECT_EQ(left[1].finishes, 0);
    EXPECT_EQ(left.count(2), 0u);
}

// Counts the progress reports it receives; `during` runs inside each.
class ProgressCounter : public QVRS::IDownloaderObserver {
public:
    explicit ProgressCounter(std::function<void()> during = nullptr) : during_(std::move(during)) {}
    int OnDownloadProgress(std::shared_ptr<DownloaderTask>) override {
        calls_++;
        if (during_) during_();
        return 1;
    }
    int Calls() const { return calls_.load(); }

private:
    std::function<void()> during_;
    std::atomic<int> calls_{0};
};

// The fan-out runs on a test thread here, as it does on a worker.
using DownloaderObserverRemovalTest = testsupport::StandinTest;

// A callback to one observer that takes long (a window busy on its own
// thread) does not hold up removing another observer, and the removed one
// hears nothing after its removal.
TEST_F(DownloaderObserverRemovalTest, NeverWaitsForACallbackToAnotherObserver) {
    CDownloader downloader;
    Gate entered;
    Gate release;
    ProgressCounter busy([&] {
        entered.Open();
        release.Wait();
    });
    ProgressCounter removed;
    downloader.AddObserver(&busy);
    downloader.AddObserver(&removed);
    auto task = std::make_shared<DownloaderTask>();
    std::thread worker([&] { downloader.OnDownloadProgress(task); });
    ASSERT_TRUE(entered.Wait());

    auto removal = std::async(std::launch::async, [&] { downloader.RemoveObserver(&removed); });
    const bool returned = removal.wait_for(kGuard) == std::future_status::ready;
    const int callsAtRemoval = removed.Calls();
    release.Open();
    worker.join();
    removal.wait();
    EXPECT_TRUE(returned) << "the removal waited for another observer's callback";
    downloader.OnDownloadProgress(task);
    EXPECT_EQ(removed.Calls(), callsAtRemoval);
    EXPECT_EQ(busy.Calls(), 2);
}

LRESULT CALLBACK CountSends(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The update window's case: its callbacks send to the UI thread, which
// removes the observer. The removal waits for the callback under way (the
// observer is destroyed next) and handles its send meanwhile.
TEST_F(DownloaderObserverRemovalTest, WaitsForTheRemovedObserversCallbackAndHandlesItsSends) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CountSends;
    wc.lpszClassName = L"RemovalTestWindow";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"ui", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int handled = 0;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));

    CDownloader downloader;
    Gate entered;
    std::atomic<bool> delivered{false};
    std::atomic<bool> ended{false};
    ProgressCounter leaving([&] {
        entered.Open();
        DWORD_PTR answer = 0;
        delivered = SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_NORMAL, kGuardMs, &answer) != 0;
        ended = true;
    });
    downloader.AddObserver(&leaving);
    auto task = std::make_shared<DownloaderTask>();
    std::thread worker([&] { downloader.OnDownloadProgress(task); });
    ASSERT_TRUE(entered.Wait());
    downloader.RemoveObserver(&leaving);
    EXPECT_TRUE(ended) << "the removal returned while the callback still ran";
    EXPECT_TRUE(delivered) << "the callback's send was not handled while the removal waited";
    worker.join();
    EXPECT_EQ(handled, 1);
    DestroyWindow(window);
}

// Destroying the downloader while transfers hang aborts them: the
// destructor returns, every started task reports a failed end, and nothing
// appears under the final names.
TEST_F(DownloaderTest, DestructionAbortsRunningTransfers) {
    std::string url = AddServedFile(Service(), "slow.bin", 100000);
    Json::Value script;
    script["path"] = "/files/slow.bin";
    script["count"] = -1;
    script["stall_after"] = 100;
    script["stall"] = 600;
    ASSERT_TRUE(Service().Script(script));
    RecordingObserver observer;
    auto downloader = std::make_unique<CDownloader>();
    downloader->AddObserver(&observer);
    constexpr int kTasks = CDownloader::kWorkerCount + 2;  // two stay queued
    for (int id = 1; id <= kTasks; ++id) {
        std::string name = std::to_string(id) + ".bin";
        downloader->AddTask(id, win32::FromUtf8(url), Target(name), 0, Target(name));
    }
    ASSERT_TRUE(observer.WaitStarts(CDownloader::kWorkerCount));
    auto destroyed = std::async(std::launch::async, [&] { downloader.reset(); });
    ASSERT_EQ(destroyed.wait_for(kGuard), std::future_status::ready);
    auto records = observer.Records();
    int started = 0;
    for (const auto& [id, record] : records) {
        started += record.starts;
        EXPECT_EQ(record.finishes, record.starts) << id;
        if (record.finishes) {
            EXPECT_EQ(record.finishState, QVRS::kTaskFailed) << id;
        }
        EXPECT_FALSE(PosixExists(Scratch() + "/" + std::to_string(id) + ".bin")) << id;
    }
    EXPECT_GE(started, CDownloader::kWorkerCount);
}

class ProgressSink : public QVRS::IDownloaderObserver {
public:
    int OnDownloadProgress(std::shared_ptr<DownloaderTask> task) override {
        ++reports;
        last = *task;
        return 1;
    }
    int OnDownloadFinish(std::shared_ptr<DownloaderTask> task) override {
        last = *task;
        return 1;
    }
    int reports = 0;
    DownloaderTask last;
};

TEST(DownTaskCallback, ReportsAtMostEverySecondAndZeroWhileTheSizeIsUnknown) {
    auto task = std::make_shared<DownloaderTask>();
    ProgressSink sink;
    QVRS::CDownTaskCallback callback(task, &sink);
    callback.OnStart();
    EXPECT_EQ(task->state, QVRS::kTaskStarted);

    // No size yet: the fraction stays 0.
    task->lastTick = GetTickCount() - 5000;
    EXPECT_EQ(callback.OnProgress(0, 500), 1);
    EXPECT_EQ(sink.reports, 1);
    EXPECT_EQ(sink.last.progress, 0.0f);
    EXPECT_EQ(sink.last.total, 0);

    // Within a second of the last report nothing changes.
    callback.OnProgress(4096, 2048);
    EXPECT_EQ(sink.reports, 1);
    EXPECT_EQ(task->total, 0);

    // 1 MiB over (at least) 2000 ms: about 524288 bytes per second.
    task->lastTick = GetTickCount() - 2000;
    task->lastBytes = 0;
    callback.OnProgress(4 * 1048576, 1048576);
    EXPECT_EQ(sink.reports, 2);
    EXPECT_FLOAT_EQ(sink.last.progress, 0.25f);
    EXPECT_EQ(sink.last.total, 4 * 1048576);
    EXPECT_LE(sink.last.speed, 524288);
    EXPECT_GT(sink.last.speed, 262144);

    callback.OnFinish(false);
    EXPECT_EQ(sink.last.state, QVRS::kTaskFailed);
    EXPECT_EQ(sink.last.speed, 0);
    EXPECT_EQ(sink.last.progress, 1.0f);
}

}  // namespace
