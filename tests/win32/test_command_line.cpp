/*
 * Tests how CommandLineToArgvW splits a command line by the Windows rules on white space, quotes
 * and backslashes. Also tests that an empty line gives the program's own path, and that
 * GetCommandLineW splits back into the arguments found in /proc/self/cmdline. Split wraps each
 * call and checks that the array ends in a null and that LocalFree succeeds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windows.h"

namespace {

// Starting count at -1 means a call that never sets it is not read as an empty result. Returning
// an empty vector on null lets the comparison fail without reading the array.
std::vector<std::wstring> Split(const wchar_t* commandLine) {
    int count = -1;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    EXPECT_NE(arguments, nullptr);
    std::vector<std::wstring> result;
    if (!arguments) return result;
    for (int i = 0; i < count; ++i) result.emplace_back(arguments[i]);
    // The array must carry a null entry after its last argument. LocalFree returns null on
    // success.
    EXPECT_EQ(arguments[count], nullptr);
    EXPECT_EQ(LocalFree(arguments), nullptr);
    return result;
}

struct SplitCase {
    const wchar_t* commandLine;
    std::vector<std::wstring> expected;
};

TEST(CommandLineToArgvW, SplitsByTheWindowsRules) {
    // In the first case, the two spaces between b and c make one separator, and a trailing space
    // adds no empty argument.
    const SplitCase cases[] = {
        {L"prog a b  c", {L"prog", L"a", L"b", L"c"}},
        {L"prog\ta\t\tb", {L"prog", L"a", L"b"}},
        {L"prog a   ", {L"prog", L"a"}},
        // Leading white space makes the program name empty.
        {L"  a b", {L"", L"a", L"b"}},
        // The program name: quoted up to the next quote, backslashes literal.
        {L"\"C:\\Program Files\\x.exe\" arg", {L"C:\\Program Files\\x.exe", L"arg"}},
        {L"\"C:\\dir\\\" b c", {L"C:\\dir\\", L"b", L"c"}},
        {L"x\\\"y z", {L"x\\\"y", L"z"}},
        // Backslashes are literal unless they come before a quote.
        {L"p a\\\\b\\c", {L"p", L"a\\\\b\\c"}},
        {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},
        {L"p a\\\"b", {L"p", L"a\"b"}},
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        {L"p a\\\\\\\\\"b c\" d", {L"p", L"a\\\\b c", L"d"}},
        // Quotes join parts; a doubled quote inside quotes is a literal quote
        // that also ends the quoted part.
        {L"p d\"e f\"g h", {L"p", L"de fg", L"h"}},
        {L"p a\"b\"\" c d", {L"p", L"ab\"", L"c", L"d"}},
        {L"p \"\" b", {L"p", L"", L"b"}},
        {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
        {L"p 中文 \"空 格\"", {L"p", L"中文", L"空 格"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << win32::ToUtf8(test.commandLine));
        EXPECT_EQ(Split(test.commandLine), test.expected);
    }
}

TEST(CommandLineToArgvW, EmptyLineGivesTheProgramPath) {
    std::vector<std::wstring> arguments = Split(L"");
    ASSERT_EQ(arguments.size(), 1u);
    // The name is compared as a file rather than as text, so any path form that names this program
    // passes.
    EXPECT_TRUE(std::filesystem::equivalent(win32::ToPosixPath(arguments[0]), "/proc/self/exe"));

    SetLastError(0);
    // A null count pointer must make the call fail with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CommandLineToArgvW(L"p a", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GetCommandLineW, SplitsBackIntoThisProcessArguments) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> expected;
    // Each argument in /proc/self/cmdline ends in a NUL. For example, "a\0bc\0" gives "a" and then
    // "bc", and start moves past each NUL.
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        expected.push_back(win32::FromUtf8(all.substr(start, end - start)));
        start = end + 1;
    }

    std::vector<std::wstring> arguments = Split(GetCommandLineW());
    ASSERT_EQ(arguments.size(), expected.size());
    // Only the program name may differ as text, so it is compared as a file. The other arguments
    // must match exactly.
    EXPECT_TRUE(std::filesystem::equivalent(win32::ToPosixPath(arguments[0]), "/proc/self/exe"));
    for (size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(arguments[i], expected[i]);
    EXPECT_EQ(std::string(GetCommandLineA()), win32::Narrow(GetCommandLineW()));
}

}  // namespace
