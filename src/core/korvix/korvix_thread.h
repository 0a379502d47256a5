// Thread base classes of the Korvix library: an object that runs one thread
// of its own (CThread) and an object that runs a fixed number of threads
// (CThreadPool). Derived classes supply the thread bodies.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace Korvix {

// Base of an object that runs one thread of its own.
//
// Lifetime rules:
// - The owner starts the thread with Start(). A plain object must outlive
//   its thread: a derived class calls Stop() and Wait(INFINITE) in its own
//   destructor, because Run() belongs to the derived part. The base
//   destructor still waits for a thread that is finishing, so the thread
//   never touches a destroyed object on its way out.
// - An auto-delete object belongs to its thread once started: the thread
//   deletes it after Run() returns, and nobody else may call it after
//   Start() succeeded.
// - The thread handle is closed when the thread ends (or when the object is
//   destroyed); Wait() on an ended thread returns false at once.
class CThread {
public:
    CThread();
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // True when a thread runs and it ends within the time.
    virtual bool Wait(DWORD milliseconds);
    // The thread body.
    virtual void Run() = 0;
    // Asks the body to return; wakes nobody.
    virtual void Stop();
    // True while no stop was asked for.
    virtual bool IsRunning();

    // Starts the thread unless the previous one still runs (checked with a
    // 10 ms wait). True when a new thread was started.
    bool Start();
    void SetAutoDelete(bool autoDelete);

protected:
    static DWORD WINAPI ThreadProc(LPVOID parameter);

private:
    // Called by the thread after Run(): clears handle, id and state, closes
    // the handle (or leaves that to the last waiter) and reports whether the
    // object must delete itself.
    bool FinishThread();

    std::mutex m_mutex;  // guards the handle fields and the waiter count
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    std::atomic<LONG> m_state{0};  // 1 from Start() until the body returned
    std::atomic<int> m_stop{0};
    std::atomic<int> m_autoDelete{0};
    int m_waiters = 0;                 // callers inside Wait()
    HANDLE m_hPendingClose = nullptr;  // ended thread's handle, closed by the last waiter
};

// Base of an object that runs a fixed number of threads of its own.
//
// The bodies (ThreadProc) must watch IsRunning() (or events of their own
// that the derived Stop() sets) and return once a stop is asked for. The
// derived class owns the bodies and their data, so it calls StopAndJoin() in
// its own destructor; the base destructor joins again as a last resort, when
// the derived part is already gone.
class CThreadPool {
public:
    // Parameter of one pool thread; the derived class keeps one per thread
    // for as long as the threads run.
    struct ThreadContext {
        CThreadPool* pool = nullptr;
        int index = 0;
    };

    // Time Terminate() gives the threads to end.
    static constexpr DWORD kTerminateWaitMs = 5000;

    CThreadPool();
    virtual ~CThreadPool();

    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // Body of pool thread number index.
    virtual void ThreadProc(int index) = 0;
    virtual ThreadContext* GetThreadContext(int index) = 0;
    // Sets the stop flag; wakes nobody.
    virtual void Stop();
    // Sets the stop flag, gives the threads kTerminateWaitMs to end, then
    // closes their handles and empties the list. Threads still running then
    // are not killed (that is unsafe); they are left to finish on their own.
    virtual void Terminate();
    // True while the stop flag is clear.
    virtual bool IsRunning();

    // Starts n threads. False, starting nothing, when threads were already
    // started; n <= 0 gives true with no thread. False on the first thread
    // that cannot be created (the ones already started keep running).
    bool Start(int n);

    int GetThreadCount() const { return m_threadCount; }

protected:
    // Sets the stop flag and waits without time-out for every listed thread
    // (any number of them), then closes and empties the list.
    void StopAndJoin();

private:
    static DWORD WINAPI PoolRoutine(LPVOID parameter);
    // Waits for all listed threads, in groups of at most
    // MAXIMUM_WAIT_OBJECTS; false when the time ran out first.
    bool WaitForAll(DWORD milliseconds);
    void CloseAll();

    int m_threadCount = 0;
    std::atomic<int> m_stop{0};
    std::vector<HANDLE> m_threads;
};

}  // namespace Korvix
