/*
 * Keeps a list of registered opaque observer pointers, a list of calls under way (each an observer
 * plus a thread id) and a list of waiting removers, all three behind one spin word. ForEach copies
 * the registered list and brackets each call with Enter and Leave. Enter records the call only
 * while the observer is still registered. Leave drops the record and signals the waiters once no
 * call to that observer remains. Remove erases the observer first, so no new Enter succeeds, then
 * waits for calls on other threads to drain.
 */
#include "observer_set.h"

#include <algorithm>

#include "spin_guard.h"

namespace Korvix {

bool CObserverRegistry::Add(void* observer) {
    if (!observer) return false;
    SpinGuard guard(&guard_);
    // Duplicates are refused, so the one erase in Remove takes the observer out completely.
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return false;
    observers_.push_back(observer);
    return true;
}

bool CObserverRegistry::Remove(void* observer) {
    bool wait = false;
    bool found = false;
    {
        SpinGuard guard(&guard_);
        auto it = std::find(observers_.begin(), observers_.end(), observer);
        found = it != observers_.end();
        if (found) observers_.erase(it);
        // Erasing before this check makes Enter refuse new calls, so only calls already recorded
        // can keep the wait going. A call recorded on this very thread skips the wait, because the
        // waiter would be waiting for itself.
        wait = IsRunningLocked(observer) && !IsRunningOnThisThreadLocked(observer);
    }
    if (wait) WaitUntilIdle(observer);
    return found;
}

void CObserverRegistry::WaitUntilIdle(void* observer) {
    // Created outside the guard, which covers short sections only. Without
    // an event the wait below looks again every millisecond.
    HANDLE idle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (idle) {
        SpinGuard guard(&guard_);
        waiters_.push_back({observer, idle});
    }
    // With no event the wait has zero handles and a 1 ms time-out, so WAIT_OBJECT_0 + count still
    // means that a sent message arrived.
    const DWORD count = idle ? 1 : 0;
    for (;;) {
        {
            SpinGuard guard(&guard_);
            if (!IsRunningLocked(observer)) break;
            // Leave sets the event under the guard, so no wake is lost.
            if (idle) ::ResetEvent(idle);
        }
        const DWORD waited = ::MsgWaitForMultipleObjects(count, idle ? &idle : nullptr, FALSE,
                                                         idle ? INFINITE : 1, QS_SENDMESSAGE);
        if (waited == WAIT_OBJECT_0 + count) {
            // A message sent to this thread: handle it (peeking handles every
            // sent message and removes no posted one).
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        } else if (waited == WAIT_FAILED) {
            ::Sleep(1);
        }
    }
    if (idle) {
        {
            SpinGuard guard(&guard_);
            waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                          [idle](const Waiter& w) { return w.idle == idle; }),
                           waiters_.end());
        }
        ::CloseHandle(idle);
    }
}

std::vector<void*> CObserverRegistry::Snapshot() {
    SpinGuard guard(&guard_);
    return observers_;
}

bool CObserverRegistry::Enter(void* observer) {
    const DWORD self = ::GetCurrentThreadId();
    SpinGuard guard(&guard_);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) return false;
    running_.push_back({observer, self});
    return true;
}

void CObserverRegistry::Leave(void* observer) {
    const DWORD self = ::GetCurrentThreadId();
    SpinGuard guard(&guard_);
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) {
        return r.observer == observer && r.thread == self;
    });
    // Only one record for this thread is dropped, so nested calls to the same observer on one
    // thread stay counted until the outer one leaves.
    if (it != running_.end()) running_.erase(it);
    if (IsRunningLocked(observer)) return;
    for (const Waiter& waiter : waiters_) {
        if (waiter.observer == observer) ::SetEvent(waiter.idle);
    }
}

bool CObserverRegistry::IsRunningLocked(void* observer) const {
    return std::any_of(running_.begin(), running_.end(),
                       [observer](const Running& r) { return r.observer == observer; });
}

bool CObserverRegistry::IsRunningOnThisThreadLocked(void* observer) const {
    const DWORD self = ::GetCurrentThreadId();
    return std::any_of(running_.begin(), running_.end(), [&](const Running& r) {
        return r.observer == observer && r.thread == self;
    });
}

}  // namespace Korvix
