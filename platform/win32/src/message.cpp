// Message queues: one per thread that uses windows or messages, created on
// first use. Posted messages, messages sent from other threads, timers,
// pending paints and the quit request all live in the queue and are guarded
// by the shared WaitLock(), so a queue can take part in the ordinary waits
// (MsgWaitForMultipleObjects waits on the thread's queue as one more object).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel_object.h"
#include "window_internal.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/windows_messages.h"

namespace win32::detail {
namespace {

using Clock = std::chrono::steady_clock;

// One send across threads, shared by the sender and the target queue. done is set under WaitLock()
// by ProcessSent, or together with failed when the target thread ends first; result is meaningful
// only when done is set and failed is not.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool failed = false;
};

// due is the next firing time. Retrieve makes WM_TIMER from it on demand and, on removal, moves it
// to now + elapse; proc travels in the message's lParam.
struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

// A thread's queue is itself waitable: its handle is signaled whenever some status bit from
// StatusLocked is also in wakeMask.
class Queue : public WaitableObject {
public:
    DWORD tid = 0;
    // Cleared when the owning thread ends; QueueOfLocked then treats the queue as missing, so
    // posts and sends to it fail.
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<HWND> paint;
    // Narrowed only for the length of one MsgWaitForMultipleObjectsEx call, then set back to
    // QS_ALLINPUT.
    DWORD wakeMask = QS_ALLINPUT;
    bool waiting = false;  // blocked in a message wait: not hung
    // SMTO_ABORTIFHUNG treats a thread as hung when it is not waiting and this is more than 5 s
    // old.
    Clock::time_point lastActive = Clock::now();
    HANDLE handle = nullptr;

    // Builds QS_ bits from the current contents. A pending quit counts as a posted message;
    // WM_MOUSEMOVE gives QS_MOUSEMOVE and higher mouse messages up to WM_MOUSELAST give
    // QS_MOUSEBUTTON; timers count only once due.
    DWORD StatusLocked() const {
        DWORD status = 0;
        if (!sent.empty()) status |= QS_SENDMESSAGE;
        if (!posted.empty() || quit) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        for (const MSG& m : posted) {
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) status |= QS_KEY;
            if (m.message == WM_MOUSEMOVE) status |= QS_MOUSEMOVE;
            if (m.message > WM_MOUSEMOVE && m.message <= WM_MOUSELAST) status |= QS_MOUSEBUTTON;
        }
        if (!paint.empty()) status |= QS_PAINT;
        auto now = Clock::now();
        for (const Timer& t : timers) {
            if (t.due <= now) status |= QS_TIMER;
        }
        return status;
    }
    bool IsSignaledLocked(DWORD) override { return (StatusLocked() & wakeMask) != 0; }
    bool NeedsPolling() const override { return true; }  // timers fall due without a signal
};

struct Queues {
    std::unordered_map<DWORD, std::shared_ptr<Queue>> byThread;
    // Lower-cased message names mapped to the ids RegisterWindowMessageW gave them.
    std::map<std::wstring, UINT> registered;
};

Queues& Q() {
    static Queues* queues = new Queues;  // kept past static destruction
    return *queues;
}

// Depth of sent messages this thread is handling for other threads; same-thread sends call the
// procedure directly and leave it unchanged.
thread_local int t_inSend = 0;
// Time of the last posted message retrieved; WM_QUIT, WM_PAINT and WM_TIMER results leave it as it
// was.
thread_local DWORD t_messageTime = 0;

// Ends a thread's queue: senders waiting on it get 0, its windows go.
struct QueueOwner {
    std::shared_ptr<Queue> queue;
    // Runs as the thread-local destructor when the thread ends. Every send still queued is marked
    // done and failed, and all waiters are woken, so senders blocked on this thread return an
    // error instead of waiting forever.
    ~QueueOwner() {
        if (!queue) return;
        {
            std::lock_guard<std::mutex> lock(WaitLock());
            queue->alive = false;
            for (auto& m : queue->sent) {
                m->done = true;
                m->failed = true;
            }
            queue->sent.clear();
            Q().byThread.erase(queue->tid);
            NotifyWaitersLocked();
        }
        // Called after WaitLock() is released.
        ForgetThreadWindows(queue->tid);
    }
};
thread_local QueueOwner t_queue;

