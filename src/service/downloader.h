// The process-wide download manager: windows add tasks, five worker threads
// take them from a shared list and run each as one file transfer, and every
// registered observer hears of each task's start, progress and end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "easy_curl_download.h"
#include "korvix/korvix_lock.h"
#include "korvix/korvix_thread.h"
#include "korvix/observer_set.h"

namespace QVRS {

// One download. Its fields are written only by the worker that runs it;
// observers read them during their callbacks.
struct DownloaderTask {
    int id = 0;            // the caller's key (-4 update package, -5 user picture)
    std::wstring url;      // address of the file
    std::wstring path;     // target file
    std::wstring altPath;  // final name when not empty
    int flag = 0;          // non-zero: the transfer may reuse "<path>.dat"
    DWORD lastTick = 0;    // tick count of the last progress report
    int64_t lastBytes = 0;
    int64_t total = 0;  // expected size; 0 while unknown
    int speed = 0;      // bytes per second over the last report interval
    float progress = 0.0f;
    int state = 0;  // 0 queued, 2 started, 5 finished, 6 failed
    // What the final move does with a file of the final name that the
    // transfer did not write; with kNextFreeName the name the file was
    // placed under is written to altPath before OnDownloadFinish.
    CEasyCurlDownload::FinalNameRule finalNameRule =
        CEasyCurlDownload::FinalNameRule::kReplaceExisting;
};

enum DownloaderTaskState { kTaskQueued = 0, kTaskStarted = 2, kTaskDone = 5, kTaskFailed = 6 };

// Observers are called on the worker threads, outside every lock of the
// downloader, so a callback may add tasks or add and remove observers.
// Removing one waits only for its own callbacks (Korvix::CObserverRegistry).
class IDownloaderObserver {
public:
    virtual ~IDownloaderObserver() = default;
    virtual int OnDownloadStart(std::shared_ptr<DownloaderTask> task);
    // At most once per second while data arrives.
    virtual int OnDownloadProgress(std::shared_ptr<DownloaderTask> task);
    // Once for every started task: state 5 or 6.
    virtual int OnDownloadFinish(std::shared_ptr<DownloaderTask> task);
};

// Writes a task's state, progress and speed and tells the observers.
class CDownTaskCallback : public CEasyCurlDownload::IDownloadCallback {
public:
    static constexpr DWORD kReportIntervalMs = 1000;

    CDownTaskCallback(std::shared_ptr<DownloaderTask> task, IDownloaderObserver* observers)
        : task_(std::move(task)), observers_(observers) {}

    void OnStart() override;
    int OnProgress(int64_t total, int64_t received) override;
    void OnFinish(bool ok) override;
    void OnPlaced(const std::wstring& finalName) override;

private:
    std::shared_ptr<DownloaderTask> task_;
    IDownloaderObserver* observers_;
};

class CDownloader final : public Korvix::CThreadPool, public IDownloaderObserver {
public:
    static constexpr int kWorkerCount = 5;

    // The process-wide downloader, built with its workers running on first use.
    static CDownloader* GetInstance();

    // Starts the five workers. Destruction stops them promptly: running
    // transfers are aborted (and report a failed end), queued tasks dropped.
    CDownloader();
    ~CDownloader() override;

    void ThreadProc(int index) override;
    ThreadContext* GetThreadContext(int index) override;
    // Sets the stop flag, wakes every worker and aborts running transfers.
    void Stop() override;
    // Stops as above and waits until every worker has ended: each running
    // transfer has then reported its end and removed its partial file. No
    // task runs afterwards.
    void StopAndWait();

    virtual void AddObserver(IDownloaderObserver* observer);
    // Waits for the observer's callbacks under way on other threads (never
    // for those to other observers), handling messages sent to this thread
    // meanwhile; afterwards the observer receives no further calls. From
    // inside its own callback it returns at once.
    virtual void RemoveObserver(IDownloaderObserver* observer);
    // Queues a task and wakes the workers; returns 1.
    virtual int AddTask(int id, const std::wstring& url, const std::wstring& path, int flag,
                        const std::wstring& altPath,
                        CEasyCurlDownload::FinalNameRule finalNameRule =
                            CEasyCurlDownload::FinalNameRule::kReplaceExisting);

    // Limits given to every later transfer (tests shorten them).
    void SetTransferOptions(const CEasyCurlDownload::Options& options);

    // The fan-out to the registered observers; always 1.
    int OnDownloadStart(std::shared_ptr<DownloaderTask> task) override;
    int OnDownloadProgress(std::shared_ptr<DownloaderTask> task) override;
    int OnDownloadFinish(std::shared_ptr<DownloaderTask> task) override;

private:
    enum class Event { Start, Progress, Finish };
    void FanOut(Event event, const std::shared_ptr<DownloaderTask>& task);
    void RunTask(int index, const std::shared_ptr<DownloaderTask>& task);

    Korvix::CLock taskLock_;  // guards the list, the running transfers, the options
    std::deque<std::shared_ptr<DownloaderTask>> tasks_;
    CEasyCurlDownload* running_[kWorkerCount] = {};
    CEasyCurlDownload::Options options_;
    std::unique_ptr<Korvix::CEventTrigger> wake_[kWorkerCount];
    ThreadContext contexts_[kWorkerCount];

    Korvix::CObserverSet<IDownloaderObserver> observers_;
};

}  // namespace QVRS
