/*
 * Tests the clock and time functions against fixed, known values. SYSTEMTIME and FILETIME are
 * converted both ways, and dates out of range must fail with ERROR_INVALID_PARAMETER. The 32-bit
 * tick count is pushed across its wrap through win32::SetTickCountOffset. System time is checked
 * against the CRT clock, and _gmtime64_s and _localtime64_s are checked for their results and
 * their EINVAL cases. ClockZoneTest pins TZ so that local-time results are fixed. Ticks and
 * FromTicks join and split the two FILETIME halves, and Date fills a SYSTEMTIME whose unset fields
 * stay zero.
 */
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Joins the halves into one count of 100 ns ticks since 1601-01-01, with the high word shifted up
// 32 bits.
ULONGLONG Ticks(const FILETIME& time) {
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Does the reverse of Ticks: the cast keeps the low 32 bits, and the shift gives the high ones.
FILETIME FromTicks(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                WORD milliseconds = 0) {
    // Zeroing first leaves wDayOfWeek at 0, so the conversions under test must not depend on it.
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    return time;
}

// Each case pairs a date with its tick count and the day of week the round trip must report. For
// example, 1970-01-01 is 116444736000000000 ticks, which is 11644473600 seconds, and it is a
// Thursday (4).
TEST(ClockTest, SystemTimeAndFileTimeConvertBothWays) {
    struct Case {
        SYSTEMTIME date;
        ULONGLONG ticks;
        WORD dayOfWeek;
    };
    const Case cases[] = {
        {Date(1601, 1, 1), 0, 1},
        {Date(1900, 3, 1), 94405824000000000ull, 4},
        {Date(1970, 1, 1), 116444736000000000ull, 4},
        {Date(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},
        {Date(2024, 2, 29, 23, 59, 59, 999), 133537247999990000ull, 4},
        {Date(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ull, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.date.wYear << '-' << c.date.wMonth << '-' << c.date.wDay);
        FILETIME fileTime;
        ASSERT_TRUE(SystemTimeToFileTime(&c.date, &fileTime));
        EXPECT_EQ(Ticks(fileTime), c.ticks);

        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &back));
        EXPECT_EQ(back.wYear, c.date.wYear);
        EXPECT_EQ(back.wMonth, c.date.wMonth);
        EXPECT_EQ(back.wDay, c.date.wDay);
        EXPECT_EQ(back.wHour, c.date.wHour);
        EXPECT_EQ(back.wMinute, c.date.wMinute);
        EXPECT_EQ(back.wSecond, c.date.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.date.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
    // Sub-millisecond ticks are dropped, not rounded.
    FILETIME almost = FromTicks(116444736000000000ull + 9999);
    SYSTEMTIME truncated;
    ASSERT_TRUE(FileTimeToSystemTime(&almost, &truncated));
    EXPECT_EQ(truncated.wMilliseconds, 0);
}

TEST(ClockTest, InvalidDatesAreRejected) {
    // Each entry breaks exactly one rule: a day that does not exist in its month (including 1900,
    // which is not a leap year), a month or day of 0 or too large, a year before 1601 or after
    // 30827, or a time field at its upper bound.
    const SYSTEMTIME invalid[] = {
        Date(2023, 2, 29),       Date(1900, 2, 29),          Date(2024, 4, 31),
        Date(2024, 13, 1),       Date(2024, 0, 1),           Date(2024, 1, 0),
        Date(1600, 12, 31),      Date(30828, 1, 1),          Date(2024, 1, 1, 24),
        Date(2024, 1, 1, 0, 60), Date(2024, 1, 1, 0, 0, 60), Date(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& date : invalid) {
        SCOPED_TRACE(testing::Message()
                     << date.wYear << '-' << date.wMonth << '-' << date.wDay << ' ' << date.wHour
                     << ':' << date.wMinute << ':' << date.wSecond << '.' << date.wMilliseconds);
        FILETIME fileTime = {};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&date, &fileTime));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The latest date accepted, which marks the edge of the year 30828 case above.
    SYSTEMTIME last = Date(30827, 12, 31, 23, 59, 59, 999);
    FILETIME fileTime;
    EXPECT_TRUE(SystemTimeToFileTime(&last, &fileTime));

    // A count with the top bit set is beyond any date the conversion accepts.
    FILETIME tooLarge = FromTicks(0x8000000000000000ull);
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ClockTest, TickCountWrapsAtThirtyTwoBits) {
    // Bring the 32-bit count to 20 ms before its wrap, then sleep past it.
    win32::SetTickCountOffset(0);
    ULONGLONG raw = GetTickCount64();
    win32::SetTickCountOffset(static_cast<LONGLONG>(0xFFFFFFFFull - 20 - raw));
    DWORD before = GetTickCount();
    Sleep(50);
    DWORD after = GetTickCount();
    ULONGLONG wide = GetTickCount64();
    win32::SetTickCountOffset(0);

    EXPECT_GT(wide, 0xFFFFFFFFull);
    EXPECT_LT(after, 0x80000000u);                       // wrapped round to a small count
    // For example, before = 0xFFFFFFEB and after = 0x1D give an unsigned difference of 50, even
    // though after < before.
    EXPECT_GE(static_cast<DWORD>(after - before), 50u);  // unsigned difference still right
}

TEST(ClockTest, SystemTimeAgreesWithTheCrtClock) {
    __time64_t before = _time64(nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    __time64_t after = 0;
    _time64(&after);
    // Divides by 10^7 to get seconds since 1601, then takes off the 11644473600 seconds up to 1970
    // to get a value on the _time64 scale. Taking before and after the call brackets it even when
    // a second passes between calls.
    const LONGLONG seconds = static_cast<LONGLONG>(Ticks(now) / 10000000) - 11644473600LL;
    EXPECT_LE(before, seconds);
    EXPECT_LE(seconds, after);

    LARGE_INTEGER frequency, first, second;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_LE(first.QuadPart, second.QuadPart);
}

TEST(ClockTest, CrtTimeConversions) {
    struct Case {
        __time64_t time;
        int year, month, day, hour, weekday;
    };
    // Cases are the epoch, 2000-02-29 13:00, and 3000-12-31 23:59:59, the last second accepted.
    // tm_year counts from 1900, and tm_mon counts from 0.
    const Case cases[] = {
        {0, 70, 0, 1, 0, 4},
        {951782400 + 3600 * 13, 100, 1, 29, 13, 2},
        {32535215999, 1100, 11, 31, 23, 3},
    };
    for (const Case& c : cases) {
        struct tm result = {};
        ASSERT_EQ(_gmtime64_s(&result, &c.time), 0);
        EXPECT_EQ(result.tm_year, c.year);
        EXPECT_EQ(result.tm_mon, c.month);
        EXPECT_EQ(result.tm_mday, c.day);
        EXPECT_EQ(result.tm_hour, c.hour);
        EXPECT_EQ(result.tm_wday, c.weekday);
    }
    // Times one second outside each end of the accepted range must fail, and _gmtime64_s must
    // leave tm_year at -1.
    for (__time64_t outOfRange : {__time64_t(-1), __time64_t(32535216000)}) {
        struct tm result = {};
        EXPECT_EQ(_gmtime64_s(&result, &outOfRange), EINVAL);
        EXPECT_EQ(result.tm_year, -1);
        EXPECT_EQ(_localtime64_s(&result, &outOfRange), EINVAL);
    }
    __time64_t zero = 0;
    EXPECT_EQ(_gmtime64_s(nullptr, &zero), EINVAL);
    struct tm result;
    EXPECT_EQ(_localtime64_s(&result, nullptr), EINVAL);
}

// Runs a check with the process in a fixed time zone, then restores it.
class ClockZoneTest : public testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        hadZone_ = zone != nullptr;
        if (hadZone_) savedZone_ = zone;
        // In the POSIX form the sign is the opposite of the UTC offset, so "CST-8" means UTC+8.
        // tzset makes the CRT read the new value.
        setenv("TZ", "CST-8", 1);  // China Standard Time, no daylight saving
        tzset();
    }
    // Restores the saved TZ exactly, or removes it if it was unset, so that later tests see the
    // zone they started with.
    void TearDown() override {
        if (hadZone_) {
            setenv("TZ", savedZone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string savedZone_;
};

TEST_F(ClockZoneTest, LocalTimesFollowTheTimeZone) {
    const ULONGLONG hour = 3600ull * 10000000;
    FILETIME utc = FromTicks(116444736000000000ull);
    FILETIME local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(Ticks(local), Ticks(utc) + 8 * hour);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc));

    // One hour after 1601 in local time would be seven hours before 1601 in UTC, so the conversion
    // back must fail.
    FILETIME early = FromTicks(hour);  // local time before 1601 cannot be shown
    EXPECT_FALSE(LocalFileTimeToFileTime(&early, &back));

    __time64_t zero = 0;
    struct tm result;
    ASSERT_EQ(_localtime64_s(&result, &zero), 0);
    EXPECT_EQ(result.tm_hour, 8);
    EXPECT_EQ(result.tm_year, 70);

    SYSTEMTIME localNow, utcNow;
    GetSystemTime(&utcNow);
    GetLocalTime(&localNow);
    // Eight hours apart, give or take the moment between the two calls.
    int difference = (localNow.wHour - utcNow.wHour + 24) % 24;
    EXPECT_TRUE(difference == 8 || (difference == 9 && localNow.wMinute == 0));
}

}  // namespace
