/*
 * Runs the engine's two worker threads. The request thread drains a queue of plain request
 * numbers, trying each up to kMaxAttempts times with a fresh service-call object per attempt. The
 * polling thread takes one poll at a time and repeats its call after growing pauses until
 * DecidePoll ends it or it is cancelled. PostRequest feeds both queues and sets the matching
 * thread's auto-reset wake event. m_guard is held only for short sections and protects the queues,
 * the current poll, its cancel trigger and the user reference. Observers are told of starts and
 * results outside the guard, and every wait includes the stop event that the destructor sets.
 */
#include "network_protocol.h"

#include <algorithm>
#include <utility>

#include "log_util.h"
#include "result_codes.h"
#include "spin_guard.h"

namespace QVRS {

namespace {

// The default pause: it waits for real and returns when any one of the given events is set or the
// time runs out.
class RealPauses : public IEnginePauses {
public:
    DWORD Wait(PauseKind, DWORD count, const HANDLE* handles, DWORD milliseconds) override {
        return ::WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    }
};

// Every log line of the engine goes to the logger named main.
std::shared_ptr<Korvix::CLogUtil> MainLog() { return Korvix::CLogUtil::GetInstance(L"main"); }

// Example: ReqWxLoginPoll is 4097, which is 0x1001, so the bit is set; ReqRefreshToken, 21, is
// queued as a plain request.
bool IsPoll(int request) { return (request & kPollBit) != 0; }

// Only these three numbers make calls; any other number with kPollBit set is started and then
// reported with kResultNoResult, without a call.
bool IsKnownPoll(int request) {
    return request == ReqWxLoginPoll || request == ReqPayStatusPoll ||
           request == ReqOrdersnPayStatusPoll;
}

// What a poll does after one call: end, or go on after the next pause.
struct PollStep {
    bool end = false;
    DWORD nextPause = 0;
};

// The pause returned with an ending step is not used. Waiting for a scan or for payment resets the
// pause to kPollPauseMs.
PollStep DecidePoll(int request, int result, DWORD pause) {
    // Example: 3000 ms grows to 9000, then 27000, then 60000 instead of 81000. A pause is at most
    // 60000, so the product stays at or below 180000 and cannot overflow.
    const DWORD grown = std::min<DWORD>(pause * 3, CNetworkProtocol::kPollPauseMaxMs);
    if (request == ReqWxLoginPoll) {
        // The login poll ends on success or on an expired code; every other result keeps it going.
        if (result == kResultOk || result == kResultQrExpired) return {true, pause};
        if (result == kResultWaitingForScan) {
            MainLog()->LogW(L"等待扫码登录中...");
            return {false, CNetworkProtocol::kPollPauseMs};
        }
        return {false, grown};
    }
    // The two payment polls end on success, an expired code, or a closed or refunded trade.
    switch (result) {
        case kResultOk:
            return {true, pause};
        case kResultNotPaid:
            MainLog()->LogW(L"等待付款中...");
            return {false, CNetworkProtocol::kPollPauseMs};
        case kResultQrExpired:
            MainLog()->LogW(L"付款码已失效...");
            return {true, pause};
        case kResultClosed:
            MainLog()->LogW(L"交易已关闭...");
            return {true, pause};
        case kResultRefunded:
            MainLog()->LogW(L"交易已退款...");
            return {true, pause};
        case kResultPayFailed:
            // A failed payment ends the new order's poll; the existing
            // order's poll keeps waiting, as for any other answer.
            if (request == ReqPayStatusPoll) {
                MainLog()->LogW(L"交易失败了...");
                return {true, pause};
            }
            return {false, grown};
        default:
            return {false, grown};
    }
}

}  // namespace

CNetworkProtocol::CNetworkProtocol(NetworkOperationsFactory factory,
                                   std::shared_ptr<IEnginePauses> pauses)
    : m_factory(std::move(factory)), m_pauses(std::move(pauses)) {
    if (!m_pauses) m_pauses = std::make_shared<RealPauses>();
    // The stop event is manual-reset, so once set it stays set for both threads and every later
    // wait. The wake events are auto-reset, so one SetEvent stands for any number of posts made
    // before the thread drains its queue. A failed creation leaves a null handle, which Start
    // refuses.
    m_hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hRequestWake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hPollWake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Each context pairs the engine with a thread index, 0 for requests and 1 for polls, which
    // ThreadProc dispatches on.
    m_contexts[0] = {this, 0};
    m_contexts[1] = {this, 1};
}

CNetworkProtocol::~CNetworkProtocol() {
    Stop();
    // The order matters. The queues are emptied and the running poll's cancel trigger is taken
    // under the guard. Then the cancel and stop events are set, so that every pause and idle wait
    // returns. The events are closed only after the join, so no thread waits on a closed handle.
    std::shared_ptr<Korvix::CEventTrigger> cancel;
    {
        SpinGuard guard(&m_guard);
        m_requests.clear();
        m_polls.clear();
        m_currentPoll = 0;
        cancel = std::move(m_currentCancel);
    }
    if (cancel && cancel->GetHandle()) ::SetEvent(cancel->GetHandle());
    if (m_hStop) ::SetEvent(m_hStop);
    StopAndJoin();
    for (HANDLE* event : {&m_hStop, &m_hRequestWake, &m_hPollWake}) {
        if (*event) ::CloseHandle(*event);
        *event = nullptr;
    }
}

// Empty until the request thread has stored the user.
std::shared_ptr<IUser> CNetworkProtocol::GetUser() { return CopyUser(); }

int CNetworkProtocol::AddObserver(INetworkProtocolObserver* observer) {
    m_observers.Add(observer);
    return 1;
}

int CNetworkProtocol::RemoveObserver(INetworkProtocolObserver* observer) {
    m_observers.Remove(observer);
    return 1;
}

int CNetworkProtocol::AddDownloadObserver(IDownloaderObserver* observer) {
    if (!observer) return 0;
    CDownloader::GetInstance()->AddObserver(observer);
    return 1;
}

int CNetworkProtocol::RemoveDownloadObserver(IDownloaderObserver* observer) {
    CDownloader::GetInstance()->RemoveObserver(observer);
    return 1;
}

bool CNetworkProtocol::Start() {
    // A null event, left by a failed CreateEventW in the constructor, keeps both threads from
    // starting.
    if (!m_hStop || !m_hRequestWake || !m_hPollWake) return false;
    return Korvix::CThreadPool::Start(2);
}

// The number's kPollBit chooses both the queue and the event. A mode other than the three queues
// nothing but still wakes the thread, which then finds nothing new. Example:
// PostRequest(ReqPayStatusPoll, PostReplace) leaves only that poll queued but does not touch a
// poll already running; CancelPolling ends that one.
int CNetworkProtocol::PostRequest(int request, int mode) {
    HANDLE wake = nullptr;
    {
        SpinGuard guard(&m_guard);
        if (IsPoll(request)) {
            wake = m_hPollWake;
            PollEntry entry{request, nullptr};
            if (mode == PostAppend) {
                m_polls.push_back(entry);
            } else if (mode == PostFront) {
                m_polls.push_front(entry);
            } else if (mode == PostReplace) {
                m_polls.clear();
                m_polls.push_back(entry);
            }
        } else {
            wake = m_hRequestWake;
            if (mode == PostAppend) {
                m_requests.push_back(request);
            } else if (mode == PostFront) {
                m_requests.push_front(request);
            } else if (mode == PostReplace) {
                m_requests.clear();
                m_requests.push_back(request);
            }
        }
    }
    // The event is set after the guard is left, which keeps the guarded section short.
    if (wake) ::SetEvent(wake);
    return 1;
}

int CNetworkProtocol::CancelRequest(int) { return 0; }

// Queued entries of the number are removed, but the running poll is ended only when it has that
// number. Request 0 never matches the running poll. Clearing m_currentPoll makes RunPoll report 0
// and makes its IsCurrentPoll checks fail, so the poll also stops after a call under way.
void CNetworkProtocol::CancelPolling(int request) {
    std::shared_ptr<Korvix::CEventTrigger> cancel;
    {
        SpinGuard guard(&m_guard);
        m_polls.erase(
            std::remove_if(m_polls.begin(), m_polls.end(),
                           [request](const PollEntry& e) { return e.request == request; }),
            m_polls.end());
        if (request != 0 && request == m_currentPoll) {
            m_currentPoll = 0;
            cancel = std::move(m_currentCancel);
        }
    }
    // The polling thread holds its own reference to the event, so setting it
    // here wakes its pause even though the engine has forgotten it.
    if (cancel && cancel->GetHandle()) ::SetEvent(cancel->GetHandle());
}

void CNetworkProtocol::ThreadProc(int index) {
    if (index == 0) {
        RequestThread();
    } else if (index == 1) {
        PollingThread();
    }
}

// Indexes other than 0 and 1 have no context.
Korvix::CThreadPool::ThreadContext* CNetworkProtocol::GetThreadContext(int index) {
    if (index < 0 || index > 1) return nullptr;
    return &m_contexts[index];
}

// The user is stored under the guard before any observer hears of it, so GetUser and RunRequest
// see it from OnUserCreated on.
void CNetworkProtocol::RequestThread() {
    std::shared_ptr<IUser> user = CUser::GetInstance();
    {
        SpinGuard guard(&m_guard);
        m_user = user;
    }
    if (IsRunning()) {
        m_observers.ForEach(
            [&](INetworkProtocolObserver* observer) { observer->OnUserCreated(user); });
    }

    while (IsRunning()) {
        const HANDLE handles[2] = {m_hStop, m_hRequestWake};
        // WaitForMultipleObjects reports the lowest set index, so a set stop event wins over a
        // pending wake; a stop or a failed wait ends the thread.
        if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        int request = 0;
        // The queue is drained fully, since one auto-reset wake may stand for several posts.
        while (IsRunning() && PopRequest(request)) {
            NotifyStart(request);
            int result = kResultNoResult;
            for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
                std::unique_ptr<INetworkOperations> operations;
                // The service-call object is released before the pause. Without a factory, or with
                // one returning null, RunRequest gives kResultNoResult, which is retried like a
                // failed transfer.
                if (m_factory) operations = m_factory();
                result = RunRequest(operations.get(), request);
                operations.reset();
                // Any other result, service errors included, is final. Example: failed transfer,
                // failed transfer, kResultOk reports kResultOk after two 3000 ms pauses. Three
                // failures report the last one, and only after a third pause.
                if (result != kResultNoResult && result != kResultTransferFailed) break;
                MainLog()->LogA("Req[%d], Res[%d]", request, result);
                // A request posted meanwhile ends the pause early; its wake
                // is consumed here, which loses nothing because the queue is
                // drained after this request.
                const DWORD waited = Pause(PauseKind::Retry, m_hRequestWake, kRetryPauseMs);
                // On stop or a failed wait the thread returns without reporting this request's
                // result.
                if (waited == WAIT_OBJECT_0 || waited == WAIT_FAILED) return;  // stopping
            }
            NotifyResult(request, result);
        }
    }
}