// Creates the queue on first use. The handle is taken under the table lock before WaitLock() is
// held; registering in byThread under WaitLock() makes the queue visible to posters and senders.
std::shared_ptr<Queue> Current() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<Queue>();
        queue->tid = GetCurrentThreadId();
        queue->handle = NewHandle(queue);
        std::lock_guard<std::mutex> lock(WaitLock());
        Q().byThread[queue->tid] = queue;
        t_queue.queue = queue;
    }
    return t_queue.queue;
}

std::shared_ptr<Queue> QueueOfLocked(DWORD tid) {
    auto it = Q().byThread.find(tid);
    return it == Q().byThread.end() || !it->second->alive ? nullptr : it->second;
}

// Internal messages are answered before the window procedure; a window with no procedure yields 0.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleInternalMessage(hwnd, message, wParam, lParam, &result)) return result;
    WNDPROC proc = WindowProcedure(hwnd);
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Called without WaitLock() held, so the procedure may itself post, send or wait; the result is
// published and the sender woken under the lock afterwards.
void ProcessSent(const std::shared_ptr<SentMessage>& m) {
    ++t_inSend;
    LRESULT result = CallProcedure(m->hwnd, m->message, m->wParam, m->lParam);
    --t_inSend;
    std::lock_guard<std::mutex> lock(WaitLock());
    m->result = result;
    m->done = true;
    NotifyWaitersLocked();
}

// Handles every message sent to this thread by others. Caller holds `lock`.
void DrainSentLocked(Queue& q, std::unique_lock<std::mutex>& lock) {
    // Each message is popped before the lock is dropped, so no other drain can take it too; sends
    // that arrive while a procedure runs are handled by the same loop.
    while (!q.sent.empty()) {
        auto m = q.sent.front();
        q.sent.pop_front();
        lock.unlock();
        ProcessSent(m);
        lock.lock();
    }
}

bool HwndMatches(HWND filter, HWND hwnd) {
    if (!filter) return true;
    // A null filter matches every message; the filter -1 matches only thread messages, whose hwnd
    // is null.
    if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
    return filter == hwnd;
}

bool RangeMatches(UINT min, UINT max, UINT message) {
    if (min == 0 && max == 0) return true;
    // 0 and 0 means no filter; a max of 0 alone means no upper bound, so min WM_KEYFIRST with max
    // 0 takes every message from WM_KEYFIRST up.
    if (max == 0) max = ~0u;
    return message >= min && message <= max;
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    GetCursorPos(&m.pt);
    return m;
}

