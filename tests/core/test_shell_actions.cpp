#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_actions.h"
#include "standin_fixture.h"

namespace {

// Shell opens are recorded instead of launched.
class ShellActionsTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // The log lies in this test's own scratch folder, and the last argument overwrites any
        // value already in the environment.
        setenv("WIN32_SHELL_RECORD", (Scratch() + "/shell.log").c_str(), 1);
    }
    void TearDown() override {
        // Cleared before the base class tears down, so tests running afterwards are not left
        // recording.
        unsetenv("WIN32_SHELL_RECORD");
        StandinTest::TearDown();
    }
    // Creates a one-byte file and returns its path in the Windows form the shell actions take.
    std::wstring Write(const std::string& name) const {
        testsupport::WriteFileBytes(Scratch() + "/" + name, "x");
        return win32::ToWindowsPath(Scratch() + "/" + name);
    }
};

// Only two cases may open anything: an http address with a query, and an HTTPS address whose
// scheme case is kept and whose JSON escape becomes the wide character. Other schemes, paths,
// hostless or spaced addresses, trailing text and malformed, non-object, empty or null input open
// nothing.
TEST_F(ShellActionsTest, OpenUrlFromJsonOpensOnlyWebAddresses) {
    struct Case {
        const wchar_t* argument;
        const wchar_t* opened;  // null: nothing may be opened
    } cases[] = {
        {L"{\"url\":\"http://example.com/a?b=1\"}", L"http://example.com/a?b=1"},
        {L"{\"id\":3,\"url\":\"HTTPS://Example.com/\\u4e2d\"}", L"HTTPS://Example.com/\u4e2d"},
        {L"{\"url\":\"file:///C:/Windows/System32/calc.exe\"}", nullptr},
        {L"{\"url\":\"javascript:alert(1)\"}", nullptr},
        {L"{\"url\":\"C:\\\\Windows\\\\notepad.exe\"}", nullptr},
        {L"{\"url\":\"/relative/page.html\"}", nullptr},
        {L"{\"url\":\"//example.com/x\"}", nullptr},
        {L"{\"url\":\"http:///no-host\"}", nullptr},
        {L"{\"url\":\"http://a.com/x y\"}", nullptr},
        {L"{\"url\":\"http://a.com\"} trailing", nullptr},
        {L"{\"url\":", nullptr},
        {L"{\"url\":5}", nullptr},
        {L"[\"http://a.com\"]", nullptr},
        {L"\"http://a.com\"", nullptr},
        {L"{}", nullptr},
        {L"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : L"(null)");
        std::filesystem::remove(Scratch() + "/shell.log");
        OpenUrlFromJson(c.argument);
        std::vector<std::wstring> opened = win32::RecordedShellOpens();
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            // The fields are the verb, the address unchanged, empty parameters, an empty folder
            // and 1.
            EXPECT_EQ(opened[0], std::wstring(L"open\t") + c.opened + L"\t\t\t1");
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(ShellActionsTest, ShowInExplorerSelectsExistingPathsOnly) {
    EXPECT_FALSE(ShowInExplorer(win32::ToWindowsPath(Scratch() + "/missing.txt")));
    EXPECT_TRUE(win32::RecordedShellOpens().empty());

    // The space in the name shows that the path is quoted after /select, in the recorded
    // parameters.
    std::wstring file = Write("shown file.txt");
    EXPECT_TRUE(ShowInExplorer(file));
    EXPECT_EQ(win32::RecordedShellOpens(),
              std::vector<std::wstring>{L"open\texplorer.exe\t/select,\"" + file + L"\"\t\t1"});
}

TEST_F(ShellActionsTest, OpenWithDialogAsksForTheSystemChooser) {
    std::wstring file = Write("doc.xyz");
    OpenWithDialog(file);
    // Unlike ShowInExplorer, the path follows OpenAs_RunDLL without quotes.
    EXPECT_EQ(win32::RecordedShellOpens(),
              std::vector<std::wstring>{L"open\trundll32.exe\tshell32.dll,OpenAs_RunDLL " + file +
                                        L"\t\t1"});
}

// Without recording, both requests reach the desktop's opener: a stand-in
// xdg-open early in PATH writes down what it was given.
TEST_F(ShellActionsTest, DesktopOpenerGetsTheFileOrItsFolder) {
    unsetenv("WIN32_SHELL_RECORD");
    std::string bin = Scratch() + "/bin";
    std::filesystem::create_directories(bin);
    std::string seen = Scratch() + "/seen.txt";
    // The script writes its first argument to a .part file and then renames it, so the wait loop
    // below never reads a half-written file.
    testsupport::WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + seen +
                                                       ".part\" && mv \"" + seen + ".part\" \"" +
                                                       seen + "\"\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    struct PathGuard {
        std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~PathGuard() { setenv("PATH", old.c_str(), 1); }
    } pathGuard;
    setenv("PATH", (bin + ":" + pathGuard.old).c_str(), 1);

    std::string folder = Scratch() + "/docs";
    std::filesystem::create_directories(folder);
    testsupport::WriteFileBytes(folder + "/a.txt", "x");
    std::wstring file = win32::ToWindowsPath(folder + "/a.txt");

    // Each case pairs an action with what the opener must receive: the file itself for
    // OpenWithDialog, the POSIX path of its folder for ShowInExplorer.
    struct Case {
        void (*act)(const std::wstring&);
        std::string expected;
    } cases[] = {
        {[](const std::wstring& path) { OpenWithDialog(path); }, folder + "/a.txt"},
        {[](const std::wstring& path) { ShowInExplorer(path); }, folder},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(seen);
        c.act(file);
        // Guard against a hang only; the opener normally answers at once.
        for (int i = 0; i < 3000 && !std::filesystem::exists(seen); ++i) Sleep(10);
        ASSERT_TRUE(std::filesystem::exists(seen));
        EXPECT_EQ(testsupport::ReadFileBytes(seen), c.expected);
    }
}

// A positional %2$s and %1$d pick arguments by number, and an empty format still gives (). A null
// format, or one mixing positional and plain forms, gives an empty string.
TEST(PageCall, BuildsNameArgumentsAndParentheses) {
    EXPECT_EQ(BuildPageCall(L"api.about", L"%s", L"{\"version\":\"1.0\"}"),
              L"api.about({\"version\":\"1.0\"})");
    EXPECT_EQ(BuildPageCall(L"f", L"%2$s,%1$d", 7, L"\"x\""), L"f(\"x\",7)");
    EXPECT_EQ(BuildPageCall(L"api.myDownloads", L""), L"api.myDownloads()");
    EXPECT_EQ(BuildPageCall(L"f", nullptr), L"");
    EXPECT_EQ(BuildPageCall(L"f", L"%1$s %s", L"a", L"b"), L"");  // mixed forms are refused
}

}  // namespace