void CNetworkProtocol::PollingThread() {
    // Polls run one after another on this thread, so at most one is current at a time.
    while (IsRunning()) {
        const HANDLE handles[2] = {m_hStop, m_hPollWake};
        if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        int request = 0;
        std::shared_ptr<Korvix::CEventTrigger> cancel;
        while (IsRunning() && PopPolling(request, cancel)) RunPoll(request, cancel);
    }
}

void CNetworkProtocol::RunPoll(int request, const std::shared_ptr<Korvix::CEventTrigger>& cancel) {
    NotifyStart(request);
    int result = kResultNoResult;
    if (IsKnownPoll(request)) {
        // The service-call object is built once and kept for all calls of this poll.
        std::unique_ptr<INetworkOperations> operations;
        if (m_factory) operations = m_factory();
        DWORD pause = kPollPauseMs;
        // Each call follows a pause, the first one kPollPauseMs long, which ends early on stop or
        // on the poll's own cancel event. A trigger without an event makes no call, and the poll
        // reports kResultNoResult.
        while (cancel && cancel->GetHandle()) {
            if (Pause(PauseKind::Poll, cancel->GetHandle(), pause) != WAIT_TIMEOUT) break;
            if (!IsCurrentPoll(request)) break;
            result = RunPollCall(operations.get(), request);
            const PollStep step = DecidePoll(request, result, pause);
            if (step.end || !IsCurrentPoll(request)) break;
            pause = step.nextPause;
        }
    }
    int reported = 0;
    {
        SpinGuard guard(&m_guard);
        // 0 when the poll was cancelled while it ran.
        reported = m_currentPoll;
        m_currentPoll = 0;
        m_currentCancel.reset();
    }
    NotifyResult(reported, result);
}

