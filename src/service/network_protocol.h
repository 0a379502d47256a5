// The request engine: runs the numbered service requests away from the
// user-interface thread. Callers post a request number; the engine queues
// it, runs it on its request thread (up to three attempts) or, for polls, on
// its polling thread (repeated until a final answer), and tells its
// observers when a request starts and how it ended.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>

#include "downloader.h"
#include "korvix_lock.h"
#include "korvix_thread.h"
#include "network_interface_api.h"
#include "observer_set.h"
#include "user.h"

namespace QVRS {

// The requests the engine knows. Numbers with kPollBit set are polls.
enum NetworkRequestType : int {
    ReqRegister = 1,
    ReqVantorLogin = 2,
    ReqWxQrcode = 3,
    ReqAccessTokenLogin = 4,
    ReqResetPasswd = 5,
    ReqSmsCode = 6,
    ReqPayQrcode = 7,
    ReqPayOrdersnQrcode = 8,
    ReqPermission = 9,
    ReqUsable = 10,
    ReqBindDriver = 11,
    ReqUpgrade = 12,
    ReqOrders = 13,
    ReqPackageDrivers = 14,
    ReqAuthToken = 15,
    ReqAuthDownload = 16,
    ReqDownInfo = 17,
    ReqDownSuc = 18,
    ReqRefreshToken = 21,
    ReqWxLoginPoll = 4097,
    ReqPayStatusPoll = 4098,
    ReqOrdersnPayStatusPoll = 4099,
};

constexpr int kPollBit = 0x1000;

// How PostRequest queues a number.
enum PostMode : int {
    PostAppend = 0,   // at the back
    PostFront = 1,    // at the front
    PostReplace = 2,  // empties that queue, then appends
};

// Told about the engine's work; called on the engine's threads, never while
// the engine holds its guard, so an observer may call back into the engine
// or hand work to another thread and wait for it. Removing an observer
// waits only for its own callbacks under way (Korvix::CObserverRegistry);
// afterwards it receives no further calls.
class INetworkProtocolObserver {
public:
    // Once, when the request thread starts.
    virtual void OnUserCreated(std::shared_ptr<IUser> user) = 0;
    // Before a queued request or a poll runs.
    virtual void OnRequestStart(int request) = 0;
    // After the last attempt of a request, or when a poll ends (request 0
    // for a poll that was cancelled while it ran).
    virtual void OnRequestResult(int request, int result) = 0;

protected:
    ~INetworkProtocolObserver() = default;
};

class INetworkProtocol {
public:
    // A copy of the user reference; empty before the request thread started.
    virtual std::shared_ptr<IUser> GetUser() = 0;
    virtual int AddObserver(INetworkProtocolObserver* observer) = 0;
    virtual int RemoveObserver(INetworkProtocolObserver* observer) = 0;
    // Registers with the process-wide downloader (CDownloader::GetInstance):
    // 0 for null, else 1.
    virtual int AddDownloadObserver(IDownloaderObserver* observer) = 0;
    // Leaves the process-wide downloader, as CDownloader::RemoveObserver
    // does; 1.
    virtual int RemoveDownloadObserver(IDownloaderObserver* observer) = 0;
    // Starts the two threads; false when they already exist or one cannot
    // be created.
    virtual bool Start() = 0;
    // Queues the number by mode (PostMode; any other mode queues nothing)
    // and wakes its thread. Always 1.
    virtual int PostRequest(int request, int mode) = 0;
    // Requests always run to their end: does nothing, returns 0.
    virtual int CancelRequest(int request) = 0;
    // Drops queued polls of that number and ends the running one.
    virtual void CancelPolling(int request) = 0;

protected:
    ~INetworkProtocol() = default;
};

// Which of the engine's pauses is being waited out.
enum class PauseKind {
    Retry,  // after a failed attempt of a request
    Poll,   // before each call of a poll
};

// Where the engine waits out its pauses. The engine passes the events that
// end a pause early (its stop event first); the default waits for real.
class IEnginePauses {
public:
    virtual ~IEnginePauses() = default;
    // Returns as WaitForMultipleObjects (wait for any) does.
    virtual DWORD Wait(PauseKind kind, DWORD count, const HANDLE* handles, DWORD milliseconds) = 0;
};

class CNetworkProtocol : public Korvix::CThreadPool, public INetworkProtocol {
public:
    static constexpr int kMaxAttempts = 3;
    static constexpr DWORD kRetryPauseMs = 3000;
    static constexpr DWORD kPollPauseMs = 3000;
    static constexpr DWORD kPollPauseMaxMs = 60000;

    // factory builds the service-call object of each attempt and poll;
    // pauses defaults to real waits. Starts no thread.
    explicit CNetworkProtocol(NetworkOperationsFactory factory,
                              std::shared_ptr<IEnginePauses> pauses = nullptr);
    // Stops promptly: queued requests and polls are dropped, a running poll
    // is cancelled, pauses end at once, and no callback starts any more. A
    // service call under way is waited for.
    ~CNetworkProtocol() override;

    std::shared_ptr<IUser> GetUser() override;
    int AddObserver(INetworkProtocolObserver* observer) override;
    int RemoveObserver(INetworkProtocolObserver* observer) override;
    int AddDownloadObserver(IDownloaderObserver* observer) override;
    int RemoveDownloadObserver(IDownloaderObserver* observer) override;
    bool Start() override;
    int PostRequest(int request, int mode) override;
    int CancelRequest(int request) override;
    void CancelPolling(int request) override;

    void ThreadProc(int index) override;
    ThreadContext* GetThreadContext(int index) override;

private:
    struct PollEntry {
        int request = 0;
        std::shared_ptr<Korvix::CEventTrigger> cancel;  // empty while queued
    };

    void RequestThread();
    void PollingThread();
    void RunPoll(int request, const std::shared_ptr<Korvix::CEventTrigger>& cancel);
    int RunRequest(INetworkOperations* operations, int request);
    int RunPollCall(INetworkOperations* operations, int request);

    bool PopRequest(int& request);
    bool PopPolling(int& request, std::shared_ptr<Korvix::CEventTrigger>& cancel);
    bool IsCurrentPoll(int request);
    std::shared_ptr<IUser> CopyUser();
    void NotifyStart(int request);
    void NotifyResult(int request, int result);
    // WAIT_TIMEOUT when the pause ran out, else what ended it.
    DWORD Pause(PauseKind kind, HANDLE wake, DWORD milliseconds);

    NetworkOperationsFactory m_factory;
    std::shared_ptr<IEnginePauses> m_pauses;

    // Manual-reset; set once, at destruction. Every wait of the engine
    // includes it.
    HANDLE m_hStop = nullptr;
    HANDLE m_hRequestWake = nullptr;  // auto-reset
    HANDLE m_hPollWake = nullptr;     // auto-reset

    // Guards the queues, the current poll and the user reference.
    volatile LONG m_guard = 0;
    std::deque<int> m_requests;
    std::deque<PollEntry> m_polls;
    int m_currentPoll = 0;
    std::shared_ptr<Korvix::CEventTrigger> m_currentCancel;
    std::shared_ptr<IUser> m_user;
    Korvix::CObserverSet<INetworkProtocolObserver> m_observers;  // distinct, in order added

    ThreadContext m_contexts[2];
};

}  // namespace QVRS
