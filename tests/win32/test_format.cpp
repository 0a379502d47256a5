/*
 * These tests check the printf-style formatters against Windows behaviour, with simulated code
 * pages: FormatW and FormatA, the secure and counted C runtime forms, wsprintf and
 * StringCchPrintf. Most tests build an array of got/want pairs, where each got is produced when
 * the array is initialised. A loop then compares the pairs and tags any failure with its index or
 * name. The fixture sets code page 936 before every test and resets afterwards, so the byte-string
 * literals read as two-byte text. The truncation tests prefill buffers with '#' so that any byte
 * written past the result shows up.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

using win32::FormatA;
using win32::FormatW;

const std::string kGbkZhongwen = "\xd6\xd0\xce\xc4";  // "中文" in code page 936

class FormatTest : public ::testing::Test {
protected:
    // Both code pages are set to 936 so that the narrow literals convert as their comments state.
    void SetUp() override { win32::SetSimulatedCodePages(936, 936); }
    // Resetting here keeps the 1252/437 switch made inside NarrowConversions from reaching later
    // tests.
    void TearDown() override { win32::ResetSimulatedSystem(); }
};

struct WideCase {
    std::wstring got;
    std::wstring want;
};

TEST_F(FormatTest, WideConversions) {
    // The pointer is made from an integer and is only printed, never dereferenced.
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1234abcd));
    // %p prints every digit of the pointer, zero-padded and uppercase: 16 hex digits for 8-byte
    // pointers, 8 for 4-byte ones.
    const std::wstring pointerText = sizeof(void*) == 8 ? L"000000001234ABCD" : L"1234ABCD";
    // Worked sizes: %hd keeps the low 16 bits, so 70000 − 65536 = 4464, and %hhd keeps 8 bits, so
    // 300 − 256 = 44. A negative * width such as -4 left-justifies in 4 columns. %.*d with
    // precision 3 on 5 gives 005. A precision of 3 on a null %S cuts "(null)" to "(nu".
    const WideCase cases[] = {
        // Text and characters: %s and %c are wide, %S, %hs, %C and %hc narrow.
        {FormatW(L"%s|%S|%hs|%ls|%ws", L"w", "n", "n", L"w", L"w"), L"w|n|n|w|w"},
        {FormatW(L"%S", kGbkZhongwen.c_str()), L"中文"},
        {FormatW(L"%c%C%hc%lc", L'中', 'a', 'b', L'文'), L"中ab文"},
        {FormatW(L"[%.3hs]", kGbkZhongwen.c_str()), L"[中文]"},  // precision in characters
        {FormatW(L"%s|%.3S", static_cast<const wchar_t*>(nullptr),
                 static_cast<const char*>(nullptr)),
         L"(null)|(nu"},
        // Integer sizes: l is 32 bits, I64 and ll 64, I pointer-sized, h 16.
        {FormatW(L"%I64d %I64d", INT64_MAX, INT64_C(-9000000000)),
         L"9223372036854775807 -9000000000"},
        {FormatW(L"%I64u %I64x", UINT64_MAX, UINT64_C(0x123456789abcdef)),
         L"18446744073709551615 123456789abcdef"},
        {FormatW(L"%lld %llu", LLONG_MIN, ULLONG_MAX),
         L"-9223372036854775808 18446744073709551615"},
        {FormatW(L"%lu %lx %ld", static_cast<LONG>(-1), static_cast<LONG>(-1),
                 static_cast<LONG>(-2)),
         L"4294967295 ffffffff -2"},
        {FormatW(L"%I32d %I32u", -7, static_cast<DWORD>(0xFFFFFFFF)), L"-7 4294967295"},
        {FormatW(L"%Id %Iu", static_cast<INT_PTR>(-5), static_cast<SIZE_T>(SIZE_MAX)),
         L"-5 " + std::to_wstring(SIZE_MAX)},
        {FormatW(L"%hd %hu %hhd", 70000, 70000, 300), L"4464 4464 44"},
        {FormatW(L"%d %i %u %o %x %X", -1, 42, 42u, 8, 255, 255), L"-1 42 42 10 ff FF"},
        // Flags, width and precision, also from arguments.
        {FormatW(L"[%5s][%-5s][%.2s][%5.1s]", L"ab", L"ab", L"abc", L"xyz"),
         L"[   ab][ab   ][ab][    x]"},
        {FormatW(L"[%*d][%-*d][%*d][%.*f][%.*d]", 4, 7, 4, 7, -4, 7, 2, 3.14159, 3, 5),
         L"[   7][7   ][7   ][3.14][005]"},
        {FormatW(L"[%+d][% d][%#x][%#o][%05d][%-05d][%+.2e]", 5, 5, 255, 8, -42, 42, 12345.678),
         L"[+5][ 5][0xff][010][-0042][42   ][+1.23e+04]"},
        {FormatW(L"[%3c][%-3c]", L'x', L'y'), L"[  x][y  ]"},
        // Floating point.
        {FormatW(L"%f %e %E %g %G", 3.14159, 12345.678, 0.5, 0.0001, 1e-10),
         L"3.141590 1.234568e+04 5.000000E-01 0.0001 1E-10"},
        {FormatW(L"%a %.1a %A", 1.0, 1.5, 2.0),
         L"0x1.0000000000000p+0 0x1.8p+0 0X1.0000000000000P+1"},
        // Pointers, percent signs, positional arguments.
        {FormatW(L"%p", pointer), pointerText},
        {FormatW(L"100%% %s", L"done"), L"100% done"},
        {FormatW(L"%2$s %1$s %2$s", L"a", L"b"), L"b a b"},
        {FormatW(L"[%1$*2$d][%3$-*2$s]", 42, 5, L"x"), L"[   42][x    ]"},
        {FormatW(L"%2$I64d %1$.*3$f", 1.25, INT64_MAX, 1), L"9223372036854775807 1.3"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    }
}

TEST_F(FormatTest, NarrowConversions) {
    struct NarrowCase {
        std::string got;
        std::string want;
    };
    // For "[%.3S]" the precision counts output bytes: the first character takes two, and the
    // second would raise the total to four, so it is dropped whole.
    const NarrowCase cases[] = {
        // %s is narrow, %S, %ls and %ws wide (through the ANSI code page).
        {FormatA("%s|%S|%ls|%ws|%hs", "n", L"w", L"w", L"w", "n"), "n|w|w|w|n"},
        {FormatA("%S", L"中文"), kGbkZhongwen},
        {FormatA("[%.3S]", L"中文"), "[\xd6\xd0]"},  // never half a character
        {FormatA("%c%C%lc", 'a', L'中', L'文'), "a\xd6\xd0\xce\xc4"},
        {FormatA("%s", static_cast<const char*>(nullptr)), "(null)"},
        {FormatA("%I64d %lld %lu", INT64_MIN, LLONG_MAX, static_cast<LONG>(-1)),
         "-9223372036854775808 9223372036854775807 4294967295"},
        {FormatA("%3$s%1$s%2$s", "b", "c", "a"), "abc"},
        {FormatA("[%-6.2f]", 2.345), "[2.35  ]"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    }

    // The code pages are switched partway through the test; TearDown restores them.
    win32::SetSimulatedCodePages(1252, 437);
    // The last character has no mapping in code page 1252 and becomes '?', while the other four
    // become one byte each.
    EXPECT_EQ(FormatA("%S", L"café中"), "caf\xe9?");
    EXPECT_EQ(FormatW(L"%S", "caf\xe9"), L"café");
}

TEST_F(FormatTest, RefusedFormatsWriteNothing) {
    // This sentinel proves that a refused %n never stores a count.
    int written = 12345;
    EXPECT_EQ(FormatW(L"abc%n", &written), L"");
    EXPECT_EQ(written, 12345);
    EXPECT_EQ(_scprintf("%n", &written), -1);
    EXPECT_EQ(written, 12345);
    // Positional and sequential arguments do not mix; positions leave no gaps.
    EXPECT_EQ(_scwprintf(L"%1$s %s", L"a", L"b"), -1);
    EXPECT_EQ(_scwprintf(L"%s %1$s", L"a", L"b"), -1);
    // A positional value with a sequential * width counts as mixing the two styles.
    EXPECT_EQ(_scwprintf(L"%1$*d", 5, 1), -1);
    // Using %2$ without %1$ leaves a gap in the positions.
    EXPECT_EQ(_scwprintf(L"%2$d", 1, 2), -1);
    EXPECT_EQ(_scwprintf(L"%k", 1), -1);
    EXPECT_EQ(_scwprintf(L"trailing %", 1), -1);

    // The buffer starts as "keep", so the check on buffer[0] shows that a failed swprintf_s
    // empties it rather than leaving the old text.
    wchar_t buffer[8] = L"keep";
    EXPECT_EQ(swprintf_s(buffer, L"%n", &written), -1);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(StringCchPrintfW(buffer, 8, L"%1$s %s", L"a", L"b"), STRSAFE_E_INVALID_PARAMETER);
}

TEST_F(FormatTest, RoundsExactHalvesAwayFromZero) {
    struct Case {
        const char* format;
        double value;
        const char* want;
    };
    // Ties round away from zero, not to even: 2.5 with %.0f gives 3, not 2. 0.125 is exact in
    // binary, so it is a true tie and becomes 0.13. 1.005 is stored slightly low and stays 1.00.
    const Case cases[] = {
        {"%.0f", 0.5, "1"},
        {"%.0f", -0.5, "-1"},
        {"%.0f", 1.5, "2"},
        {"%.0f", 2.5, "3"},
        {"%.2f", 0.125, "0.13"},
        {"%.2f", -0.125, "-0.13"},
        {"%.2f", 1.005, "1.00"},  // just below a half in binary: no tie
        {"%.0f", 0.49999999999999994, "0"},
        {"%6.1f", 0.25, "   0.3"},
        {"%.1e", 2.25, "2.3e+00"},
        {"%.0e", -2.5, "-3e+00"},
        {"%.2g", 0.125, "0.13"},
        {"%g", 2.5, "2.5"},
        {"%.0f", 3.0, "3"},
    };
    for (const Case& c : cases) {
        // This loop has no index, so the trace labels each failure with its format and value.
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatA(c.format, c.value), c.want);
        wchar_t wideFormat[16];
        // The <= copies the terminator too; the formats are ASCII and short, so widening each char
        // fits in 16 slots.
        for (size_t i = 0; i <= std::strlen(c.format); ++i) wideFormat[i] = c.format[i];
        wchar_t wide[32];
        // ASSERT ends the test on failure, so Narrow never reads a buffer that was not written.
        ASSERT_GT(swprintf_s(wide, wideFormat, c.value), 0);
        EXPECT_EQ(win32::Narrow(wide), c.want);
    }
}

TEST_F(FormatTest, TextPrecisionPaddingAndWidthsAsWindows) {
    const std::string gbkFour = "\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4";  // "中文测试"
    wchar_t wide[64];
    char narrow[64];
    // Three different wide formatters must agree that precision on narrow text counts characters,
    // not bytes.
    const WideCase wideCases[] = {
        // Narrow text into wide output: the precision counts characters.
        {FormatW(L"[%.3S]", gbkFour.c_str()), L"[中文测]"},
        {(swprintf_s(wide, L"[%.3S]", gbkFour.c_str()), std::wstring(wide)), L"[中文测]"},
        {(wsprintfW(wide, L"[%.3S]", gbkFour.c_str()), std::wstring(wide)), L"[中文测]"},
        {FormatW(L"[%.1hs]", "a\xd6\xd0"), L"[a]"},
        // The '0' flag pads text and characters with zeros.
        {FormatW(L"[%04c][%04s][%-04s]", L'x', L"ab", L"ab"), L"[000x][00ab][ab  ]"},
        // Half a two-byte character prints as NUL.
        {FormatW(L"[%C]", 0x81), std::wstring(L"[\0]", 3)},
        {FormatW(L"[%C]", 'a'), L"[a]"},
    };
    for (size_t i = 0; i < sizeof(wideCases) / sizeof(wideCases[0]); ++i) {
        EXPECT_EQ(wideCases[i].got, wideCases[i].want) << "wide case " << i;
    }

    struct NarrowCase {
        std::string got;
        std::string want;
    };
    // A digit after * extends the width taken from the argument. 1 followed by 2 gives width 12,
    // so " 5" gets 10 more spaces. -2 followed by 1 left-justifies with width 21, so "7" is
    // followed by 20 spaces.
    const NarrowCase narrowCases[] = {
        {FormatA("[%04c][%04s]", 'x', "ab"), "[000x][00ab]"},
        // Digits after a '*' go on with the width from the argument.
        {FormatA("[% *2d]", 1, 5), "[" + std::string(11, ' ') + "5]"},
        {FormatA("[%*1d]", -2, 7), "[7" + std::string(20, ' ') + "]"},
        // wsprintfA counts the precision of wide text in wide characters and
        // writes each whole; the C runtime counts bytes.
        {(wsprintfA(narrow, "[%.1S]", L"中文"), std::string(narrow)), "[\xd6\xd0]"},
        {(sprintf_s(narrow, "[%.1S]", L"中文"), std::string(narrow)), "[]"},
    };
    for (size_t i = 0; i < sizeof(narrowCases) / sizeof(narrowCases[0]); ++i) {
        EXPECT_EQ(narrowCases[i].got, narrowCases[i].want) << "narrow case " << i;
    }
}

// Each case fills an 8-character buffer with '#' first, so what a function
// writes past the result, or leaves unterminated, shows.
struct Truncation {
    const char* name;
    // Holds the int return value, or the HRESULT cast to int for the StringCch cases.
    int result;
    std::wstring contents;  // the whole buffer afterwards
};

// All 8 slots are copied, including any NULs and untouched '#' after the terminator, so the
// comparison sees the whole buffer.
template <typename Call>
Truncation RunWide(const char* name, Call call) {
    wchar_t buffer[8];
    for (wchar_t& c : buffer) c = L'#';
    int result = call(buffer);
    return {name, result, std::wstring(buffer, 8)};
}

TEST_F(FormatTest, WideTruncation) {
    using std::wstring;
    // z is a one-character NUL string; appending it is how the expected contents hold embedded
    // terminators.
    const wstring z(1, L'\0');
    const Truncation cases[] = {
        RunWide("swprintf_s fits", [](wchar_t* b) { return swprintf_s(b, 6, L"%d", 12345); }),
        RunWide("swprintf_s too long", [](wchar_t* b) { return swprintf_s(b, 6, L"%d", 123456); }),
        RunWide("swprintf_s null format",
                [](wchar_t* b) { return swprintf_s(b, 6, static_cast<const wchar_t*>(nullptr)); }),
        RunWide("_snwprintf_s truncate cuts",
                [](wchar_t* b) { return _snwprintf_s(b, 6, _TRUNCATE, L"%s", L"1234567"); }),
        RunWide("_snwprintf_s truncate fits",
                [](wchar_t* b) { return _snwprintf_s(b, 6, _TRUNCATE, L"%s", L"123"); }),
        RunWide("_snwprintf_s count cuts",
                [](wchar_t* b) { return _snwprintf_s(b, 6, 3, L"%s", L"12345"); }),
        RunWide("_snwprintf_s count beyond buffer",
                [](wchar_t* b) { return _snwprintf_s(b, 6, 6, L"%s", L"123456"); }),
        RunWide("_snwprintf_s count beyond buffer but short",
                [](wchar_t* b) { return _snwprintf_s(b, 6, 10, L"%s", L"12"); }),
        RunWide("_snwprintf shorter", [](wchar_t* b) { return _snwprintf(b, 5, L"%s", L"123"); }),
        RunWide("_snwprintf exact", [](wchar_t* b) { return _snwprintf(b, 5, L"%s", L"12345"); }),
        RunWide("_snwprintf longer", [](wchar_t* b) { return _snwprintf(b, 5, L"%s", L"123456"); }),
        RunWide(
            "StringCchPrintfW fits",
            [](wchar_t* b) { return static_cast<int>(StringCchPrintfW(b, 6, L"%s", L"12345")); }),
        RunWide(
            "StringCchPrintfW cuts",
            [](wchar_t* b) { return static_cast<int>(StringCchPrintfW(b, 6, L"%s", L"123456")); }),
        RunWide("StringCchPrintfW empty buffer",
                [](wchar_t* b) { return static_cast<int>(StringCchPrintfW(b, 0, L"%s", L"1")); }),
    };
    // Examples: _snwprintf "exact" writes 5 characters with no terminator and returns 5. A count
    // of 6 in a size-6 buffer needs a seventh slot, so the call fails and clears the buffer. A
    // count of 10 still succeeds when the output, "12", fits.
    const Truncation expected[] = {
        {"swprintf_s fits", 5, L"12345" + z + L"##"},
        {"swprintf_s too long", -1, z + L"#######"},
        {"swprintf_s null format", -1, z + L"#######"},
        {"_snwprintf_s truncate cuts", -1, L"12345" + z + L"##"},
        {"_snwprintf_s truncate fits", 3, L"123" + z + L"####"},
        {"_snwprintf_s count cuts", -1, L"123" + z + L"####"},
        {"_snwprintf_s count beyond buffer", -1, z + L"#######"},
        {"_snwprintf_s count beyond buffer but short", 2, L"12" + z + L"#####"},
        {"_snwprintf shorter", 3, L"123" + z + L"####"},
        {"_snwprintf exact", 5, L"12345###"},
        {"_snwprintf longer", -1, L"12345###"},
        {"StringCchPrintfW fits", S_OK, L"12345" + z + L"##"},
        {"StringCchPrintfW cuts", STRSAFE_E_INSUFFICIENT_BUFFER, L"12345" + z + L"##"},
        {"StringCchPrintfW empty buffer", STRSAFE_E_INVALID_PARAMETER, L"########"},
    };
    // Both arrays hold Truncation, so equal sizes mean equal entry counts and the index loop stays
    // in bounds.
    static_assert(sizeof(cases) == sizeof(expected));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].result, expected[i].result);
        EXPECT_EQ(cases[i].contents, expected[i].contents);
    }

    EXPECT_EQ(swprintf_s(nullptr, 6, L"x"), -1);
    // The count is 3 + 1 + 5 = 9 characters; the terminator is not counted.
    EXPECT_EQ(_scwprintf(L"%s=%d", L"key", 12345), 9);
    // A null buffer with count 0 returns the length the output would need.
    EXPECT_EQ(_snwprintf(nullptr, 0, L"%d", 12345), 5);

    // wsprintfW stops at its 1024-character buffer, terminator included.
    std::wstring big(2000, L'x');
    // out is longer than 1024, so out[1024] staying '#' proves nothing is written past the limit.
    std::wstring out(1100, L'#');
    EXPECT_EQ(wsprintfW(out.data(), L"%s", big.c_str()), 1023);
    EXPECT_EQ(out[1022], L'x');
    EXPECT_EQ(out[1023], L'\0');
    EXPECT_EQ(out[1024], L'#');
}

TEST_F(FormatTest, NarrowTruncation) {
    char buffer[8];
    // Every call is preceded by reset so its contents reflect only that call.
    auto reset = [&buffer] { std::memset(buffer, '#', sizeof(buffer)); };
    auto contents = [&buffer] { return std::string(buffer, sizeof(buffer)); };
    const std::string z(1, '\0');

    reset();
    EXPECT_EQ(sprintf_s(buffer, 6, "%s", "123456"), -1);
    EXPECT_EQ(contents(), z + "#######");
    reset();
    // The two-argument form takes the size 8 from the array type.
    EXPECT_EQ(sprintf_s(buffer, "%s-%d", "ab", 7), 4);  // size from the array
    EXPECT_EQ(contents(), "ab-7" + z + "###");
    reset();
    EXPECT_EQ(_snprintf_s(buffer, 6, _TRUNCATE, "%s", "1234567"), -1);
    EXPECT_EQ(contents(), "12345" + z + "##");
    reset();
    EXPECT_EQ(_snprintf_s(buffer, _TRUNCATE, "%d", 12), 2);
    EXPECT_EQ(contents(), "12" + z + "#####");
    reset();
    EXPECT_EQ(_snprintf(buffer, 5, "%s", "12345"), 5);
    EXPECT_EQ(contents(), "12345###");
    reset();
    EXPECT_EQ(_snprintf(buffer, 5, "%s", "123456"), -1);
    EXPECT_EQ(contents(), "12345###");
    reset();
    // A size of 4 leaves room for 3 characters plus the terminator, and the call reports the cut.
    EXPECT_EQ(StringCchPrintfA(buffer, 4, "%s", "12345"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(contents(), "123" + z + "####");
    // Under code page 936 the two wide characters convert to 4 bytes.
    EXPECT_EQ(_scprintf("%S", L"中文"), 4);

    std::string big(2000, 'x');
    std::string out(1100, '#');
    // The narrow wsprintfA has the same 1024-character limit.
    EXPECT_EQ(wsprintfA(out.data(), "%s", big.c_str()), 1023);
    EXPECT_EQ(out[1023], '\0');
}

// The va_list forms read the caller's list without consuming it.
int CallVscwprintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    // args is passed on again after this call, so both counts match only if the list was read
    // without being used up.
    int first = _vscwprintf(format, args);
    wchar_t buffer[32];
    int second = vswprintf_s(buffer, 32, format, args);
    va_end(args);
    // -100 cannot be confused with the -1 error return, so a mismatch shows as its own failure.
    return first == second ? first : -100;
}

TEST_F(FormatTest, VaListFormsAgree) {
    // 24 = 1 for "x" + 1 space + 13 digits of 2^40 (1099511627776) + 1 space + 8 for "0.500000".
    EXPECT_EQ(CallVscwprintf(L"%s %I64d %f", L"x", INT64_C(1) << 40, 0.5), 24);
}

}  // namespace