int CNetworkProtocol::RunRequest(INetworkOperations* operations, int request) {
    if (!operations) return kResultNoResult;
    std::shared_ptr<IUser> user = CopyUser();
    // The user reference is copied under the guard for the call. Numbers without a case, such as
    // 19 and 20, give kResultNoResult and are retried like failed transfers.
    switch (request) {
        case ReqRegister:
            return operations->Register(user);
        case ReqVantorLogin:
            return operations->VantorLogin(user);
        case ReqWxQrcode:
            return operations->RequestWxQrcode(user);
        case ReqAccessTokenLogin:
            return operations->LoginByAccessToken(user);
        case ReqResetPasswd:
            return operations->ResetPasswd(user);
        case ReqSmsCode:
            return operations->SendSmsCode(user);
        case ReqPayQrcode:
            return operations->RequestPayQrcode(user);
        case ReqPayOrdersnQrcode:
            return operations->RequestOrdersnQrcode(user);
        case ReqPermission:
            return operations->CheckPermission(user);
        case ReqUsable:
            return operations->RequestUsable(user);
        case ReqBindDriver:
            return operations->BindDriver(user);
        case ReqUpgrade:
            return operations->CheckUpgrade(user);
        case ReqOrders:
            return operations->RequestOrders(user);
        case ReqPackageDrivers:
            return operations->RequestPackageDrivers(user);
        case ReqAuthToken:
            return operations->RequestAuthToken(user);
        case ReqAuthDownload:
            return operations->RequestAuthDownload(user);
        case ReqDownInfo:
            return operations->RequestDownInfo(user);
        case ReqDownSuc:
            return operations->ReportDownSuc(user);
        case ReqRefreshToken:
            return operations->UpdateUserToken(user);
        default:
            return kResultNoResult;
    }
}

