#include "korvix_thread.h"

#include <algorithm>

namespace Korvix {

// ---------------------------------------------------------------- CThread

CThread::CThread() = default;

CThread::~CThread() {
    m_stop.store(1);
    // A thread that is still finishing (its body returned, it has not yet
    // cleared its handle) must not touch the object after it is gone: wait
    // for it. The auto-delete path clears the handle before deleting, so a
    // thread never waits for itself here.
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        thread = m_hThread;
        if (thread && m_dwThreadId == ::GetCurrentThreadId()) thread = nullptr;
        if (thread) ++m_waiters;
    }
    if (thread) ::WaitForSingleObject(thread, INFINITE);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (thread) --m_waiters;
    if (m_hPendingClose) {
        ::CloseHandle(m_hPendingClose);
        m_hPendingClose = nullptr;
    }
    if (m_hThread) {
        ::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

bool CThread::Wait(DWORD milliseconds) {
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_hThread || m_dwThreadId == 0) return false;
        thread = m_hThread;
        ++m_waiters;  // keeps the handle open while we wait on it
    }
    const bool ended = ::WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (--m_waiters == 0 && m_hPendingClose) {
        ::CloseHandle(m_hPendingClose);
        m_hPendingClose = nullptr;
    }
    return ended;
}

void CThread::Stop() { m_stop.store(1); }

bool CThread::IsRunning() { return m_stop.load() == 0; }

void CThread::SetAutoDelete(bool autoDelete) { m_autoDelete.store(autoDelete ? 1 : 0); }

bool CThread::Start() {
    // The mutex is held until the new handle is stored, so the thread's own
    // clean-up (which takes it too) always sees the handle it must clear.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_hThread) {
        if (::WaitForSingleObject(m_hThread, 10) == WAIT_TIMEOUT) return false;
        // The previous thread has ended but not cleaned up yet; its clean-up
        // finds the fields cleared and leaves them alone.
        if (m_waiters > 0) {
            if (m_hPendingClose) ::CloseHandle(m_hPendingClose);
            m_hPendingClose = m_hThread;
        } else {
            ::CloseHandle(m_hThread);
        }
        m_hThread = nullptr;
        m_dwThreadId = 0;
    }
    DWORD id = 0;
    m_state.store(1);
    HANDLE thread = ::CreateThread(nullptr, 0, &CThread::ThreadProc, this, 0, &id);
    if (!thread) {
        m_state.store(0);
        return false;
    }
    m_hThread = thread;
    m_dwThreadId = id;
    return true;
}

DWORD WINAPI CThread::ThreadProc(LPVOID parameter) {
    if (!parameter) return 0;
    CThread* self = static_cast<CThread*>(parameter);
    self->Run();
    if (self->FinishThread()) delete self;  // nothing touches self afterwards
    return 0;
}

bool CThread::FinishThread() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Only the fields of this very thread: a restart may already have
    // replaced them after the body returned.
    if (m_hThread && m_dwThreadId == ::GetCurrentThreadId()) {
        if (m_waiters > 0) {
            if (m_hPendingClose) ::CloseHandle(m_hPendingClose);
            m_hPendingClose = m_hThread;  // the last waiter closes it
        } else {
            ::CloseHandle(m_hThread);
        }
        m_hThread = nullptr;
        m_dwThreadId = 0;
    }
    m_state.store(0);
    return m_autoDelete.load() != 0;
}

// ------------------------------------------------------------ CThreadPool

CThreadPool::CThreadPool() = default;

CThreadPool::~CThreadPool() {
    // Last resort: the derived class should have joined already.
    StopAndJoin();
}

void CThreadPool::Stop() { m_stop.store(1); }

bool CThreadPool::IsRunning() { return m_stop.load() == 0; }

void CThreadPool::Terminate() {
    // Threads cannot be killed safely, so they get a bounded time to end.
    // One that does not end in time keeps running on its own; its handle is
    // closed all the same and the object must then outlive it.
    m_stop.store(1);
    WaitForAll(kTerminateWaitMs);
    CloseAll();
}

void CThreadPool::StopAndJoin() {
    m_stop.store(1);
    WaitForAll(INFINITE);
    CloseAll();
}

bool CThreadPool::Start(int n) {
    if (!m_threads.empty()) return false;
    m_threadCount = n;
    if (n <= 0) return true;
    m_threads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        HANDLE thread =
            ::CreateThread(nullptr, 0, &CThreadPool::PoolRoutine, GetThreadContext(i), 0, nullptr);
        if (!thread) return false;
        m_threads.push_back(thread);
    }
    return true;
}

DWORD WINAPI CThreadPool::PoolRoutine(LPVOID parameter) {
    ThreadContext* context = static_cast<ThreadContext*>(parameter);
    if (context && context->pool) context->pool->ThreadProc(context->index);
    return 1;
}

bool CThreadPool::WaitForAll(DWORD milliseconds) {
    // One wait covers at most MAXIMUM_WAIT_OBJECTS handles, so larger lists
    // are waited for group by group, sharing one deadline.
    const ULONGLONG start = ::GetTickCount64();
    for (size_t first = 0; first < m_threads.size(); first += MAXIMUM_WAIT_OBJECTS) {
        const size_t count = std::min<size_t>(MAXIMUM_WAIT_OBJECTS, m_threads.size() - first);
        DWORD wait = INFINITE;
        if (milliseconds != INFINITE) {
            const ULONGLONG elapsed = ::GetTickCount64() - start;
            wait = elapsed >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - elapsed);
        }
        const DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(count),
                                                      m_threads.data() + first, TRUE, wait);
        if (result == WAIT_TIMEOUT || result == WAIT_FAILED) return false;
    }
    return true;
}

void CThreadPool::CloseAll() {
    for (HANDLE thread : m_threads) ::CloseHandle(thread);
    m_threads.clear();
}

}  // namespace Korvix
