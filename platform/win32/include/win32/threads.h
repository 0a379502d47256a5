// Threads.
//
// A thread handle is signalled when the thread ends and stays usable (exit
// code, id) until closed. Closing every handle does not stop the thread: it
// runs to its end on its own. There is deliberately no way to kill a thread;
// code that must stop one asks it to stop and waits with a time-out.
#pragma once

#include "win32/types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
// Returns the previous suspend count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Ends the calling thread; the stack is unwound on the way out.
[[noreturn]] void ExitThread(DWORD exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetThreadId(HANDLE thread);
// Priorities are recorded and reported back; scheduling is left alone.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Names the thread for debuggers and process listings (/proc/<pid>/task/<tid>/comm).
// The system keeps at most 15 bytes of the name's UTF-8, cut at a character
// boundary. A handle that is no thread gives HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE).
HRESULT SetThreadDescription(HANDLE thread, PCWSTR description);
