/*
 * Checks the C runtime string routines the platform provides: case-insensitive comparison and case
 * conversion, the bounded _s copy and append functions, parsing text into numbers, and the _s
 * number-to-text conversions. Each test calls the routines directly and compares the return value
 * and the buffer written with fixed expectations, so the tests do not depend on each other.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <windows.h>

namespace {

// Reduces a comparison result to -1, 0 or 1, because the routines promise only a sign and not a
// magnitude; for example, Sign(-7) is 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(CrtTest, CaseInsensitiveComparisons) {
    struct Case {
        int got;
        int want;  // sign
    };
    const Case cases[] = {
        {_wcsicmp(L"Hello", L"hELLO"), 0},
        {_wcsicmp(L"abc", L"ABD"), -1},
        {_wcsicmp(L"abc", L"AB"), 1},
        // Letters fold to lower case, so '_' sorts before them.
        {_stricmp("_a", "Aa"), -1},
        {_wcsicmp(L"_a", L"Aa"), -1},
        // Only ASCII letters fold (the C locale).
        {_wcsicmp(L"\u00c4", L"\u00e4"), -1},
        {_strnicmp("abcX", "ABCy", 3), 0},
        {_strnicmp("abcX", "ABCy", 4), -1},
        {_wcsnicmp(L"Path\\A", L"PATH\\b", 5), 0},
        {_wcsnicmp(L"ab", L"AB", 10), 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(Sign(cases[i].got), cases[i].want) << "case " << i;
    }

    wchar_t wide[] = L"MiXed\u00e4";
    EXPECT_EQ(_wcsupr(wide), wide);
    EXPECT_STREQ(wide, L"MIXED\u00e4");
    EXPECT_STREQ(_wcslwr(wide), L"mixed\u00e4");
    char narrow[] = "MiXed-1";
    EXPECT_STREQ(_strupr(narrow), "MIXED-1");
    EXPECT_STREQ(_strlwr(narrow), "mixed-1");
}

TEST(CrtTest, BoundedCopies) {
    wchar_t dest[6];
    auto fill = [&dest] { wcscpy(dest, L"old"); };

    fill();
    EXPECT_EQ(wcscpy_s(dest, L"12345"), 0);
    EXPECT_STREQ(dest, L"12345");
    fill();
    EXPECT_EQ(wcscpy_s(dest, L"123456"), ERANGE);
    EXPECT_STREQ(dest, L"");
    fill();
    EXPECT_EQ(wcscpy_s(dest, nullptr), EINVAL);
    EXPECT_STREQ(dest, L"");
    EXPECT_EQ(wcscpy_s(nullptr, 6, L"x"), EINVAL);

    fill();
    EXPECT_EQ(wcsncpy_s(dest, L"abcdef", 2), 0);
    EXPECT_STREQ(dest, L"ab");
    fill();
    EXPECT_EQ(wcsncpy_s(dest, L"abcdefgh", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(dest, L"abcde");
    fill();
    // A count of 6 leaves no room for the terminator in a six-slot buffer. Unlike _TRUNCATE, this
    // fails with ERANGE and empties dest.
    EXPECT_EQ(wcsncpy_s(dest, L"abcdefgh", 6), ERANGE);
    EXPECT_STREQ(dest, L"");

    fill();
    EXPECT_EQ(wcscat_s(dest, L"12"), 0);
    EXPECT_STREQ(dest, L"old12");
    EXPECT_EQ(wcscat_s(dest, L"3"), ERANGE);
    EXPECT_STREQ(dest, L"");
    // With no terminator within its three slots, the end of the destination cannot be found: the
    // call gives EINVAL and sets the first slot to the terminator.
    wchar_t unterminated[3] = {L'a', L'b', L'c'};
    EXPECT_EQ(wcscat_s(unterminated, L"x"), EINVAL);
    EXPECT_EQ(unterminated[0], L'\0');

    char narrow[4];
    EXPECT_EQ(strcpy_s(narrow, "abc"), 0);
    EXPECT_EQ(strcat_s(narrow, "d"), ERANGE);
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(strncpy_s(narrow, "xyz!", _TRUNCATE), STRUNCATE);
    EXPECT_STREQ(narrow, "xyz");
    EXPECT_EQ(strncpy_s(narrow, sizeof(narrow), "xyz!", 1), 0);
    EXPECT_STREQ(narrow, "x");

    static_assert(_countof(dest) == 6);
    static_assert(_countof(narrow) == 4);
}

TEST(CrtTest, TextToNumbers) {
    EXPECT_EQ(_wtoi(L"  -42abc"), -42);
    errno = 0;
    EXPECT_EQ(_wtoi(L"99999999999"), INT_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(_wtol(L"-99999999999"), INT32_MIN);
    EXPECT_EQ(_wtoi64(L"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(_atoi64("-9000000000"), INT64_C(-9000000000));
    EXPECT_DOUBLE_EQ(_wtof(L" 2.5e1x"), 25.0);
    EXPECT_EQ(_wtoi(L"abc"), 0);
}

TEST(CrtTest, NumbersToText) {
    // Fills all 16 slots with '#' and cuts the copy at the first terminator within them, so a
    // failed call that empties the buffer yields an empty string rather than leftover text.
    auto run = [](auto convert) {
        wchar_t buffer[16];
        std::wmemset(buffer, L'#', 16);
        errno_t result = convert(buffer);
        return std::pair<errno_t, std::wstring>(result, std::wstring(buffer, wcsnlen(buffer, 16)));
    };
    const std::pair<errno_t, std::wstring> cases[] = {
        run([](wchar_t* b) { return _itow_s(-255, b, 16, 10); }),
        run([](wchar_t* b) { return _itow_s(-255, b, 16, 16); }),
        run([](wchar_t* b) { return _ltow_s(255, b, 16, 2); }),
        run([](wchar_t* b) { return _i64tow_s(INT64_MIN, b, 16, 10); }),
        run([](wchar_t* b) { return _i64tow_s(-1, b, 16, 36); }),
        run([](wchar_t* b) { return _ui64tow_s(UINT64_MAX, b, 16, 16); }),
        run([](wchar_t* b) { return _itow_s(12345, b, 5, 10); }),
        run([](wchar_t* b) { return _itow_s(1, b, 16, 1); }),
    };
    // Listed in the order of cases. -255 in base 16 is its 32-bit two's complement, ffffff01.
    // INT64_MIN needs 21 slots with its sign and terminator, and UINT64_MAX in hex needs 17; both
    // are more than 16. 12345 needs 6 slots but only 5 are given. Base 1 is rejected with EINVAL.
    const std::pair<errno_t, const wchar_t*> expected[] = {
        {0, L"-255"},          {0, L"ffffff01"}, {0, L"11111111"}, {ERANGE, L""},
        {0, L"3w5e11264sgsf"}, {ERANGE, L""},    {ERANGE, L""},    {EINVAL, L""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].first, expected[i].first) << "case " << i;
        EXPECT_EQ(cases[i].second, expected[i].second) << "case " << i;
    }

    wchar_t wide[24];
    EXPECT_EQ(_i64tow_s(INT64_MIN, wide, 10), 0);
    EXPECT_STREQ(wide, L"-9223372036854775808");
    char narrow[4];
    EXPECT_EQ(_itoa_s(-12, narrow, 10), 0);
    EXPECT_STREQ(narrow, "-12");
    // -123 needs five bytes with its sign and terminator, one more than narrow holds, so the call
    // fails and empties the buffer.
    EXPECT_EQ(_itoa_s(-123, narrow, 10), ERANGE);
    EXPECT_STREQ(narrow, "");
}

}  // namespace
