// Sleep, tick counts, the performance counter and calendar conversions.

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "win32/clock.h"
#include "win32/errors.h"

namespace {

// QueryPerformanceFrequency reports this value, so performance-counter ticks are also 100 ns
// units.
constexpr LONGLONG kTicksPerSecond = 10'000'000;  // FILETIME units (100 ns)
constexpr LONGLONG kTicksPerMillisecond = 10'000;
constexpr LONGLONG kSecondsPerDay = 86'400;
// Days from 1601-01-01 (the FILETIME epoch) to 1970-01-01 (the Unix epoch).
constexpr LONGLONG kDaysFrom1601To1970 = 134'774;
// 134,774 days × 86,400 s gives 11,644,473,600 seconds.
constexpr LONGLONG kSecondsFrom1601To1970 = kDaysFrom1601To1970 * kSecondsPerDay;
// The last second the MSVC 64-bit time conversions accept: 3000-12-31 23:59:59.
constexpr __time64_t kLastCrtTime = 32'535'215'999;

// Milliseconds added to every tick count, set by win32::SetTickCountOffset; it is atomic, so it
// can be changed while other threads read it.
std::atomic<LONGLONG> g_tickOffset{0};

// CLOCK_MONOTONIC does not follow wall-clock changes, so tick counts and the performance counter
// never jump back when the system time is set.
LONGLONG MonotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return LONGLONG(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
LONGLONG DaysFromCivil(LONGLONG year, unsigned month, unsigned day) {
    // Counts years from March, so a leap day falls at the end of the counted year; January and
    // February belong to the year before, so 1970-01-01 becomes month 1 of 1969.
    year -= month <= 2;
    // Floors toward negative infinity, so years before 0 land in the right 400-year era.
    const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day within the March-based year: for January the month term is (153 × 10 + 2) / 5 = 306.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the sum before subtraction is 4 × 146097 + 135080 = 719468, so subtracting
    // 719468 makes that date day 0.
    return era * 146097 + LONGLONG(dayOfEra) - 719468;
}

void CivilFromDays(LONGLONG days, LONGLONG* year, unsigned* month, unsigned* day) {
    // Undoes DaysFromCivil: day 0 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and
    // monthIndex 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out of dayOfEra before dividing by 365, so the last day of a leap year
    // stays in that year.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    *year = LONGLONG(yearOfEra) + era * 400 + (*month <= 2);
}

// 1900 is not a leap year, but 2000 is.
bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, since it indexes the table directly.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

ULONGLONG FromFileTime(const FILETIME& time) {
    // The high half is shifted above the low one.
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Seconds east of UTC in effect now, for the local file time conversions.
LONGLONG CurrentUtcOffsetSeconds() {
    // Uses the offset in effect now, not at the converted time, so a time on the other side of a
    // daylight-saving change gets today's offset; tm_gmtoff is positive east of UTC, e.g. 7200 for
    // UTC+2.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

// A failed conversion leaves every field at -1, not stale values.
void FillWithMinusOne(struct tm* result) {
    result->tm_sec = result->tm_min = result->tm_hour = -1;
    result->tm_mday = result->tm_mon = result->tm_year = -1;
    result->tm_wday = result->tm_yday = result->tm_isdst = -1;
}

// A null result returns EINVAL without writing; a null time, or one outside 0 to kLastCrtTime,
// fills the result with -1 first.
errno_t ConvertCrtTime(struct tm* result, const __time64_t* time, bool local) {
    if (!result) return EINVAL;
    if (!time || *time < 0 || *time > kLastCrtTime) {
        FillWithMinusOne(result);
        return EINVAL;
    }
    time_t value = static_cast<time_t>(*time);
    struct tm converted;
    // Converts into a local copy, so result is written only when the C library succeeds.
    if (!(local ? localtime_r(&value, &converted) : gmtime_r(&value, &converted))) {
        FillWithMinusOne(result);
        return EINVAL;
    }
    *result = converted;
    return 0;
}

}  // namespace

// The same as a non-alertable SleepEx.
void Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }

// The second argument is not read, and each path that returns gives 0.
DWORD SleepEx(DWORD milliseconds, BOOL) {
    // Zero gives up the processor once instead of sleeping.
    if (milliseconds == 0) {
        sched_yield();
        return 0;
    }
    // INFINITE never returns, sleeping one day at a time.
    if (milliseconds == INFINITE) {
        for (;;) {
            struct timespec day = {86'400, 0};
            nanosleep(&day, nullptr);
        }
    }
    // An absolute deadline, so interruptions by signals do not stretch it.
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // 1500 ms adds 1 second and 500,000,000 ns; if the nanoseconds then reach a full second, the
    // next step carries it.
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    // After a signal the same absolute deadline is retried, so the total wait stays as asked.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return 0;
}

ULONGLONG GetTickCount64() {
    // Whole monotonic milliseconds plus the offset.
    return static_cast<ULONGLONG>(MonotonicNanoseconds() / 1'000'000 + g_tickOffset.load());
}

// Truncated to 32 bits, so it wraps every 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Nanoseconds divided by 100 give the 100 ns units that QueryPerformanceFrequency's 10,000,000
    // per second promises.
    count->QuadPart = MonotonicNanoseconds() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Moves Unix seconds to the 1601 epoch: Unix time 0 becomes 11,644,473,600 × 10,000,000 =
    // 116,444,736,000,000,000 ticks.
    LONGLONG ticks =
        (LONGLONG(now.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond + now.tv_nsec / 100;
    *fileTime = ToFileTime(static_cast<ULONGLONG>(ticks));
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Goes through FILETIME, so it keeps only whole milliseconds, as FileTimeToSystemTime does.
    FileTimeToSystemTime(&now, systemTime);
}

void GetLocalTime(LPSYSTEMTIME localTime) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    localTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    localTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    localTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    localTime->wDay = static_cast<WORD>(local.tm_mday);
    localTime->wHour = static_cast<WORD>(local.tm_hour);
    localTime->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second (tm_sec 60) is shown as 59, since SYSTEMTIME seconds run 0 to 59.
    localTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    localTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1'000'000);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    const SYSTEMTIME& t = *systemTime;
    // The month checks come before DaysInMonth in the || chain, so that call only sees months 1 to
    // 12; February 29 passes only in leap years.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Days since 1601-01-01.
    LONGLONG days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDaysFrom1601To1970;
    LONGLONG seconds = days * kSecondsPerDay + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    // Milliseconds scale by 10,000, so any finer part of a FILETIME is lost on a round trip.
    LONGLONG ticks = seconds * kTicksPerSecond + t.wMilliseconds * kTicksPerMillisecond;
    *fileTime = ToFileTime(static_cast<ULONGLONG>(ticks));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    ULONGLONG ticks = FromFileTime(*fileTime);
    // Values with the top bit set would turn negative as a LONGLONG below, so they are rejected.
    if (ticks >= 0x8000000000000000ull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Truncates to whole milliseconds before the date split.
    LONGLONG milliseconds = static_cast<LONGLONG>(ticks) / kTicksPerMillisecond;
    LONGLONG seconds = milliseconds / 1000;
    LONGLONG days = seconds / kSecondsPerDay;
    LONGLONG secondOfDay = seconds % kSecondsPerDay;
    LONGLONG year;
    unsigned month, day;
    // days counts from 1601, and CivilFromDays counts from 1970, so the difference is subtracted.
    CivilFromDays(days - kDaysFrom1601To1970, &year, &month, &day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    // Sunday is 0: 1970-01-01 is day 134,774 and (134,774 + 1) % 7 = 4, a Thursday.
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
    systemTime->wMilliseconds = static_cast<WORD>(milliseconds % 1000);
    return TRUE;
}

// Moves a FILETIME by whole seconds; it fails when the input is beyond the signed range or when
// the result would fall before 1601.
static BOOL ShiftFileTime(const FILETIME* from, LPFILETIME to, LONGLONG seconds) {
    LONGLONG ticks = static_cast<LONGLONG>(FromFileTime(*from));
    LONGLONG shifted = ticks + seconds * kTicksPerSecond;
    if (ticks < 0 || shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *to = ToFileTime(static_cast<ULONGLONG>(shifted));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    // Adds the offset east of UTC to get local time; LocalFileTimeToFileTime subtracts it.
    return ShiftFileTime(fileTime, localFileTime, CurrentUtcOffsetSeconds());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    return ShiftFileTime(localFileTime, fileTime, -CurrentUtcOffsetSeconds());
}

__time64_t _time64(__time64_t* destination) {
    // The same clock as the system time: time() reads a coarse copy of it
    // that may still show the last second when the system time shows the next.
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    // The nanoseconds are dropped, leaving whole seconds.
    __time64_t now = static_cast<__time64_t>(clock.tv_sec);
    if (destination) *destination = now;
    return now;
}

// Both conversions share ConvertCrtTime; only the local or UTC choice differs.
errno_t _localtime64_s(struct tm* result, const __time64_t* time) {
    return ConvertCrtTime(result, time, true);
}

errno_t _gmtime64_s(struct tm* result, const __time64_t* time) {
    return ConvertCrtTime(result, time, false);
}

namespace win32 {
// Replaces any earlier offset rather than adding to it; only GetTickCount64, and through it
// GetTickCount, read it, so the performance counter is not shifted.
void SetTickCountOffset(LONGLONG milliseconds) { g_tickOffset.store(milliseconds); }
}  // namespace win32
