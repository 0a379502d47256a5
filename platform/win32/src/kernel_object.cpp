/*
 * Keeps the process-wide table that maps HANDLE values to shared kernel objects, and the single
 * mutex and condition variable that every wait and signal in the program shares. NewHandle hands
 * out ids under the table's own lock, which is separate from WaitLock(). LookupHandle returns a
 * shared reference, so an object stays usable even if another thread closes its handle meanwhile.
 * Waiters hold WaitLock() and sleep in WaitForChange until any notifier wakes all of them, so each
 * waiter must recheck its own condition after waking. The per-thread last error and CloseHandle's
 * handling of the two pseudo handles also live here.
 */
#include "kernel_object.h"

#include <atomic>
#include <chrono>
#include <unordered_map>

#include "win32/errors.h"
#include "win32/handles.h"

namespace win32::detail {
namespace {

std::condition_variable& WaitCondition() {
    static std::condition_variable condition;
    return condition;
}

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Ids start at 0x1000 and step by 4 (0x1000, 0x1004, 0x1008, ...) and are not handed out
    // again, so a closed handle stays invalid instead of naming a newer object.
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives past static destruction
    return *table;
}

}  // namespace

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void NotifyWaitersLocked() { WaitCondition().notify_all(); }

void NotifyWaiters() {
    std::lock_guard<std::mutex> guard(WaitLock());
    WaitCondition().notify_all();
}

void WaitForChange(std::unique_lock<std::mutex>& lock,
                   const std::chrono::steady_clock::time_point* deadline, bool polling) {
    auto until = deadline ? *deadline : std::chrono::steady_clock::time_point::max();
    if (polling) {
        // Polling objects cap each sleep at 5 ms from now: with a deadline 2 s away, the caller
        // still wakes after 5 ms to look at state that can change without a notification.
        until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    }
    if (until == std::chrono::steady_clock::time_point::max()) {
        WaitCondition().wait(lock);
    } else {
        WaitCondition().wait_until(lock, until);
    }
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t id = table.next;
    table.next += 4;
    table.entries.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it != table.entries.end()) return it->second;
    }
    // The error is set after the table lock is released; callers detect failure by the null
    // result.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> released;  // destroyed outside the table lock
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.entries.end()) return false;
    released = std::move(it->second);
    table.entries.erase(it);
    return true;
}

}  // namespace win32::detail

namespace {
// Each thread has its own last error, starting at 0.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

BOOL CloseHandle(HANDLE handle) {
    // Pseudo handles never enter the table, so closing them succeeds without touching it.
    if (handle == win32::detail::CurrentProcessPseudoHandle() ||
        handle == win32::detail::CurrentThreadPseudoHandle()) {
        return TRUE;
    }
    if (win32::detail::RemoveHandle(handle)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HANDLE GetCurrentProcess() { return win32::detail::CurrentProcessPseudoHandle(); }
HANDLE GetCurrentThread() { return win32::detail::CurrentThreadPseudoHandle(); }
