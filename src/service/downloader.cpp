/*
 * Runs the process-wide download queue. AddTask appends a task under taskLock_ and signals the
 * wake event of all five workers, and each woken worker takes tasks from the shared list until it
 * is empty. RunTask drives one CEasyCurlDownload on the worker thread. It uses a CDownTaskCallback
 * that writes the task's fields and reports to the downloader itself, which fans each event out to
 * the registered observers. running_ holds the transfer each worker is running, so Stop can abort
 * it from another thread, and taskLock_ guards the list, running_ and options_.
 */
#include "downloader.h"

#include "korvix/log_util.h"
#include "path_utils.h"
#include "text_convert.h"

namespace QVRS {

// The default observer methods ignore the task and return 1, so an observer overrides only the
// events it needs.
int IDownloaderObserver::OnDownloadStart(std::shared_ptr<DownloaderTask>) { return 1; }
int IDownloaderObserver::OnDownloadProgress(std::shared_ptr<DownloaderTask>) { return 1; }
int IDownloaderObserver::OnDownloadFinish(std::shared_ptr<DownloaderTask>) { return 1; }

void CDownTaskCallback::OnStart() {
    task_->state = kTaskStarted;
    if (observers_) observers_->OnDownloadStart(task_);
}

// Reports at most once per interval. A call within kReportIntervalMs of the last report returns 1
// (go on) without touching the task, and since lastTick starts at 0 the first call normally
// reports.
int CDownTaskCallback::OnProgress(int64_t total, int64_t received) {
    const DWORD now = GetTickCount();
    const DWORD elapsed = now - task_->lastTick;
    if (elapsed <= kReportIntervalMs) return 1;
    // Speed is the byte gain divided by the time since the last report: 500000 new bytes in 1250
    // ms give 500000 * 1000 / 1250 = 400000 bytes per second. A received count below the last one
    // is clamped to 0.
    double speed = static_cast<double>(received - task_->lastBytes) * 1000.0 / elapsed;
    if (speed < 0) speed = 0;
    task_->speed = static_cast<int>(static_cast<unsigned>(speed));
    // The size is unknown until the headers arrive: no fraction before that.
    task_->progress =
        total > 0 ? static_cast<float>(static_cast<double>(received) / static_cast<double>(total))
                  : 0.0f;
    task_->total = total;
    task_->lastTick = now;
    task_->lastBytes = received;
    // The observer's result goes back to the transfer, where 0 aborts it; CDownloader always
    // returns 1 here.
    return observers_ ? observers_->OnDownloadProgress(task_) : 1;
}

void CDownTaskCallback::OnFinish(bool ok) {
    // A finished task shows a full bar and zero speed whether it succeeded or not; only state
    // tells the two apart.
    task_->speed = 0;
    task_->progress = 1.0f;
    task_->state = ok ? kTaskDone : kTaskFailed;
    if (observers_) observers_->OnDownloadFinish(task_);
}

void CDownTaskCallback::OnPlaced(const std::wstring& finalName) {
    // An empty name leaves altPath as the caller set it.
    if (!finalName.empty()) task_->altPath = finalName;
}

CDownloader* CDownloader::GetInstance() {
    static CDownloader instance;
    return &instance;
}

// Every event and context is built before Start, since a worker reads wake_ by its index as soon
// as it runs.
CDownloader::CDownloader() : options_(CEasyCurlDownload::Defaults()) {
    for (int i = 0; i < kWorkerCount; ++i) {
        wake_[i] = std::make_unique<Korvix::CEventTrigger>();
        contexts_[i].pool = this;
        contexts_[i].index = i;
    }
    Start(kWorkerCount);
}

CDownloader::~CDownloader() {
    // Aborting and waking the workers first keeps the join from waiting on queued tasks or a long
    // transfer.
    CDownloader::Stop();
    StopAndJoin();
}

void CDownloader::StopAndWait() {
    CDownloader::Stop();
    StopAndJoin();
}

Korvix::CThreadPool::ThreadContext* CDownloader::GetThreadContext(int index) {
    // An index outside 0..kWorkerCount-1 gives nullptr.
    return index >= 0 && index < kWorkerCount ? &contexts_[index] : nullptr;
}

void CDownloader::Stop() {
    Korvix::CThreadPool::Stop();
    {
        // The aborts run under taskLock_, so RunTask cannot clear a slot and let its transfer go
        // out of scope while this loop still holds the pointer.
        Korvix::CAutoLock lock(&taskLock_);
        for (CEasyCurlDownload* transfer : running_) {
            if (transfer) transfer->Stop();
        }
    }
    // Waking every worker lets one blocked in WaitForSingleObject see that the pool is no longer
    // running and leave.
    for (auto& wake : wake_) {
        if (wake && wake->GetHandle()) SetEvent(wake->GetHandle());
    }
}

void CDownloader::ThreadProc(int index) {
    HANDLE wake = wake_[index] ? wake_[index]->GetHandle() : nullptr;
    while (IsRunning()) {
        // A missing event or a failed wait ends this worker for good.
        if (!wake || WaitForSingleObject(wake, INFINITE) != WAIT_OBJECT_0) break;
        // Each worker goes on taking tasks until the list is empty, so no
        // task waits for a later wake-up.
        for (;;) {
            std::shared_ptr<DownloaderTask> task;
            {
                Korvix::CAutoLock lock(&taskLock_);
                // A stop seen here leaves the remaining tasks in the list untaken.
                if (!IsRunning() || tasks_.empty()) break;
                task = tasks_.front();
                tasks_.pop_front();
            }
            RunTask(index, task);
        }
    }
}

void CDownloader::RunTask(int index, const std::shared_ptr<DownloaderTask>& task) {
    // The transfer lives on this worker's stack. running_ points at it only between the
    // registration below and the clearing under the lock at the end, so Stop never reaches a
    // destroyed object.
    CEasyCurlDownload transfer;
    CDownTaskCallback callback(task, this);
    {
        Korvix::CAutoLock lock(&taskLock_);
        transfer.SetOptions(options_);
        transfer.SetFinalNameRule(task->finalNameRule);
        running_[index] = &transfer;
        // A stop that came after the task was taken ends it at once.
        if (!IsRunning()) transfer.Stop();
    }
    const std::string url = Korvix::WideToNarrow(task->url);
    Korvix::CLogUtil::GetInstance(L"main")->LogA("Thread[%d] Down[%s]", index,
                                                 MaskAddressForLog(url).c_str());
    callback.OnStart();
    // libcurl is loaded from the module's folder for each task. If the table is left unusable, the
    // transfer is refused and still reports a failed end.
    transfer.Table().LoadCurlApi(GetModuleFolder() + L"libcurl.dll");
    // Start runs the whole transfer on this thread and returns only after OnFinish has been
    // called.
    transfer.Start(url, Korvix::WideToNarrow(task->path), task->flag != 0, &callback,
                   Korvix::WideToNarrow(task->altPath));
    // This lock is released before the transfer is destroyed, since locals are destroyed in
    // reverse order, so the slot is already cleared by then.
    Korvix::CAutoLock lock(&taskLock_);
    running_[index] = nullptr;
}

void CDownloader::SetTransferOptions(const CEasyCurlDownload::Options& options) {
    Korvix::CAutoLock lock(&taskLock_);
    options_ = options;
}

int CDownloader::AddTask(int id, const std::wstring& url, const std::wstring& path, int flag,
                         const std::wstring& altPath,
                         CEasyCurlDownload::FinalNameRule finalNameRule) {
    auto task = std::make_shared<DownloaderTask>();
    task->id = id;
    task->url = url;
    task->path = path;
    task->altPath = altPath;
    task->flag = flag;
    task->finalNameRule = finalNameRule;
    Korvix::CAutoLock lock(&taskLock_);
    tasks_.push_back(std::move(task));
    // Every worker is signalled, not just one; workers that find the list already emptied go back
    // to waiting.
    for (auto& wake : wake_) {
        if (wake && wake->GetHandle()) SetEvent(wake->GetHandle());
    }
    return 1;
}

void CDownloader::AddObserver(IDownloaderObserver* observer) { observers_.Add(observer); }

void CDownloader::RemoveObserver(IDownloaderObserver* observer) { observers_.Remove(observer); }

void CDownloader::FanOut(Event event, const std::shared_ptr<DownloaderTask>& task) {
    // Called outside every lock: an observer may call back into the
    // downloader. Their results are ignored, so none can stop a transfer.
    observers_.ForEach([&](IDownloaderObserver* observer) {
        switch (event) {
            case Event::Start:
                observer->OnDownloadStart(task);
                break;
            case Event::Progress:
                observer->OnDownloadProgress(task);
                break;
            case Event::Finish:
                observer->OnDownloadFinish(task);
                break;
        }
    });
}

// CDownTaskCallback calls these methods because RunTask hands it the downloader as its observer.
int CDownloader::OnDownloadStart(std::shared_ptr<DownloaderTask> task) {
    FanOut(Event::Start, task);
    return 1;
}

int CDownloader::OnDownloadProgress(std::shared_ptr<DownloaderTask> task) {
    FanOut(Event::Progress, task);
    return 1;
}

int CDownloader::OnDownloadFinish(std::shared_ptr<DownloaderTask> task) {
    FanOut(Event::Finish, task);
    return 1;
}

}  // namespace QVRS