int CNetworkProtocol::RunPollCall(INetworkOperations* operations, int request) {
    if (!operations) return kResultNoResult;
    std::shared_ptr<IUser> user = CopyUser();
    switch (request) {
        case ReqWxLoginPoll:
            return operations->PollWxLogin(user);
        case ReqPayStatusPoll:
            return operations->PollPayStatus(user);
        case ReqOrdersnPayStatusPoll:
            return operations->PollOrdersnPayStatus(user);
        default:
            return kResultNoResult;
    }
}

bool CNetworkProtocol::PopRequest(int& request) {
    SpinGuard guard(&m_guard);
    if (m_requests.empty()) return false;
    request = m_requests.front();
    m_requests.pop_front();
    return true;
}

bool CNetworkProtocol::PopPolling(int& request, std::shared_ptr<Korvix::CEventTrigger>& cancel) {
    // Built before taking the guard: the guard protects short sections only.
    auto trigger = std::make_shared<Korvix::CEventTrigger>();
    SpinGuard guard(&m_guard);
    if (m_polls.empty()) return false;
    request = m_polls.front().request;
    m_polls.pop_front();
    // The popped poll becomes current with a trigger of its own, so a cancel meant for an earlier
    // poll cannot end this one.
    m_currentPoll = request;
    m_currentCancel = trigger;
    cancel = trigger;
    return true;
}

bool CNetworkProtocol::IsCurrentPoll(int request) {
    SpinGuard guard(&m_guard);
    return m_currentPoll == request;
}

std::shared_ptr<IUser> CNetworkProtocol::CopyUser() {
    SpinGuard guard(&m_guard);
    return m_user;
}

void CNetworkProtocol::NotifyStart(int request) {
    if (!IsRunning()) return;
    m_observers.ForEach(
        [&](INetworkProtocolObserver* observer) { observer->OnRequestStart(request); });
}

void CNetworkProtocol::NotifyResult(int request, int result) {
    if (!IsRunning()) return;
    m_observers.ForEach(
        [&](INetworkProtocolObserver* observer) { observer->OnRequestResult(request, result); });
}

// The stop event comes first, so WAIT_OBJECT_0 means stop and WAIT_OBJECT_0 + 1 means the given
// wake event.
DWORD CNetworkProtocol::Pause(PauseKind kind, HANDLE wake, DWORD milliseconds) {
    const HANDLE handles[2] = {m_hStop, wake};
    return m_pauses->Wait(kind, 2, handles, milliseconds);
}

}  // namespace QVRS