// One retrieval: sent messages are handled first, then a posted message, the
// quit request, a paint, a due timer. Waits when `wait` is set.
bool Retrieve(LPMSG out, HWND hwnd, UINT min, UINT max, UINT remove, bool wait) {
    auto q = Current();
    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
        // Refreshed on each pass, so a thread that is pumping messages never counts as hung.
        q->lastActive = Clock::now();
        DrainSentLocked(*q, lock);
        // The oldest matching posted message wins; without PM_REMOVE it stays queued.
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (HwndMatches(hwnd, it->hwnd) && RangeMatches(min, max, it->message)) {
                *out = *it;
                if (remove & PM_REMOVE) q->posted.erase(it);
                t_messageTime = out->time;
                return true;
            }
        }
        // The quit request ignores the hwnd and range filters, but comes only after any matching
        // posted message.
        if (q->quit) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q->quitCode);
            out->time = GetTickCount();
            if (remove & PM_REMOVE) q->quit = false;
            return true;
        }
        // A paint is never removed here, even with PM_REMOVE; the window stays in the paint list
        // until SetPaintPending clears it.
        if (RangeMatches(min, max, WM_PAINT)) {
            for (HWND p : q->paint) {
                if (HwndMatches(hwnd, p)) {
                    *out = MakeMessage(p, WM_PAINT, 0, 0);
                    return true;
                }
            }
        }
        auto now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        // The earliest overdue timer is returned, and next records the earliest due time of all
        // matching timers to bound the sleep. A timer with elapse 100 found 350 ms overdue fires
        // once, and its next due time becomes now + 100: missed periods are not made up.
        if (RangeMatches(min, max, WM_TIMER)) {
            Timer* best = nullptr;
            for (Timer& t : q->timers) {
                if (!HwndMatches(hwnd, t.hwnd)) continue;
                if (t.due <= now && (!best || t.due < best->due)) best = &t;
                next = std::min(next, t.due);
            }
            if (best) {
                *out = MakeMessage(best->hwnd, WM_TIMER, best->id,
                                   reinterpret_cast<LPARAM>(best->proc));
                if (remove & PM_REMOVE) best->due = now + std::chrono::milliseconds(best->elapse);
                return true;
            }
        }
        if (!wait) return false;
        q->waiting = true;
        // Sleeps until a notification or until the next matching timer falls due, then scans again
        // from the start.
        if (next == Clock::time_point::max()) {
            WaitForChange(lock, nullptr, false);
        } else {
            WaitForChange(lock, &next, false);
        }
        q->waiting = false;
    }
}

// Fails when the thread has no live queue, either because it never made one or because it has
// ended.
bool PostTo(DWORD tid, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(WaitLock());
    auto q = QueueOfLocked(tid);
    if (!q) return false;
    q->posted.push_back(MakeMessage(hwnd, message, wParam, lParam));
    NotifyWaitersLocked();
    return true;
}

