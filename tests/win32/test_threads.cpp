#include <windows.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <thread>

#include "run_program.h"
#include "standin_fixture.h"

namespace {

constexpr DWORD kGuard = 30000;  // only a guard against hangs

struct Probe {
    LONG ran = 0;
    DWORD seenId = 0;
    DWORD result = 0;
    HANDLE go = nullptr;    // when set, the thread waits for it first
    HANDLE done = nullptr;  // when set, the thread signals it last
};

DWORD WINAPI RecordAndReturn(LPVOID parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    if (probe->go) WaitForSingleObject(probe->go, kGuard);
    probe->seenId = GetCurrentThreadId();
    InterlockedIncrement(&probe->ran);
    if (probe->done) SetEvent(probe->done);
    return probe->result;
}

[[noreturn]] void LeaveFromDeepInside(DWORD code) { ExitThread(code); }

DWORD WINAPI ExitEarly(LPVOID parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    LeaveFromDeepInside(probe->result);
}

TEST(ThreadsTest, SuspendedThreadRunsOnlyAfterResume) {
    Probe probe;
    probe.result = 1234;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, RecordAndReturn, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(thread), id);

    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(probe.ran, 0);

    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kGuard), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran, 1);
    EXPECT_EQ(probe.seenId, id);
    // The object outlives the thread for as long as a handle is open.
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 1234u);
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadsTest, ExitCodeComesFromReturnOrExitThread) {
    struct Case {
        LPTHREAD_START_ROUTINE routine;
        DWORD code;
    };
    const Case cases[] = {{RecordAndReturn, 0}, {RecordAndReturn, 7}, {ExitEarly, 42}};
    for (const Case& c : cases) {
        Probe probe;
        probe.result = c.code;
        HANDLE thread = CreateThread(nullptr, 0, c.routine, &probe, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, kGuard), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, c.code);
        CloseHandle(thread);
    }
}

TEST(ThreadsTest, ThreadRunsOnAfterItsLastHandleIsClosed) {
    Probe probe;
    probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    probe.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, RecordAndReturn, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(probe.go);
    ASSERT_EQ(WaitForSingleObject(probe.done, kGuard), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran, 1);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(probe.go);
    CloseHandle(probe.done);
}

TEST(ThreadsTest, WaitAnyOnThreadsReportsTheOneThatEnded) {
    Probe blocked, quick;
    blocked.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[] = {CreateThread(nullptr, 0, RecordAndReturn, &blocked, 0, nullptr),
                        CreateThread(nullptr, 0, RecordAndReturn, &quick, 0, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, kGuard), WAIT_OBJECT_0 + 1);
    SetEvent(blocked.go);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, kGuard), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(blocked.go);
}

TEST(ThreadsTest, PrioritiesAreRecordedAndValidated) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, RecordAndReturn, &probe, CREATE_SUSPENDED, nullptr);
    for (HANDLE target : {thread, GetCurrentThread()}) {
        EXPECT_EQ(GetThreadPriority(target), THREAD_PRIORITY_NORMAL);
        for (int priority : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST,
                             THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_TIME_CRITICAL}) {
            EXPECT_TRUE(SetThreadPriority(target, priority));
            EXPECT_EQ(GetThreadPriority(target), priority);
        }
        for (int invalid : {3, -3, 16, -16}) {
            EXPECT_FALSE(SetThreadPriority(target, invalid));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        EXPECT_TRUE(SetThreadPriority(target, THREAD_PRIORITY_NORMAL));
    }
    ResumeThread(thread);
    WaitForSingleObject(thread, kGuard);
    CloseHandle(thread);
}

// A priority below normal reaches the scheduler as the thread's niceness,
// for threads the layer made and for others alike.
TEST(ThreadsTest, LowerPrioritiesReachTheScheduler) {
    struct Case {
        int priority;
        int nice;
    };
    const Case cases[] = {{THREAD_PRIORITY_BELOW_NORMAL, 5},
                          {THREAD_PRIORITY_LOWEST, 10},
                          {THREAD_PRIORITY_IDLE, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        Probe probe;
        probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, RecordAndReturn, &probe, 0, nullptr);
        ASSERT_TRUE(SetThreadPriority(thread, c.priority));
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(GetThreadId(thread))), c.nice);
        SetEvent(probe.go);
        WaitForSingleObject(thread, kGuard);
        CloseHandle(thread);
        CloseHandle(probe.go);

        int seen = -100;
        std::thread other([&] {
            SetThreadPriority(GetCurrentThread(), c.priority);
            seen = getpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()));
        });
        other.join();
        EXPECT_EQ(seen, c.nice);
    }
}

TEST(ThreadsTest, CallsOnHandlesThatAreNoThreadsFail) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD code = 0;
    EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetThreadId(event), 0u);
    EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
    CloseHandle(event);
    // The current thread's pseudo handle: running, and never signalled.
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
}

std::string ThreadName(DWORD tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Names show in the process's thread list, cut to what the system keeps
// without splitting a character.
TEST(ThreadsTest, DescriptionsNameThreadsInTheThreadList) {
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, RecordAndReturn, &probe, CREATE_SUSPENDED, nullptr);
    const std::string before = ThreadName(GetCurrentThreadId());
    const struct {
        HANDLE target;
        DWORD tid;
        const wchar_t* description;
        const char* shown;
    } cases[] = {
        {thread, GetThreadId(thread), L"LoginAgentRun", "LoginAgentRun"},
        {thread, GetThreadId(thread), L"0123456789abcdefgh", "0123456789abcde"},
        {GetCurrentThread(), GetCurrentThreadId(), L"\u767b\u5f55\u4ee3\u7406\u7ebf\u7a0b",
         "\xe7\x99\xbb\xe5\xbd\x95\xe4\xbb\xa3\xe7\x90\x86\xe7\xba\xbf"},
        {GetCurrentThread(), GetCurrentThreadId(), L"ab\u767b\u5f55\u4ee3\u7406\u7ebf",
         "ab\xe7\x99\xbb\xe5\xbd\x95\xe4\xbb\xa3\xe7\x90\x86"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetThreadDescription(c.target, c.description), S_OK);
        EXPECT_EQ(ThreadName(c.tid), c.shown);
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(SetThreadDescription(event, L"x"), static_cast<HRESULT>(0x80070006));
    CloseHandle(event);
    SetThreadDescription(GetCurrentThread(), std::wstring(before.begin(), before.end()).c_str());
    ResumeThread(thread);
    WaitForSingleObject(thread, kGuard);
    CloseHandle(thread);
}

// A thread's handle is signalled before its thread-end handlers have run, so a
// thread that used OpenSSL (a download's TLS connection) and was waited for
// may still be in OpenSSL's handler when the process exits. OpenSSL's own
// exit clean-up freed that thread's handlers under it (a double free: glibc
// ended the main program as it closed); the process now ends cleanly.
TEST(ThreadsTest, ThreadEndingInOpenSslAtExitEndsCleanly) {
    const testsupport::ProgramResult run =
        testsupport::RunProgram({testsupport::HelperPath("tls_exit_probe")});
    EXPECT_EQ(run.exitCode, 0) << "3: a block OpenSSL had freed was freed again\n" << run.output;
}

}  // namespace
