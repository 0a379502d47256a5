// Kernel objects behind HANDLE values: the handle table and the shared wait
// machinery that events, mutexes, threads and processes plug into.
//
// A HANDLE is a small number naming one entry of the process's handle table;
// each entry holds a reference to an object, so one object may have several
// handles and lives until the last is closed and nobody else holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "win32/types.h"

namespace win32::detail {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// An object a thread can wait on. Every signal state is read and changed
// under WaitLock(); whoever changes it calls NotifyWaitersLocked() or
// NotifyWaiters() so that waiting threads look again.
class WaitableObject : public KernelObject {
public:
    // True when a wait by thread `tid` would be satisfied now.
    virtual bool IsSignaledLocked(DWORD tid) = 0;
    // Applies the side effect of a satisfied wait (an auto-reset event is
    // reset, a mutex becomes owned). Returns true when the wait is reported
    // as abandoned (a mutex whose owner ended without releasing it).
    virtual bool ConsumeLocked(DWORD tid) {
        (void)tid;
        return false;
    }
    // True when the state can change without a notification from this
    // process (an object shared with other processes): waiters then look
    // again every few milliseconds.
    virtual bool NeedsPolling() const { return false; }
    // Called when IsSignaledLocked(tid) answered true during a wait for all
    // of several objects that cannot complete yet: gives back anything that
    // answer reserved (a mutex shared with other processes takes its lock
    // file while answering). The next wait looks afresh.
    virtual void CancelLocked(DWORD tid) { (void)tid; }
};

// Marks every mutex the calling thread still owns as abandoned and releases
// it. Runs when a thread ends (also for threads not made by CreateThread);
// the thread machinery calls it before it signals the thread's handle.
void AbandonMutexesOfCurrentThread();

std::mutex& WaitLock();
void NotifyWaitersLocked();  // caller holds WaitLock()
void NotifyWaiters();
// Waits on the shared condition until `deadline` or a notification. Caller
// holds `lock` on WaitLock().
void WaitForChange(std::unique_lock<std::mutex>& lock,
                   const std::chrono::steady_clock::time_point* deadline, bool polling);

// Adds an object to the handle table and returns its new handle.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    return object;
}

// Removes a handle from the table; false when it was not there.
bool RemoveHandle(HANDLE handle);

// Pseudo handles, as Windows gives them.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR(-2)); }

}  // namespace win32::detail
