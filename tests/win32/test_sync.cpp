/*
 * Checks the Win32 synchronization calls that this program provides on a POSIX host: events, named
 * objects and their Local and Global namespaces, waits on one or many handles, mutex ownership and
 * abandonment, critical sections and interlocked arithmetic. Most tests build objects, drive them
 * from the test thread and from short-lived threads started by OnOtherThread, and then check each
 * wait result and last-error code. Ownership is per thread, so a second thread is how a test shows
 * that an object is held or free. HolderProcess spawns a helper process that holds a named mutex,
 * which carries the same checks across process boundaries. Every blocking wait is bounded by
 * kGuard, so a broken object fails a test instead of hanging it.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "standin_fixture.h"

// Passed to posix_spawn so the helper process starts with this test's environment.
extern char** environ;

namespace {

// Generous guard against hangs; no test relies on how long anything takes.
constexpr DWORD kGuard = 30000;

using SyncTest = testsupport::StandinTest;

// Runs `body` on a thread of its own and waits for it to end.
template <class Body>
void OnOtherThread(Body body) {
    // Joining before returning keeps the caller's locals, which bodies capture by reference, alive
    // for the whole body, and it means every expectation inside has run before the caller's next
    // step.
    std::thread thread(body);
    thread.join();
}

// Each row gives the two zero-timeout waits expected right after creation. For example,
// manual=FALSE, initial=TRUE: the first wait takes the signal and clears it, so the second wait
// times out.
TEST_F(SyncTest, EventsFollowTheirResetMode) {
    struct Case {
        BOOL manualReset;
        BOOL initialState;
        DWORD firstWait;
        DWORD secondWait;
    };
    const Case cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "manual=" << c.manualReset << " initial=" << c.initialState);
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        // These two waits come before any SetEvent. A manual-reset event stays signalled across
        // waits, and an auto-reset event is cleared by the first wait that succeeds.
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        ASSERT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        // After SetEvent the modes split again: only a manual-reset event survives the first wait.
        EXPECT_EQ(WaitForSingleObject(event, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        // For a manual-reset event this clears a signal that is still set. An auto-reset event is
        // already clear here, so the last wait times out in every row.
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

TEST_F(SyncTest, AutoResetEventReleasesOneWaiterPerSet) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Three threads write this count, so it is changed only through InterlockedIncrement.
    LONG woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(event, kGuard), WAIT_OBJECT_0);
            InterlockedIncrement(&woken);
            SetEvent(done);
        });
    }
    // Each set waits for one waiter to report through `done` before the next set. A set on an
    // event that is still signalled has no further effect, so back-to-back sets could merge and
    // leave a waiter asleep until kGuard expires.
    for (int i = 0; i < 3; ++i) {
        SetEvent(event);
        ASSERT_EQ(WaitForSingleObject(done, kGuard), WAIT_OBJECT_0);
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // no set left over
    CloseHandle(event);
    CloseHandle(done);
}

TEST_F(SyncTest, NamedEventsShareOneObjectInTheProcess) {
    // The name does not exist yet, so creation reports ERROR_SUCCESS. The next call with the same
    // name reports ERROR_ALREADY_EXISTS.
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, L"ready");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, L"ready");  // states ignored
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // An unprefixed name lives in the Local namespace, so this opens the same object that `first`
    // created.
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Local\\ready");
    ASSERT_NE(opened, nullptr);
    // `second` asked for an initially signalled auto-reset event, but it got the existing
    // unsignalled manual-reset object.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    SetEvent(opened);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // manual reset, as created

    // Global is a separate namespace, so the same bare name under it finds nothing.
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\ready"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"ready"), nullptr);  // a name of another kind
    // A name already used by an event cannot be created as a mutex. The call fails with
    // ERROR_INVALID_HANDLE instead of returning a second object.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(opened);
    // With the last handle gone the name is free again.
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"ready"), nullptr);
    // The name is created afresh: there is no ERROR_ALREADY_EXISTS, and the event is unsignalled
    // as requested.
    HANDLE again = CreateEventW(nullptr, TRUE, FALSE, L"ready");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
}

TEST_F(SyncTest, WaitAnyReportsTheLowestSignalledIndexAndConsumesOnlyIt) {
    HANDLE events[3];
    for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[2]);
    SetEvent(events[1]);
    // Index 2 was set first, but wait-any reports the lowest signalled index, here 1. Because the
    // event is auto-reset, only events[1] is consumed, so the next wait reports 2 and the third
    // finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE event : events) CloseHandle(event);
}

TEST_F(SyncTest, WaitAllTakesEverythingOrNothing) {
    // `a` starts set, `b` starts clear and the mutex starts unowned. A wait-all is satisfied only
    // when all three are available at once.
    HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\all-or-nothing");
    HANDLE handles[] = {a, mutex, b};

    // b is not set: neither a nor the mutex may be taken.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_TIMEOUT);
    // A 20 ms timeout gives the same result as a zero timeout. The timed wait must not take `a` or
    // the mutex while it waits.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 20), WAIT_TIMEOUT);
    // The other thread takes the mutex, which shows that the failed wait-all left it free. The
    // thread then ends without releasing it.
    OnOtherThread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
    // Abandoned by the thread above; taking it back reports that.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    // The abandoned wait gave this thread ownership, so this release succeeds and frees the mutex
    // for the holder below.
    ASSERT_TRUE(ReleaseMutex(mutex));

    // Held by another thread: a must stay set while the wait cannot complete.
    HANDLE holderGo = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE holderHas = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The holder owns the mutex until holderGo is set, so the test controls exactly when the
    // wait-all can complete.
    std::thread holder([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, kGuard), WAIT_OBJECT_0);
        SetEvent(holderHas);
        WaitForSingleObject(holderGo, kGuard);
        ReleaseMutex(mutex);
    });
    // `b` is set only after the holder owns the mutex. The wait-all below then sees `a` and `b`
    // available while the mutex is taken.
    ASSERT_EQ(WaitForSingleObject(holderHas, kGuard), WAIT_OBJECT_0);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // still set; now consumed here
    // `a` was consumed by the check above, so it is set again before the final wait-all.
    SetEvent(a);

    // Released while we wait: the wait completes and takes all three.
    SetEvent(holderGo);
    // The holder releases the mutex after holderGo, and this wait takes all three objects at once:
    // both auto-reset events are cleared and the mutex is owned here.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, kGuard), WAIT_OBJECT_0);
    holder.join();
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    // The mutex is owned by this thread after the wait-all, so another thread cannot take it. This
    // thread then releases it.
    OnOtherThread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
    EXPECT_TRUE(ReleaseMutex(mutex));
    for (HANDLE h : {a, b, mutex, holderGo, holderHas}) CloseHandle(h);
}

TEST_F(SyncTest, WaitRejectsBadArguments) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // A handle value that no call in this test returned.
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffff0));
    struct Case {
        const char* what;
        std::vector<HANDLE> handles;
        BOOL waitAll;
        DWORD error;
    };
    // A duplicate object is rejected only in wait-all mode. In wait-any mode the full
    // MAXIMUM_WAIT_OBJECTS count may repeat one handle, as checked after the loop.
    const Case cases[] = {
        {"unknown handle", {event, bogus}, FALSE, ERROR_INVALID_HANDLE},
        {"null handle", {nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, event), FALSE,
         ERROR_INVALID_PARAMETER},
        {"same object twice in wait-all", {event, event}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the last error first means a code left by an earlier case cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(),
                                         c.waitAll, 0),
                  WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The full 64 are fine, duplicates included when any one will do.
    std::vector<HANDLE> full(MAXIMUM_WAIT_OBJECTS, event);
    // The event is manual-reset and set, so index 0 is reported and the event stays set.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, full.data(), FALSE, 0), WAIT_OBJECT_0);
    // The process's own pseudo handle is never signalled.
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 20), WAIT_TIMEOUT);
    CloseHandle(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);  // closed
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SyncTest, MutexIsRecursiveForItsOwnerOnly) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"recursive"}) {
        SCOPED_TRACE(name ? "named" : "unnamed");
        // The mutex is created already owned, and the wait below raises the owner's count to two.
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owned twice now
        // Another thread can neither take the mutex nor release it while this thread owns it.
        OnOtherThread([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
            EXPECT_FALSE(ReleaseMutex(mutex));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
        });
        // The count drops from two to one. The mutex is still held, which is why the other
        // thread's wait times out.
        EXPECT_TRUE(ReleaseMutex(mutex));
        OnOtherThread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
        EXPECT_TRUE(ReleaseMutex(mutex));
        // The second release dropped the count to zero. A third release fails with
        // ERROR_NOT_OWNER, and the mutex is free for the next thread.
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
        OnOtherThread([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(mutex));
        });
        CloseHandle(mutex);
    }
}

TEST_F(SyncTest, MutexLeftByAnEndedThreadIsReportedAbandonedOnce) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"Global\\left"}) {
        SCOPED_TRACE(name ? "named" : "unnamed");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        HANDLE other = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // The thread takes the mutex twice and ends without releasing it.
        OnOtherThread([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursion is dropped too
        });
        // `other` is never set, so the wait-any can only complete on the mutex at index 1, and it
        // is reported as abandoned.
        HANDLE handles[] = {other, mutex};
        EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kGuard), WAIT_ABANDONED_0 + 1);
        // The new owner holds the mutex once, not twice: one release frees it, and a second
        // release fails.
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_FALSE(ReleaseMutex(mutex));
        // Abandonment is reported only to the first waiter. Taking the mutex again gives a plain
        // WAIT_OBJECT_0.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
        CloseHandle(other);
    }
}

TEST_F(SyncTest, MutexNamesHaveLocalAndGlobalNamespaces) {
    HANDLE plain = CreateMutexW(nullptr, FALSE, L"shared");
    ASSERT_NE(plain, nullptr);
    HANDLE local = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Local\\shared");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Global\\shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Global\shared was not found above, so this creates a separate object, as ERROR_SUCCESS
    // confirms.
    HANDLE global = CreateMutexW(nullptr, FALSE, L"Global\\shared");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // This thread owns the mutex through the `local` handle. The other thread is blocked on
    // `plain` but free to take the Global object.
    ASSERT_EQ(WaitForSingleObject(local, 0), WAIT_OBJECT_0);
    OnOtherThread([&] {
        EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_TIMEOUT);  // the same mutex
        EXPECT_EQ(WaitForSingleObject(global, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(global));
    });
    // Ownership belongs to the thread and the object, not to a handle, so the mutex taken through
    // `local` is released through `plain`.
    EXPECT_TRUE(ReleaseMutex(plain));
    for (HANDLE h : {plain, local, global}) CloseHandle(h);
}

// A helper process holding a named mutex, talked to over its stdin/stdout.
class HolderProcess {
public:
    // The helper's stdin is the read end of toChild, and its stdout is the write end of fromChild.
    // The child closes its copies of the parent's pipe ends, so the helper sees end-of-file when
    // the parent closes stdin_. If a pipe or the spawn fails, pid_ stays or becomes -1 and
    // Started() reports false.
    explicit HolderProcess(const std::string& name) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        // argv[0] is the helper's path and argv[1] is the mutex name it works on.
        std::string path = testsupport::HelperPath("mutex_holder");
        char* argv[] = {path.data(), const_cast<char*>(name.c_str()), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's pipe ends, so reads on stdout_ end once the helper exits.
        close(toChild[0]);
        close(fromChild[1]);
        stdin_ = toChild[1];
        stdout_ = fromChild[0];
    }
    // stdin_ is closed before Reap, because waitpid blocks until the helper has seen end-of-file
    // and ended.
    ~HolderProcess() {
        if (stdin_ >= 0) close(stdin_);  // the helper exits when its stdin closes
        if (stdout_ >= 0) close(stdout_);
        Reap();
    }
    bool Started() const { return pid_ > 0; }
    // The helper's report line, or "" when none comes within the guard time.
    std::string ReadLine() {
        std::string line;
        char c;
        while (true) {
            struct pollfd ready = {stdout_, POLLIN, 0};
            // Each byte waits at most kGuard milliseconds. A timeout, a read error or end-of-file
            // returns whatever has been read so far.
            if (poll(&ready, 1, kGuard) <= 0 || read(stdout_, &c, 1) != 1) return line;
            // The newline itself is not included in the returned line.
            if (c == '\n') return line;
            line += c;
        }
    }
    void Kill() { kill(pid_, SIGKILL); }
    // waitpid blocks until the child ends. pid_ is then set to -1, so the destructor does not wait
    // again after an explicit Reap.
    void Reap() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

TEST_F(SyncTest, NamedMutexIsExclusiveAcrossProcessesAndAbandonedByACrash) {
    const std::string name = "Global\\folioka-holder";
    // The name is plain ASCII, so widening it byte by byte gives the wide form.
    const std::wstring wideName(name.begin(), name.end());

    HolderProcess holder(name);
    ASSERT_TRUE(holder.Started());
    // The test touches the name only after the helper reports that it has created the object.
    ASSERT_EQ(holder.ReadLine(), "created");

    HANDLE mutex = CreateMutexW(nullptr, TRUE, wideName.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);  // initial ownership not granted
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\folioka-holder");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"folioka-holder"), nullptr);  // Local: other name

    // The helper is killed from another thread while this thread is blocked in the wait. The
    // helper dies while owning the mutex, and the wait returns WAIT_ABANDONED.
    std::thread killer([&] { holder.Kill(); });
    EXPECT_EQ(WaitForSingleObject(opened, kGuard), WAIT_ABANDONED);
    killer.join();
    // Reaping here makes sure the killed helper is fully gone before the next helper starts.
    holder.Reap();

    // Ours now, and only ours: a new helper finds it held.
    {
        // The helper reports "exists" followed by its wait's numeric result. At scope end its
        // destructor closes stdin_ and reaps it.
        HolderProcess second(name);
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.ReadLine(), "exists " + std::to_string(WAIT_TIMEOUT));
    }
    // Ownership came through `opened`, but the release goes through `mutex`, since both handles
    // refer to one object.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // no longer abandoned
    EXPECT_TRUE(ReleaseMutex(mutex));

    // Released and still open here: a new helper takes it over cleanly.
    {
        // The third helper gets the mutex, as its WAIT_OBJECT_0 shows, and it is reaped at scope
        // end while still holding it.
        HolderProcess third(name);
        ASSERT_TRUE(third.Started());
        EXPECT_EQ(third.ReadLine(), "exists " + std::to_string(WAIT_OBJECT_0));
    }
    // The helper ended without releasing it.
    EXPECT_EQ(WaitForSingleObject(mutex, kGuard), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));

    CloseHandle(mutex);
    CloseHandle(opened);
    // No live process has it open any more: the name is new again.
    HolderProcess fourth(name);
    ASSERT_TRUE(fourth.Started());
    EXPECT_EQ(fourth.ReadLine(), "created");
}

TEST_F(SyncTest, CriticalSectionExcludesOtherThreadsAndNests) {
    CRITICAL_SECTION section;
    // The call reports success as TRUE, which the assertion relies on.
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
    long counter = 0;  // deliberately not atomic: the section protects it
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section);
                // Each round enters twice, so nested ownership is tested under contention. The
                // total comes to 4 × 20000 = 80000 only if no increment is lost.
                EnterCriticalSection(&section);
                // Splitting the read from the write leaves room for a lost update if two threads
                // were ever inside at once.
                long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);

    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // After Enter plus a successful TryEnter, the owner's recursion count is 2.
    EXPECT_EQ(section.RecursionCount, 2);
    OnOtherThread([&] {
        EXPECT_FALSE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);  // not the owner: ignored
    });
    // Two leaves match the two entries. Only then can another thread's TryEnter succeed.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    OnOtherThread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
    });
    DeleteCriticalSection(&section);
}

TEST_F(SyncTest, InterlockedOperationsReturnWindowsValues) {
    volatile LONG value = 5;
    // Increment and Decrement return the new value. ExchangeAdd returns the old value: 5 - 7
    // leaves -2 and returns 5.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, -7), 5);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(InterlockedExchange(&value, 10), -2);
    // CompareExchange returns the old value whether or not it swaps. It stores 20 only when the
    // value equals the comparand, here 10.
    EXPECT_EQ(InterlockedCompareExchange(&value, 20, 11), 10);  // no match: unchanged
    EXPECT_EQ(value, 10);
    EXPECT_EQ(InterlockedCompareExchange(&value, 20, 10), 10);
    EXPECT_EQ(value, 20);
    int a = 0, b = 0;
    PVOID volatile pointer = &a;
    // The pointer holds &a, so a null comparand does not match. The value is unchanged and &a is
    // returned.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, nullptr), &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
    EXPECT_EQ(pointer, &b);

    volatile LONG shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&shared);
                InterlockedExchangeAdd(&shared, 2);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Each of the 4 threads adds 1 + 2 per round for 10000 rounds: 4 × 10000 × 3 = 120000.
    EXPECT_EQ(shared, 4 * 10000 * 3);
}

}  // namespace