// A send to a window of another thread of this process. While it waits, the
// sending thread keeps handling messages sent to it (unless SMTO_BLOCK), so
// two threads sending to each other do not deadlock.
bool SendAcrossThreads(DWORD tid, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                       UINT timeout, LRESULT* result, bool wantReply) {
    // The sender needs its own queue so that the target can send back to it while this thread
    // waits.
    auto self = Current();
    auto m = std::make_shared<SentMessage>();
    m->hwnd = hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    std::unique_lock<std::mutex> lock(WaitLock());
    auto target = QueueOfLocked(tid);
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Refuses the send up front when the target is not in a message wait and has been inactive for
    // more than 5 s.
    if ((flags & SMTO_ABORTIFHUNG) && !target->waiting &&
        Clock::now() - target->lastActive > std::chrono::seconds(5)) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    target->sent.push_back(m);
    NotifyWaitersLocked();
    // For a notify-only send, the shared_ptr held by the target queue keeps the message alive; the
    // caller returns at once.
    if (!wantReply) return true;
    Clock::time_point deadline;
    // When the timeout is INFINITE, deadline is left unset and is never read.
    if (timeout != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(timeout);
    while (!m->done) {
        // Handles sends aimed at this thread while waiting, then rechecks done; SMTO_BLOCK skips
        // this and simply waits.
        if (!(flags & SMTO_BLOCK) && !self->sent.empty()) {
            DrainSentLocked(*self, lock);
            continue;
        }
        // On timeout, the message is withdrawn if the target has not yet taken it. If the target
        // has already taken it, the procedure still runs and its result is dropped.
        if (timeout != INFINITE && Clock::now() >= deadline) {
            auto& pending = target->sent;
            pending.erase(std::remove(pending.begin(), pending.end(), m), pending.end());
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        self->waiting = true;
        WaitForChange(lock, timeout == INFINITE ? nullptr : &deadline, false);
        self->waiting = false;
    }
    // The target thread ended before handling the message.
    if (m->failed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    *result = m->result;
    return true;
}

bool SendCore(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
              LRESULT* result, bool wantReply) {
    *result = 0;
    // Windows of another process go through SendToOtherProcess, with its bool set for a send that
    // wants no reply.
    if (WindowProcessId(hwnd) != static_cast<DWORD>(::getpid())) {
        if (!wantReply) {
            LRESULT ignored = 0;
            return SendToOtherProcess(hwnd, message, wParam, lParam, true, flags, timeout,
                                      &ignored);
        }
        return SendToOtherProcess(hwnd, message, wParam, lParam, false, flags, timeout, result);
    }
    DWORD tid = WindowOwnerThread(hwnd);
    if (!tid) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // A send to one of this thread's own windows calls the procedure directly, with no queue,
    // timeout or flag checks.
    if (tid == GetCurrentThreadId()) {
        *result = CallProcedure(hwnd, message, wParam, lParam);
        return true;
    }
    return SendAcrossThreads(tid, hwnd, message, wParam, lParam, flags, timeout, result, wantReply);
}

}  // namespace

void EnsureThreadQueue() { Current(); }

// Does nothing when this thread has no queue; otherwise handles sends waiting for it, so code
// blocking elsewhere can still answer senders.
void ProcessIncomingSends() {
    if (!t_queue.queue) return;
    std::unique_lock<std::mutex> lock(WaitLock());
    t_queue.queue->lastActive = Clock::now();
    DrainSentLocked(*t_queue.queue, lock);
}

// Keeps at most one entry per window. Only adding an entry wakes waiters, since removing one
// cannot satisfy any wait.
void SetPaintPending(DWORD tid, HWND hwnd, bool pending) {
    std::lock_guard<std::mutex> lock(WaitLock());
    auto q = QueueOfLocked(tid);
    if (!q) return;
    auto it = std::find(q->paint.begin(), q->paint.end(), hwnd);
    if (pending && it == q->paint.end()) {
        q->paint.push_back(hwnd);
        NotifyWaitersLocked();
    } else if (!pending && it != q->paint.end()) {
        q->paint.erase(it);
    }
}

void ForgetWindowTimers(DWORD tid, HWND hwnd) {
    std::lock_guard<std::mutex> lock(WaitLock());
    auto q = QueueOfLocked(tid);
    if (!q) return;
    auto& timers = q->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
}

// Returns false, without setting the last error, when the window has no owner thread or that
// thread's queue is gone.
bool PostWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteMouseMessage(hwnd, message, lParam);
    DWORD tid = WindowOwnerThread(hwnd);
    return tid && PostTo(tid, hwnd, message, wParam, lParam);
}

}  // namespace win32::detail

