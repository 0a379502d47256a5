/*
 * Checks MultiByteToWideChar, WideCharToMultiByte and the win32 text helpers against simulated
 * system code pages and locales. The TextTest fixture sets the ANSI and OEM code pages to 936 and
 * the locale to 2052 before each test, and resets the simulated system afterwards. Table-driven
 * tests run each case as a size query, then a conversion into a guarded buffer, then a call with a
 * buffer one unit short. Other tests cover negative lengths, UTF-8 rules, switching the code
 * pages, overrides from environment variables, concurrent first use of code pages and conversions
 * made while globals are constructed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

// "精品办公" and "中文" in code page 936.
const std::string kGbkJingpin = "\xbe\xab\xc6\xb7\xb0\xec\xb9\xab";
const std::string kGbkZhongwen = "\xd6\xd0\xce\xc4";

// The simulated code pages and locale are process-wide. TearDown resets them so that a test which
// switches code pages does not change the next test.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::SetSimulatedCodePages(936, 936);
        win32::SetSimulatedLocale(2052, 2052);
    }
    void TearDown() override { win32::ResetSimulatedSystem(); }
};

// When zeroTerminated is set, the count includes the terminator, so `expected` ends with L'\0'.
struct ToWideCase {
    const char* name;
    UINT codePage;
    DWORD flags;
    std::string bytes;
    bool zeroTerminated;  // pass -1 instead of the length
    std::wstring expected;
    DWORD error;  // 0 when the conversion succeeds
};

TEST_F(TextTest, MultiByteToWideCharCases) {
    // Without MB_ERR_INVALID_CHARS, bad input is replaced and the call succeeds. With it, the same
    // input fails with ERROR_NO_UNICODE_TRANSLATION. An explicit length of 0 fails with
    // ERROR_INVALID_PARAMETER. In "gbk lone lead before NUL", the explicit length carries the
    // conversion past the NUL.
    const ToWideCase cases[] = {
        {"gbk four characters", CP_ACP, 0, kGbkJingpin, false, L"精品办公", 0},
        {"gbk terminated", 936, 0, kGbkZhongwen, true, std::wstring(L"中文") + L'\0', 0},
        {"gbk euro sign", 936, 0, "\x80", false, L"\u20ac", 0},
        {"gbk pair with bad trail", 936, 0, "\x81\x20z", false, L"\u30fb z", 0},
        {"gbk lone lead strict", 936, MB_ERR_INVALID_CHARS, "a\x81", false, L"",
         ERROR_NO_UNICODE_TRANSLATION},
        {"gbk lone lead at the end", 936, 0, "a\x81", false, L"a?", 0},
        {"gbk lone lead before NUL", 936, 0, std::string("a\x81\0b", 4), false,
         std::wstring(L"a?\0b", 4), 0},
        {"gbk lone lead terminated", 936, 0, "\xd6\xd0\xce", true, std::wstring(L"中?\0", 3), 0},
        {"utf8 four-byte character", CP_UTF8, 0, "a\xf0\x9f\x98\x80", false, L"a\U0001F600", 0},
        {"utf8 invalid byte", CP_UTF8, 0,
         "a\xff"
         "b",
         false, L"a\ufffdb", 0},
        {"utf8 cut sequence is one replacement", CP_UTF8, 0, "\xe4\xb8x", false, L"\ufffdx", 0},
        {"utf8 overlong", CP_UTF8, 0, "\xc0\xaf", false, L"\ufffd\ufffd", 0},
        {"utf8 encoded surrogate", CP_UTF8, 0, "\xed\xa0\x80", false, L"\ufffd\ufffd\ufffd", 0},
        {"utf8 invalid strict", CP_UTF8, MB_ERR_INVALID_CHARS, "ok\xff", false, L"",
         ERROR_NO_UNICODE_TRANSLATION},
        {"utf8 terminated", CP_UTF8, MB_ERR_INVALID_CHARS, "\xe4\xb8\xad", true,
         std::wstring(L"中") + L'\0', 0},
        {"1252", 1252, 0, "\x80\xe9\x81", false, L"\u20ac\u00e9\u0081", 0},
        {"437", 437, 0, "\x82\xb0", false, L"\u00e9\u2591", 0},
        {"ascii high byte", 20127, 0, "a\xe9", false, L"a?", 0},
        {"ascii high byte strict", 20127, MB_ERR_INVALID_CHARS, "a\xe9", false, L"",
         ERROR_NO_UNICODE_TRANSLATION},
        {"unknown code page", 12345, 0, "abc", false, L"", ERROR_INVALID_PARAMETER},
        {"empty input", CP_UTF8, 0, "", false, L"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int count = c.zeroTerminated ? -1 : static_cast<int>(c.bytes.size());
        SetLastError(0);
        // A null buffer with size 0 asks only for the length.
        int needed = MultiByteToWideChar(c.codePage, c.flags, c.bytes.c_str(), count, nullptr, 0);
        if (c.error != 0) {
            EXPECT_EQ(needed, 0);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
        // The buffer is one wider than the result and filled with '#', so the check below catches
        // any write past the end.
        std::vector<wchar_t> buffer(needed + 1, L'#');
        EXPECT_EQ(
            MultiByteToWideChar(c.codePage, c.flags, c.bytes.c_str(), count, buffer.data(), needed),
            needed);
        EXPECT_EQ(std::wstring(buffer.data(), needed), c.expected);
        EXPECT_EQ(buffer[needed], L'#');  // nothing written past the result
        if (needed < 2) continue;         // a buffer of 0 would be a size query
        SetLastError(0);
        // A buffer one unit short gives 0 and ERROR_INSUFFICIENT_BUFFER, not a partial count.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.bytes.c_str(), count, buffer.data(),
                                      needed - 1),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
}

// A null defaultChar gives '?' for unmappable characters, as the cases show. usedDefault is the
// flag expected back.
struct ToNarrowCase {
    const char* name;
    UINT codePage;
    std::wstring wide;
    bool zeroTerminated;
    const char* defaultChar;
    std::string expected;
    BOOL usedDefault;
};

TEST_F(TextTest, WideCharToMultiByteCases) {
    // CP_ACP and CP_OEMCP both resolve to 936 here, because of the fixture.
    const ToNarrowCase cases[] = {
        {"gbk four characters", CP_ACP, L"精品办公", false, nullptr, kGbkJingpin, FALSE},
        {"gbk terminated", CP_OEMCP, L"中文", true, nullptr, kGbkZhongwen + '\0', FALSE},
        {"gbk unmappable", 936, L"a\U0001F600\u0e01", false, nullptr, "a??", TRUE},
        {"gbk own default", 936, L"\u0e01b", false, "*", "*b", TRUE},
        {"gbk two-byte default", 936, L"\u0e01", false, "\xd6\xd0", "\xd6\xd0", TRUE},
        {"1252", 1252, L"\u00e9\u20ac", false, nullptr, "\xe9\x80", FALSE},
        {"1252 unmappable", 1252, L"x中", false, nullptr, "x?", TRUE},
        {"437", 437, L"\u00e9\u2591", false, nullptr, "\x82\xb0", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int count = c.zeroTerminated ? -1 : static_cast<int>(c.wide.size());
        int needed = WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), count, nullptr, 0,
                                         c.defaultChar, nullptr);
        ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
        std::string buffer(needed, '#');
        // The flag starts at -1, so a call that never writes it fails the check.
        BOOL used = -1;
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), count, buffer.data(), needed,
                                      c.defaultChar, &used),
                  needed);
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(used, c.usedDefault);
        SetLastError(0);
        // Every case here yields at least two bytes, so needed - 1 is never 0, which would turn
        // the call into a size query.
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), count, buffer.data(),
                                      needed - 1, c.defaultChar, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
}

TEST_F(TextTest, WideCharToMultiByteWindowsEdges) {
    struct Case {
        const char* name;
        UINT codePage;
        DWORD flags;
        std::wstring wide;
        int count;  // negative: up to and with the NUL
        int bufferSize;
        int result;
        std::string buffer;  // the whole buffer afterwards ('#' untouched)
        BOOL usedDefault;
        DWORD error;  // checked when the call fails
    };
    // A double-byte character is never split at the end of the buffer. On failure, the whole
    // characters before the cut stay written, as in "a#". The used-default flag comes back FALSE
    // on failure, even after a default was written. Under code page 1251 best fit maps characters
    // to near equivalents. WC_NO_BEST_FIT_CHARS turns that off, so the default is used and the
    // flag becomes TRUE.
    const Case cases[] = {
        {"one-byte buffer takes no half character", 936, 0, L"中", 1, 1, 0, "#", FALSE,
         ERROR_INSUFFICIENT_BUFFER},
        {"whole characters before the cut", 936, 0, L"a中文", 3, 2, 0, "a#", FALSE,
         ERROR_INSUFFICIENT_BUFFER},
        {"default used, then no room", 936, 0, L"\u0e01\u0e01", 2, 1, 0, "?", FALSE,
         ERROR_INSUFFICIENT_BUFFER},
        {"length -2 means terminated", 936, 0, L"中", -2, 4, 3, std::string("\xd6\xd0\0#", 4),
         FALSE, 0},
        {"length INT_MIN means terminated", 936, 0, L"ab", INT_MIN, 4, 3, std::string("ab\0#", 4),
         FALSE, 0},
        {"unknown flag", 936, 0x1000, L"a", 1, 4, 0, "####", FALSE, ERROR_INVALID_FLAGS},
        {"strict flag outside UTF-8", 936, WC_ERR_INVALID_CHARS, L"a", 1, 4, 0, "####", FALSE,
         ERROR_INVALID_FLAGS},
        {"best fit 1251 a-umlaut", 1251, 0, L"\u00e4\u00c9", 2, 4, 2, "aE##", FALSE, 0},
        {"best fit 1251 full-width", 1251, WC_COMPOSITECHECK, L"\uff21\uff5e", 2, 4, 2, "A~##",
         FALSE, 0},
        {"best fit turned off", 1251, WC_NO_BEST_FIT_CHARS, L"\u00e4", 1, 4, 1, "?###", TRUE, 0},
        {"936 has no a-umlaut", 936, 0, L"\u00e4", 1, 4, 1, "?###", TRUE, 0},
        {"best fit 936 ideographs", 936, 0, L"\uf900\u3280", 2, 4, 4, "\xd8\x4d\xd2\xbb", FALSE, 0},
        {"best fit 936", 936, 0, L"\u00c0\u00b2\u00a5", 3, 6, 5,
         "\xa8\xa4"
         "2\xa3\xa4#",
         FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer(static_cast<size_t>(c.bufferSize), '#');
        // The flag starts TRUE, so an expected FALSE proves that the call wrote it.
        BOOL used = TRUE;
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.wide.c_str(), c.count, buffer.data(),
                                      c.bufferSize, nullptr, &used),
                  c.result);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_EQ(used, c.usedDefault);
        // The last error is compared only on failure, since success does not promise to set it.
        if (c.result == 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(TextTest, MultiByteToWideCharNegativeLengthMeansTerminated) {
    // Any negative count, even INT_MIN, means the input is null-terminated. The result of 3 counts
    // the two characters plus the NUL.
    for (int count : {-1, -2, -2002, INT_MIN}) {
        SCOPED_TRACE(count);
        wchar_t buffer[8];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(936, 0, "\xd6\xd0x", count, buffer, 8), 3);
        EXPECT_EQ(std::wstring(buffer), L"中x");
        EXPECT_EQ(GetLastError(), 0u);
    }
}

TEST_F(TextTest, WideCharToMultiByteUtf8) {
    const std::wstring wide = L"a\U0001F600\u4e2d";
    const std::string utf8 = "a\xf0\x9f\x98\x80\xe4\xb8\xad";
    char buffer[16];
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, buffer, sizeof(buffer), nullptr, nullptr),
        static_cast<int>(utf8.size() + 1));
    EXPECT_STREQ(buffer, utf8.c_str());

    // A lone surrogate has no UTF-8 form.
    const wchar_t surrogate[] = {static_cast<wchar_t>(0xD800), L'x'};
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, surrogate, 2, buffer, sizeof(buffer), nullptr, nullptr), 4);
    EXPECT_EQ(std::string(buffer, 4), "\xef\xbf\xbdx");

    // UTF-8 has no default character.
    BOOL used = FALSE;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"x", 1, buffer, sizeof(buffer), nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"x", 1, buffer, sizeof(buffer), "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"x", 0, buffer, sizeof(buffer), nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // UTF-8 takes no flag but the strict one, which refuses a lone surrogate.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"x", 1, buffer, sizeof(buffer),
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    SetLastError(0);
    // With WC_ERR_INVALID_CHARS, the lone surrogate makes the whole call fail, but valid input
    // still converts normally.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, surrogate, 2, buffer,
                                  sizeof(buffer), nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, L"ok", 2, buffer, sizeof(buffer),
                                  nullptr, nullptr),
              2);
}

TEST_F(TextTest, DefaultsAreSimplifiedChinese) {
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetOEMCP(), 936u);
    EXPECT_EQ(GetSystemDefaultLCID(), 2052u);
    // The language ID follows the 2052 LCID set by the fixture.
    EXPECT_EQ(GetSystemDefaultLangID(), MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    EXPECT_EQ(GetSystemDefaultUILanguage(), 2052);
    EXPECT_EQ(GetUserDefaultUILanguage(), 2052);
    EXPECT_EQ(win32::Widen(kGbkZhongwen), L"中文");
    EXPECT_EQ(win32::Narrow(L"精品办公"), kGbkJingpin);
}

TEST_F(TextTest, SwitchingTheAnsiCodePageAndBack) {
    // The win32 helpers follow the current ANSI code page by default. Characters missing from 1252
    // narrow to one '?' each.
    win32::SetSimulatedCodePages(1252, 437);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_EQ(win32::Widen("caf\xe9"), L"café");
    EXPECT_EQ(win32::Widen("\x82", CP_OEMCP), L"é");
    EXPECT_EQ(win32::Narrow(L"中文"), "??");

    // Switching back restores the GBK results with no other reset needed.
    win32::SetSimulatedCodePages(936, 936);
    EXPECT_EQ(win32::Widen(kGbkZhongwen), L"中文");
    EXPECT_EQ(win32::Narrow(L"中文"), kGbkZhongwen);
}

TEST_F(TextTest, EnvironmentOverridesTheSimulatedSystem) {
    setenv("WIN32_ACP", "1252", 1);
    setenv("WIN32_OEMCP", "850", 1);
    setenv("WIN32_LCID", "1033", 1);
    setenv("WIN32_UILANG", "1031", 1);
    // ResetSimulatedSystem reads these variables, and they override the built-in defaults. The
    // language ID follows the LCID given.
    win32::ResetSimulatedSystem();
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 850u);
    EXPECT_EQ(GetSystemDefaultLCID(), 1033u);
    EXPECT_EQ(GetSystemDefaultLangID(), 1033);
    EXPECT_EQ(GetUserDefaultUILanguage(), 1031);
    for (const char* name : {"WIN32_ACP", "WIN32_OEMCP", "WIN32_LCID", "WIN32_UILANG"}) {
        unsetenv(name);
    }
    // With the variables gone, a reset returns to 936 and 2052.
    win32::ResetSimulatedSystem();
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetSystemDefaultUILanguage(), 2052);
}

TEST_F(TextTest, ConcurrentConversionsAgree) {
    // Several threads meet a code page for the first time together.
    std::vector<std::thread> threads;
    // An int per thread, rather than vector<bool>, whose packed bits would make writes to
    // neighbouring elements race. Each thread writes only its own slot, and the slots are read
    // only after every join.
    std::vector<int> ok(8, 0);
    for (size_t t = 0; t < ok.size(); ++t) {
        threads.emplace_back([&ok, t] {
            bool good = true;
            for (int i = 0; i < 200; ++i) {
                good = good && win32::Widen(kGbkJingpin, 936) == L"精品办公" &&
                       win32::Narrow(L"中文", 950) == "\xa4\xa4\xa4\xe5" &&
                       win32::FromUtf8(win32::ToUtf8(L"\U0001F600")) == L"\U0001F600";
            }
            ok[t] = good;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int good : ok) EXPECT_TRUE(good);
}

}  // namespace

// A conversion made while globals are constructed, as the application globals
// do before the program's entry: later conversions of the same code page
// must still work.
namespace {
// Runs during static initialization, before main. A failed conversion yields an empty string,
// which the test below reports as a mismatch.
const std::wstring g_convertedAtStart = [] {
    wchar_t out[4] = {};
    const int n = MultiByteToWideChar(936, 0, "\xD6\xD0", 2, out, 4);
    return std::wstring(out, n > 0 ? n : 0);
}();
}  // namespace

// The test names code page 936 explicitly, because it runs without the TextTest fixture's SetUp.
TEST(TextStaticStart, ConversionsMadeBeforeTheEntryKeepTheirCodePage) {
    EXPECT_EQ(g_convertedAtStart, L"中");
    wchar_t out[4] = {};
    ASSERT_EQ(MultiByteToWideChar(936, 0, "\xCE\xC4", 2, out, 4), 1);
    EXPECT_EQ(out[0], L'文');
}
