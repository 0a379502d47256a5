// Sleep, tick counts and the clock.
//
// FILETIME counts 100 ns intervals since 1601-01-01 00:00 UTC. Local time
// follows the process's time zone (TZ); like Windows, the local/UTC file
// time conversions apply the bias in effect now, not the one of the date.
#pragma once

#include <ctime>

#include "win32/types.h"

void Sleep(DWORD milliseconds);  // Sleep(0) gives up the rest of the time slice
// There are no asynchronous procedure calls here, so an alertable sleep
// always runs its full time and returns 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// Milliseconds since an arbitrary start; the 32-bit count wraps after 49.7
// days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetLocalTime(LPSYSTEMTIME localTime);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);

// The MSVC C runtime's 64-bit time functions. The _s conversions accept
// times from 1970-01-01 to 3000-12-31 23:59:59 UTC and return EINVAL (with
// every field of `result` set to -1) otherwise.
typedef int64_t __time64_t;
typedef int errno_t;
__time64_t _time64(__time64_t* destination);
errno_t _localtime64_s(struct tm* result, const __time64_t* time);
errno_t _gmtime64_s(struct tm* result, const __time64_t* time);

namespace win32 {
// Test hook: adds `milliseconds` to every tick count this process reports,
// so a test can bring the 32-bit count up to its wrap.
void SetTickCountOffset(LONGLONG milliseconds);
}  // namespace win32