using namespace win32::detail;

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // A null msg or a window that does not exist gives -1; the filter -1 for thread messages is
    // accepted. The waiting Retrieve returns only with a message, so FALSE means WM_QUIT was
    // taken.
    if (!msg || (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd))) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    Retrieve(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Retrieve(msg, hwnd, filterMin, filterMax, removeMessage, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // A key-down whose lParam carries kKeyCharactersPosted counts as translated, and nothing is
    // posted.
    if (msg->lParam & kKeyCharactersPosted) return TRUE;
    WPARAM vk = msg->wParam;
    wchar_t ch = 0;
    // Letters map to lower case whatever the shift state: 'A' (0x41) gives L'a', and VK_NUMPAD0 +
    // 3 gives '3'. Keys not listed here produce no character.
    if (vk >= 'A' && vk <= 'Z') {
        ch = static_cast<wchar_t>(vk - 'A' + 'a');
    } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) {
        ch = static_cast<wchar_t>(vk);
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        ch = static_cast<wchar_t>('0' + (vk - VK_NUMPAD0));
    } else if (vk == VK_RETURN) {
        ch = L'\r';
    } else if (vk == VK_BACK) {
        ch = 8;
    } else if (vk == VK_TAB) {
        ch = L'\t';
    } else if (vk == VK_ESCAPE) {
        ch = 27;
    }
    if (!ch) return FALSE;
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // A character from a thread message goes to the calling thread's own queue.
    DWORD tid = msg->hwnd ? WindowOwnerThread(msg->hwnd) : GetCurrentThreadId();
    return PostTo(tid, msg->hwnd, charMessage, ch, msg->lParam) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // A timer procedure runs only while a timer with the same hwnd, id and procedure is still in
    // this thread's queue, so KillTimer after retrieval stops it; its last argument is the tick
    // count at dispatch.
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer that still exists runs its procedure.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        bool exists = false;
        {
            std::lock_guard<std::mutex> lock(WaitLock());
            auto q = Current();
            for (const Timer& t : q->timers) {
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) exists = true;
            }
        }
        if (exists) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // Thread messages have no window procedure to call.
    if (!msg->hwnd) return 0;
    // Only the owning thread may dispatch to a window.
    if (WindowOwnerThread(msg->hwnd) != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LRESULT result = CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT && TakeUpdateForPaint(msg->hwnd)) {
        // Nothing validated the window; drop the paint so the loop can go on.
        ValidateRect(msg->hwnd, nullptr);
    }
    return result;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window posts a thread message to the calling thread.
    if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    if (WindowProcessId(hwnd) != static_cast<DWORD>(::getpid())) {
        LRESULT ignored = 0;
        return SendToOtherProcess(hwnd, message, wParam, lParam, true, 0, 0, &ignored) ? TRUE
                                                                                       : FALSE;
    }
    DWORD tid = WindowOwnerThread(hwnd);
    if (!tid || !PostTo(tid, hwnd, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!PostTo(threadId, nullptr, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

// Every failure returns 0, which cannot be told apart from a procedure that returned 0.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    SendCore(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result, true);
    return result;
}

// Returns 1 on success and 0 on failure; when result is given, it receives 0 on failure.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeout, PDWORD_PTR result) {
    LRESULT value = 0;
    if (!SendCore(hwnd, message, wParam, lParam, flags, timeout, &value, true)) {
        if (result) *result = 0;
        return 0;
    }
    if (result) *result = static_cast<DWORD_PTR>(value);
    return 1;
}

// For another thread this returns once the message is queued; for the calling thread the procedure
// runs before it returns.
BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT ignored = 0;
    return SendCore(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &ignored, false) ? TRUE
                                                                                           : FALSE;
}

BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

// Only a flag and a code, not a queued message: repeated calls keep the last code and produce one
// WM_QUIT.
void PostQuitMessage(int exitCode) {
    auto q = Current();
    std::lock_guard<std::mutex> lock(WaitLock());
    q->quit = true;
    q->quitCode = exitCode;
    NotifyWaitersLocked();
}

// Returns as soon as anything is pending, including input that was already queued before the call,
// or a timer that falls due; it sleeps only until the earliest timer.
BOOL WaitMessage() {
    auto q = Current();
    std::unique_lock<std::mutex> lock(WaitLock());
    q->waiting = true;
    while ((q->StatusLocked() & QS_ALLINPUT) == 0) {
        Clock::time_point next = Clock::time_point::max();
        for (const Timer& t : q->timers) next = std::min(next, t.due);
        if (next == Clock::time_point::max()) {
            WaitForChange(lock, nullptr, false);
        } else {
            WaitForChange(lock, &next, false);
        }
    }
    q->waiting = false;
    q->lastActive = Clock::now();
    return TRUE;
}

