// Events and locks of the Korvix library: an owned auto-reset event, a
// recursive critical-section lock with its scoped guard, and the lock's twin
// that carries a standard mutex as well.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

namespace Korvix {

// One unnamed auto-reset event, unsignalled at creation. Users wait on and
// set its handle directly; several parties share it through a
// reference-counted pointer. Destroying it sets the event first, so a
// waiter still parked on it wakes up.
class CEventTrigger {
public:
    CEventTrigger();
    ~CEventTrigger();

    CEventTrigger(const CEventTrigger&) = delete;
    CEventTrigger& operator=(const CEventTrigger&) = delete;

    // Null when the event could not be created.
    HANDLE GetHandle() const { return m_hEvent; }

private:
    HANDLE m_hEvent = nullptr;
};

// Recursive lock over a critical section. Besides the section it keeps a
// free flag and a manual-reset event that is reset on every acquire and set
// on every release; neither is consulted by the lock itself. Once the lock
// is destroyed, acquire and release do nothing, so a guard that outlives its
// lock does no harm.
class CLock {
public:
    CLock();
    virtual ~CLock();

    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Lock();
    void Unlock();

private:
    CRITICAL_SECTION m_cs;                // the lock
    std::atomic<int> m_free{1};           // 1 while nobody holds the lock
    [[maybe_unused]] int m_reserved = 0;  // kept zero
    CRITICAL_SECTION m_csSpare;           // initialised and deleted, never entered
    HANDLE m_hEvent = nullptr;            // reset on acquire, set on release
    std::atomic<int> m_destroyed{0};
};

// Takes a CLock for its scope.
class CAutoLock {
public:
    explicit CAutoLock(CLock* lock);
    ~CAutoLock();

    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CLock* m_pLock;
};

}  // namespace Korvix

// The lock of the user manager: CLock's fields and behaviour, with a standard
// mutex that is constructed and destroyed but never locked.
class CQZLock {
public:
    CQZLock();
    virtual ~CQZLock();

    CQZLock(const CQZLock&) = delete;
    CQZLock& operator=(const CQZLock&) = delete;

    void Lock();
    void Unlock();

private:
    CRITICAL_SECTION m_cs;
    std::atomic<int> m_free{1};
    [[maybe_unused]] int m_reserved = 0;
    CRITICAL_SECTION m_csSpare;
    HANDLE m_hEvent = nullptr;
    std::mutex m_mutex;  // present but never locked
    std::atomic<int> m_destroyed{0};
};
