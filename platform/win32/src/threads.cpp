// Threads: detached pthreads behind waitable thread objects.
//
// The thread object is shared by the thread itself and by its handles, so
// it outlives whichever ends first. A thread publishes its id before
// CreateThread returns; a suspended thread then waits until it is resumed.

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "kernel_object.h"
#include "win32/errors.h"
#include "win32/text.h"
#include "win32/threads.h"

namespace win32::detail {
namespace {

class Thread : public WaitableObject {
public:
    Thread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, bool suspended)
        : routine(routine), parameter(parameter), suspendCount(suspended ? 1 : 0) {}

    bool IsSignaledLocked(DWORD) override { return finished; }

    // All below are guarded by WaitLock() once the thread runs.
    const LPTHREAD_START_ROUTINE routine;
    const LPVOID parameter;
    DWORD tid = 0;
    pthread_t native{};
    DWORD suspendCount;
    DWORD exitCode = STILL_ACTIVE;
    bool started = false;
    bool finished = false;
    int priority = THREAD_PRIORITY_NORMAL;
};

// The object of the calling thread when CreateThread made it.
thread_local Thread* t_self = nullptr;
// Priority of a thread that CreateThread did not make.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

struct StartBlock {
    std::shared_ptr<Thread> thread;
};

// Signals the thread's end however it comes: a return or ExitThread's unwind.
class FinishOnExit {
public:
    explicit FinishOnExit(std::shared_ptr<Thread> thread) : thread_(std::move(thread)) {}
    ~FinishOnExit() {
        AbandonMutexesOfCurrentThread();
        std::lock_guard<std::mutex> guard(WaitLock());
        thread_->finished = true;
        NotifyWaitersLocked();
        t_self = nullptr;
    }
    FinishOnExit(const FinishOnExit&) = delete;
    FinishOnExit& operator=(const FinishOnExit&) = delete;

private:
    std::shared_ptr<Thread> thread_;
};

void* ThreadMain(void* argument) {
    std::shared_ptr<Thread> self = std::move(static_cast<StartBlock*>(argument)->thread);
    delete static_cast<StartBlock*>(argument);
    t_self = self.get();
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        self->tid = GetCurrentThreadId();
        self->native = pthread_self();
        self->started = true;
        NotifyWaitersLocked();
        while (self->suspendCount > 0) WaitForChange(lock, nullptr, false);
    }
    FinishOnExit finish(self);
    DWORD code = self->routine(self->parameter);
    std::lock_guard<std::mutex> guard(WaitLock());
    self->exitCode = code;
    return nullptr;
}

std::shared_ptr<Thread> ThreadOf(HANDLE handle) {
    auto thread = LookupHandleAs<Thread>(handle);
    if (!thread) SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

}  // namespace
}  // namespace win32::detail

using win32::detail::Thread;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The requested stack size is left to the system default, which is far
    // larger than what Windows programs ask for.
    auto thread =
        std::make_shared<Thread>(startAddress, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* start = new win32::detail::StartBlock{thread};
    pthread_t native;
    int error = pthread_create(&native, &attributes, win32::detail::ThreadMain, start);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete start;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD tid;
    {
        std::unique_lock<std::mutex> lock(win32::detail::WaitLock());
        while (!thread->started) win32::detail::WaitForChange(lock, nullptr, false);
        tid = thread->tid;
    }
    if (threadId) *threadId = tid;
    return win32::detail::NewHandle(thread);
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = win32::detail::ThreadOf(handle);
    if (!thread) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0) win32::detail::NotifyWaitersLocked();
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    if (handle == win32::detail::CurrentThreadPseudoHandle()) {
        if (exitCode) *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto thread = win32::detail::ThreadOf(handle);
    if (!thread) return FALSE;
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    if (exitCode) *exitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

void ExitThread(DWORD exitCode) {
    if (win32::detail::t_self) {
        std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
        win32::detail::t_self->exitCode = exitCode;
    }
    pthread_exit(nullptr);
}

DWORD GetCurrentThreadId() {
    thread_local DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
    return tid;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetThreadId(HANDLE handle) {
    if (handle == win32::detail::CurrentThreadPseudoHandle()) return GetCurrentThreadId();
    auto thread = win32::detail::ThreadOf(handle);
    if (!thread) return 0;
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    return thread->tid;
}

static bool IsValidPriority(int priority) {
    return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
           priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

// Hands a thread's priority to the scheduler as the thread's niceness. Only
// the priorities below normal change it: one above normal would need a
// privilege the program does not have, and Windows grants it without one,
// so those run as normal. The priority stays recorded either way.
static void ApplyToScheduler(DWORD tid, int priority) {
    int nice = 0;
    if (priority == THREAD_PRIORITY_IDLE)
        nice = 19;
    else if (priority == THREAD_PRIORITY_LOWEST)
        nice = 10;
    else if (priority == THREAD_PRIORITY_BELOW_NORMAL)
        nice = 5;
    if (tid) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle == win32::detail::CurrentThreadPseudoHandle() && !win32::detail::t_self) {
        win32::detail::t_priority = priority;
        ApplyToScheduler(GetCurrentThreadId(), priority);
        return TRUE;
    }
    std::shared_ptr<Thread> thread;
    Thread* target = win32::detail::t_self;
    if (handle != win32::detail::CurrentThreadPseudoHandle()) {
        thread = win32::detail::ThreadOf(handle);
        if (!thread) return FALSE;
        target = thread.get();
    }
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    target->priority = priority;
    // A thread that has ended has no scheduler entry (its id may be reused).
    if (!target->finished) ApplyToScheduler(target->tid, priority);
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    if (handle == win32::detail::CurrentThreadPseudoHandle() && !win32::detail::t_self) {
        return win32::detail::t_priority;
    }
    std::shared_ptr<Thread> thread;
    Thread* target = win32::detail::t_self;
    if (handle != win32::detail::CurrentThreadPseudoHandle()) {
        thread = win32::detail::ThreadOf(handle);
        if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
        target = thread.get();
    }
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    return target->priority;
}

namespace win32::detail {
namespace {

// The longest name the system keeps, cut back to a character boundary.
std::string ThreadNameOf(PCWSTR description) {
    constexpr size_t kMaxNameBytes = 15;
    std::string name = win32::ToUtf8(description);
    if (name.size() > kMaxNameBytes) {
        size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

}  // namespace
}  // namespace win32::detail

HRESULT SetThreadDescription(HANDLE handle, PCWSTR description) {
    if (!description) return E_INVALIDARG;
    const std::string name = win32::detail::ThreadNameOf(description);
    if (handle == win32::detail::CurrentThreadPseudoHandle())
        return pthread_setname_np(pthread_self(), name.c_str()) == 0 ? S_OK : E_FAIL;
    auto thread = win32::detail::ThreadOf(handle);
    if (!thread) return static_cast<HRESULT>(0x80070000u | ERROR_INVALID_HANDLE);
    // Held, the lock keeps a running thread from finishing while it is named.
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    if (thread->finished) return S_OK;
    return pthread_setname_np(thread->native, name.c_str()) == 0 ? S_OK : E_FAIL;
}