// The same bits fill both halves: a due timer alone gives (QS_TIMER << 16) | QS_TIMER.
DWORD GetQueueStatus(UINT flags) {
    auto q = Current();
    std::lock_guard<std::mutex> lock(WaitLock());
    DWORD status = q->StatusLocked() & flags;
    return (status << 16) | status;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wakeMask, DWORD flags) {
    // One slot is kept for the queue's own handle, so count must stay below MAXIMUM_WAIT_OBJECTS.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto q = Current();
    std::vector<HANDLE> all(handles, handles + count);
    // The queue handle sits after the caller's handles, at index count.
    all.push_back(q->handle);
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        // For the length of this wait, only the requested input kinds signal the queue handle.
        q->wakeMask = wakeMask;
        q->waiting = true;
        q->lastActive = Clock::now();
    }
    DWORD result = WaitForMultipleObjects(count + 1, all.data(),
                                          (flags & MWMO_WAITALL) ? TRUE : FALSE, milliseconds);
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        q->wakeMask = QS_ALLINPUT;
        q->waiting = false;
        q->lastActive = Clock::now();
    }
    return result;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask,
                                       waitAll ? MWMO_WAITALL : 0);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !name[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The number comes from the name itself so that every process that
    // registers the same name gets the same message.
    std::wstring folded = name;
    // Names are compared case-insensitively by lower-casing them first.
    for (auto& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    std::lock_guard<std::mutex> lock(WaitLock());
    auto it = Q().registered.find(folded);
    if (it != Q().registered.end()) return it->second;
    // Each character is XORed into the hash, which is then multiplied.
    uint32_t hash = 2166136261u;
    for (wchar_t c : folded) {
        hash ^= static_cast<uint32_t>(c);
        hash *= 16777619u;
    }
    // Ids fall in 0xC000 to 0xFFFE. A taken id is probed forward one at a time, wrapping inside
    // that range, so after 0xC005 comes 0xC006.
    UINT id = 0xC000 + hash % 0x3FFF;
    auto taken = [&](UINT candidate) {
        for (auto& entry : Q().registered) {
            if (entry.second == candidate) return true;
        }
        return false;
    };
    while (taken(id)) id = 0xC000 + (id - 0xC000 + 1) % 0x3FFF;
    Q().registered[folded] = id;
    return id;
}

DWORD GetMessageTime() { return t_messageTime; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    DWORD tid = GetCurrentThreadId();
    if (hwnd) {
        tid = WindowOwnerThread(hwnd);
        if (!tid) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        // A thread timer needs the calling thread's queue to exist.
        Current();
    }
    // elapse is clamped into [USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM].
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard<std::mutex> lock(WaitLock());
    auto q = QueueOfLocked(tid);
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!hwnd) {
        // Thread timers get a fresh id unless an existing one is named.
        bool exists = std::any_of(q->timers.begin(), q->timers.end(),
                                  [&](const Timer& t) { return !t.hwnd && t.id == id && id != 0; });
        if (!exists) {
            // Shared by all threads and touched only under WaitLock(); it counts up from 0x7F01
            // and skips ids still used by this queue's thread timers.
            static UINT_PTR nextId = 0x7F00;
            do {
                id = ++nextId;
            } while (std::any_of(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return !t.hwnd && t.id == id; }));
        }
    }
    Timer timer;
    timer.hwnd = hwnd;
    timer.id = id;
    timer.elapse = elapse;
    timer.proc = timerProc;
    timer.due = Clock::now() + std::chrono::milliseconds(elapse);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Setting an existing timer again replaces it and restarts its countdown from now.
    if (it != q->timers.end()) {
        *it = timer;
    } else {
        q->timers.push_back(timer);
    }
    NotifyWaitersLocked();
    // A window timer set with id 0 reports 1 to the caller but is stored under id 0.
    return hwnd ? (id ? id : 1) : id;
}

// An unknown window gives owner thread 0, which has no queue, so the call fails with
// ERROR_INVALID_WINDOW_HANDLE.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    DWORD tid = hwnd ? WindowOwnerThread(hwnd) : GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(WaitLock());
    auto q = QueueOfLocked(tid);
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    q->timers.erase(it);
    return TRUE;
}
