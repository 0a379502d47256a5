/*
 * Tests the text helpers against a simulated Windows system whose code pages and locale each test
 * sets. The tests cover number-to-text conversion, FormatString's MSVC-style specifiers, ASCII
 * case changes, digit checks and local seconds counted from 1601. They also cover how the code
 * page is chosen: the application rule follows a global flag, the Korvix rule follows the system
 * locale, and an explicit code page overrides both. TearDown restores the system and the flag, so
 * test order does not matter.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "text_convert.h"

namespace {

// Every test leaves the simulated system and the flag as it found them.
class TextConvertTest : public ::testing::Test {
protected:
    void TearDown() override {
        win32::ResetSimulatedSystem();
        SetApplicationCodePageFlag(true);
    }
    // The same value is set as both simulated code pages, and the locale also serves as the
    // language id.
    static void UseSystem(UINT ansiCodePage, LCID locale) {
        win32::SetSimulatedCodePages(ansiCodePage, ansiCodePage);
        win32::SetSimulatedLocale(locale, static_cast<LANGID>(locale));
    }
};

const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";  // 中文 in code page 936
const std::string kLatin1E = "\xE9";                 // é in code page 1252

// INT_MIN and INT64_MAX must print in full. FloatToCString rounds to two decimals: 3.14159 gives
// 3.14, 2.5 gives 2.50 and -1.006 gives -1.01.
TEST_F(TextConvertTest, NumbersBecomeTexts) {
    EXPECT_EQ(IntToCString(-42), L"-42");
    EXPECT_EQ(IntToCString(INT_MIN), L"-2147483648");
    EXPECT_EQ(FloatToCString(3.14159f), L"3.14");
    EXPECT_EQ(FloatToCString(2.5f), L"2.50");
    EXPECT_EQ(FloatToCString(-1.006f), L"-1.01");
    EXPECT_EQ(IntToWString(INT_MIN), L"-2147483648");
    EXPECT_EQ(IntToWString(0), L"0");
    EXPECT_EQ(Int64ToString(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(Int64ToString(-5000000000LL), "-5000000000");
}

// %S takes a wide string and %I64d a 64-bit integer, so 1 shifted by 40 prints as 1099511627776.
// %2$s puts the second argument first, and a null format or %n gives an empty string.
TEST_F(TextConvertTest, FormatStringUsesTheMsvcMeanings) {
    EXPECT_EQ(FormatString(nullptr), "");
    EXPECT_EQ(FormatString("%s=%d", "n", 7), "n=7");
    EXPECT_EQ(FormatString("%S/%I64d", L"wide", static_cast<long long>(1) << 40),
              "wide/1099511627776");
    EXPECT_EQ(FormatString("%2$s %1$s", "world", "hello"), "hello world");
    EXPECT_EQ(FormatString("%n", nullptr), "");  // refused, never writes
}

TEST_F(TextConvertTest, CaseChanges) {
    EXPECT_EQ(WideToUpper(L"Mixed case 9_z"), L"MIXED CASE 9_Z");
    EXPECT_EQ(NarrowToLower("ABC Def \xC4"), "abc def \xC4");  // bytes above ASCII stay
}

// Only a non-empty run of ASCII 0 to 9 counts; signs, spaces, a decimal point, letters and
// full-width digits do not.
TEST_F(TextConvertTest, IsAllDigits) {
    struct Case {
        const wchar_t* text;
        bool digits;
    } cases[] = {
        {L"", false},    {L"0123456789", true},    {L"7", true},   {L"+1", false},
        {L"-1", false},  {L" 1", false},           {L"1 ", false}, {L"12a", false},
        {L"1.5", false}, {L"\xFF11\xFF12", false},  // full-width digits
    };
    for (const Case& c : cases) EXPECT_EQ(IsAllDigits(c.text), c.digits) << c.text;
}

TEST_F(TextConvertTest, LocalTimeSecondsCountFrom1601) {
    // Seconds between 1601-01-01 and 1970-01-01; local time is within a day
    // of UTC.
    const int64_t kEpochDelta = 11644473600LL;
    // _time64 counts seconds from 1970 in UTC, and adding the delta gives the same instant counted
    // from 1601.
    int64_t utc = static_cast<int64_t>(_time64(nullptr)) + kEpochDelta;
    int64_t local = GetLocalTimeSeconds();
    EXPECT_GT(local, utc - 86400);
    EXPECT_LT(local, utc + 86400);
}

TEST_F(TextConvertTest, ApplicationRuleFollowsTheFlag) {
    // With a Western system code page the flag decides between it and 936.
    struct Case {
        bool flag;
        UINT ansiCodePage;
        const wchar_t* wide;
        std::string narrow;
    } cases[] = {
        {true, 1252, L"\u00e9", kLatin1E},
        {false, 1252, L"\u4e2d\u6587", kGbkChinese},
        {true, 936, L"\u4e2d\u6587", kGbkChinese},
        {false, 936, L"\u4e2d\u6587", kGbkChinese},
    };
    // With the flag on and system code page 1252, é round-trips as one byte. With the flag off,
    // 936 is used even on a 1252 system. A 936 system gives 936 either way.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flag " << c.flag << " acp " << c.ansiCodePage);
        UseSystem(c.ansiCodePage, 1033);
        SetApplicationCodePageFlag(c.flag);
        EXPECT_EQ(ApplicationCodePageFlag(), c.flag);
        EXPECT_EQ(WideToGbk(c.wide), c.narrow);
        EXPECT_EQ(GbkToWide(c.narrow), c.wide);
    }
    // Flag on with 1252: Chinese has no encoding there and is not read as GBK.
    UseSystem(1252, 2052);
    SetApplicationCodePageFlag(true);
    EXPECT_NE(WideToGbk(L"\u4e2d"), kGbkChinese.substr(0, 2));
    EXPECT_NE(GbkToWide(kGbkChinese), L"\u4e2d\u6587");
    EXPECT_EQ(WideToGbk(L""), "");
}

TEST_F(TextConvertTest, KorvixRuleFollowsTheSystemLocaleNotTheFlag) {
    struct Case {
        LCID locale;
        UINT ansiCodePage;
        bool flag;
        const wchar_t* wide;
        std::string narrow;
    } cases[] = {
        {2052, 1252, false, L"\u00e9", kLatin1E},          // PRC locale: the system code page
        {1033, 1252, true, L"\u4e2d\u6587", kGbkChinese},  // else 936, whatever the flag
        {2052, 936, true, L"\u4e2d\u6587", kGbkChinese},
    };
    // In the first case the locale wins with the flag off and a 1252 system, where the application
    // rule would have used 936.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "locale " << c.locale << " acp " << c.ansiCodePage);
        UseSystem(c.ansiCodePage, c.locale);
        SetApplicationCodePageFlag(c.flag);
        EXPECT_EQ(Korvix::WideToNarrow(c.wide), c.narrow);
        EXPECT_EQ(Korvix::NarrowToWide(c.narrow), c.wide);
        std::string narrow;
        std::wstring wide;
        // The Try forms must succeed and produce the same texts as the plain forms.
        EXPECT_TRUE(Korvix::TryWideToNarrow(c.wide, narrow));
        EXPECT_TRUE(Korvix::TryNarrowToWide(c.narrow.c_str(), wide));
        EXPECT_EQ(narrow, c.narrow);
        EXPECT_EQ(wide, c.wide);
    }
}

TEST_F(TextConvertTest, KorvixConversionsTakeAnExplicitCodePage) {
    UseSystem(1252, 1033);
    EXPECT_EQ(Korvix::NarrowToWide("\xE4\xB8\xAD", CP_UTF8), L"\u4e2d");
    EXPECT_EQ(Korvix::WideToNarrow(L"\u4e2d", CP_UTF8), "\xE4\xB8\xAD");
    std::wstring wide = L"kept";
    // An explicit code page overrides both the locale and the flag, and a successful Try replaces
    // the earlier content of the output.
    EXPECT_TRUE(Korvix::TryNarrowToWide(kLatin1E.c_str(), wide, 1252));
    EXPECT_EQ(wide, L"\u00e9");
}

TEST_F(TextConvertTest, FailedKorvixConversionsLeaveTheOutputAlone) {
    std::string narrow = "kept";
    std::wstring wide = L"kept";
    // A null input or an unknown code page makes the Try forms return false without touching their
    // outputs; the plain forms return an empty text.
    EXPECT_FALSE(Korvix::TryWideToNarrow(nullptr, narrow));
    EXPECT_FALSE(Korvix::TryNarrowToWide(nullptr, wide));
    EXPECT_FALSE(Korvix::TryWideToNarrow(L"abc", narrow, 12345));  // no such code page
    EXPECT_FALSE(Korvix::TryNarrowToWide("abc", wide, 12345));
    EXPECT_EQ(narrow, "kept");
    EXPECT_EQ(wide, L"kept");
    EXPECT_EQ(Korvix::WideToNarrow(L"abc", 12345), "");
    EXPECT_EQ(Korvix::NarrowToWide("abc", 12345), L"");
}

TEST_F(TextConvertTest, SystemCodePageAndUtf8Conversions) {
    UseSystem(1252, 2052);
    SetApplicationCodePageFlag(false);
    // With the flag off the application rule would pick 936 here, yet byte E9 still decodes as é
    // under 1252.
    EXPECT_EQ(AnsiToWide(kLatin1E), L"\u00e9");  // CP_ACP, never the flag
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(Utf8ToCString("\xE4\xB8\xAD\xE6\x96\x87"), L"\u4e2d\u6587");
    EXPECT_EQ(Utf8ToCString("a\xFF"), L"a\uFFFD");  // invalid bytes are replaced
}

}  // namespace
