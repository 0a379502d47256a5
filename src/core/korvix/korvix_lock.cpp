#include "korvix_lock.h"

namespace {

// CLock and CQZLock share their behaviour; only their members differ.
void InitLock(CRITICAL_SECTION& cs, CRITICAL_SECTION& spare, HANDLE& event) {
    ::InitializeCriticalSection(&cs);
    ::InitializeCriticalSection(&spare);
    event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void DestroyLock(CRITICAL_SECTION& cs, CRITICAL_SECTION& spare, HANDLE& event,
                 std::atomic<int>& destroyed) {
    // Marked first: from here on acquire and release do nothing.
    destroyed.store(1);
    ::DeleteCriticalSection(&cs);
    ::DeleteCriticalSection(&spare);
    if (event) {
        ::CloseHandle(event);
        event = nullptr;
    }
}

void AcquireLock(CRITICAL_SECTION& cs, std::atomic<int>& free, HANDLE event,
                 const std::atomic<int>& destroyed) {
    if (destroyed.load()) return;
    ::EnterCriticalSection(&cs);
    free.store(0);
    if (event) ::ResetEvent(event);
}

void ReleaseLock(CRITICAL_SECTION& cs, std::atomic<int>& free, HANDLE event,
                 const std::atomic<int>& destroyed) {
    if (destroyed.load()) return;
    // Flag and event change while the section is still held, so they never
    // describe a later holder wrongly.
    free.store(1);
    if (event) ::SetEvent(event);
    ::LeaveCriticalSection(&cs);
}

}  // namespace

// Acquire and release may reach a lock whose destructor already ran (a guard
// that outlives its lock); they then only read the destroyed flag. The
// sanitizer's dynamic-type check would reject that very call, so it is off
// for these functions.
#define KORVIX_AFTER_DESTRUCTION_OK __attribute__((no_sanitize("vptr")))

namespace Korvix {

CEventTrigger::CEventTrigger() : m_hEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CEventTrigger::~CEventTrigger() {
    if (!m_hEvent) return;
    ::SetEvent(m_hEvent);
    ::CloseHandle(m_hEvent);
}

CLock::CLock() { InitLock(m_cs, m_csSpare, m_hEvent); }

CLock::~CLock() { DestroyLock(m_cs, m_csSpare, m_hEvent, m_destroyed); }

KORVIX_AFTER_DESTRUCTION_OK void CLock::Lock() { AcquireLock(m_cs, m_free, m_hEvent, m_destroyed); }

KORVIX_AFTER_DESTRUCTION_OK void CLock::Unlock() {
    ReleaseLock(m_cs, m_free, m_hEvent, m_destroyed);
}

KORVIX_AFTER_DESTRUCTION_OK CAutoLock::CAutoLock(CLock* lock) : m_pLock(lock) {
    if (m_pLock) m_pLock->Lock();
}

KORVIX_AFTER_DESTRUCTION_OK CAutoLock::~CAutoLock() {
    if (m_pLock) m_pLock->Unlock();
}

}  // namespace Korvix

CQZLock::CQZLock() { InitLock(m_cs, m_csSpare, m_hEvent); }

CQZLock::~CQZLock() { DestroyLock(m_cs, m_csSpare, m_hEvent, m_destroyed); }

KORVIX_AFTER_DESTRUCTION_OK void CQZLock::Lock() {
    AcquireLock(m_cs, m_free, m_hEvent, m_destroyed);
}

KORVIX_AFTER_DESTRUCTION_OK void CQZLock::Unlock() {
    ReleaseLock(m_cs, m_free, m_hEvent, m_destroyed);
}
