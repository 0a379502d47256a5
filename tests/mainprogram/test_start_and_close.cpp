// Start-up and shutdown of the main program, run as a separate process
// against the local document service.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <map>
#include <thread>

#include "main_program_fixture.h"

namespace mainprogram {
namespace {

// The "refresh" button of the load-error page, in the main window's client
// area (centre of the window, below the picture and the text).
constexpr int kRefreshX = 522;
constexpr int kRefreshY = 459;

class StartTest : public MainProgramTest {
protected:
    // The browser sub-processes ("KDQvrsWorkCef.exe") started by the
    // program, directly or through the engine's helpers (`ours`), or by
    // anyone else (`others`).
    struct BrowserSubProcesses {
        std::vector<DWORD> ours, others;
    };
    static BrowserSubProcesses FindBrowserSubProcesses(pid_t program) {
        std::map<DWORD, DWORD> parents;
        std::vector<DWORD> named;
        HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
             more = ::Process32NextW(snapshot, &entry)) {
            parents[entry.th32ProcessID] = entry.th32ParentProcessID;
            if (std::wstring(entry.szExeFile) == L"KDQvrsWorkCef.exe")
                named.push_back(entry.th32ProcessID);
        }
        ::CloseHandle(snapshot);
        BrowserSubProcesses found;
        for (DWORD pid : named) {
            bool ours = false;
            for (DWORD up = parents[pid]; up > 1 && !ours; up = parents[up])
                ours = up == static_cast<DWORD>(program);
            (ours ? found.ours : found.others).push_back(pid);
        }
        return found;
    }
};

TEST_F(StartTest, ShowsTheCatalogueStartPageAndEndsWithZeroOnClose) {
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return StartPageLoaded(); }));
    EXPECT_GE(PageRequests(kStartPath), 1);
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    RECT rc{};
    ASSERT_TRUE(::GetWindowRect(MainWindow(), &rc));
    EXPECT_EQ(rc.right - rc.left, 1045);
    EXPECT_EQ(rc.bottom - rc.top, 726);

    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
}

TEST_F(StartTest, SecondStartShowsTheRunningWindowAndEndsWithZero) {
    const pid_t first = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    ::ShowWindow(MainWindow(), SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return ::IsIconic(MainWindow()) != FALSE; }));

    const pid_t second = StartProgram();
    EXPECT_EQ(WaitForExit(second), 0);
    EXPECT_TRUE(WaitUntil([&] { return !::IsIconic(MainWindow()) && MainWindowShown(); }));

    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(first), 0);
}

TEST_F(StartTest, BrowserIsRebuiltWhenItsSubProcessIsGoneAndOnlyThen) {
    const pid_t pid = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return StartPageLoaded() && MainWindowShown(); }));
    std::vector<DWORD> browser;
    ASSERT_TRUE(WaitUntil([&] { return !(browser = FindBrowserSubProcesses(pid).ours).empty(); }));
    for (DWORD sub : browser) ::kill(static_cast<pid_t>(sub), SIGKILL);

    // The watchdog finds no sub-process and builds a new browser, which
    // loads the page shown before; a healthy browser is never rebuilt, so
    // that page was asked for once before and once now. The watchdog looks
    // for the name across the system, as it does on Windows: another
    // program's browser running meanwhile rightly keeps it quiet.
    bool othersRan = false;
    ASSERT_TRUE(WaitUntil([&] {
        othersRan = othersRan || !FindBrowserSubProcesses(pid).others.empty();
        return PageRequests(kStartPath) >= 2 || othersRan;
    }));
    if (PageRequests(kStartPath) < 2) {
        ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
        WaitForExit(pid);
        GTEST_SKIP() << "another program's browser sub-process ran meanwhile";
    }
    ASSERT_TRUE(WaitUntil([&] { return !FindBrowserSubProcesses(pid).ours.empty(); }));
    EXPECT_EQ(PageRequests(kStartPath), 2);

    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
}

TEST_F(StartTest, WithoutSkinResourceEndsWithZeroBeforeAnyWindow) {
    std::atomic<bool> running{true}, windowSeen{false};
    std::thread watcher([&] {
        while (running) {
            if (::FindWindowW(L"CStartUp", nullptr) || MainWindow()) windowSeen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const pid_t pid = StartProgram("QvrsWorkNoSkin");
    const int code = WaitForExit(pid);
    running = false;
    watcher.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(windowSeen);
}

TEST_F(StartTest, FailedFirstLoadShowsErrorPageAndRefreshLoadsHome) {
    // The start page's connection is dropped until the script is removed.
    Json::Value drop;
    drop["path"] = kStartPath;
    drop["drop"] = true;
    drop["count"] = -1;
    ASSERT_TRUE(Service().Script(drop));
    const pid_t pid = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    EXPECT_FALSE(HasBridgeReport("loadCompleteNotice", "undefined"));

    ASSERT_FALSE(Service().Control("POST", "/reset").isNull());
    Click(MainWindow(), kRefreshX, kRefreshY);
    EXPECT_TRUE(WaitUntil([&] { return StartPageLoaded(); }));

    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
}

TEST_F(StartTest, CloseWhileOtherThreadsSendMessagesEndsWithoutHang) {
    const pid_t pid = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    HWND main = MainWindow();
    std::atomic<bool> sending{true};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const wchar_t text[] = L"{\"msgInfo\":\"\"}";
        COPYDATASTRUCT data{0, sizeof text, const_cast<wchar_t*>(text)};
        while (sending) {
            DWORD_PTR result = 0;
            ::SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_NORMAL, 2000, &result);
            ::PostMessageW(main, WM_MOUSEMOVE, 0, 0);
            ++sent;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return sent >= 5; }));
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    const int code = WaitForExit(pid);
    sending = false;
    sender.join();
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace mainprogram

namespace mainprogram {
namespace {

// WM_COPYDATA from another program: a whole JSON text with a message shows
// it; a block whose size cuts the text before its end is read only within
// that size (nothing shown, the program goes on).
TEST_F(StartTest, CopyDataIsReadOnlyWithinItsSize) {
    const pid_t pid = StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    HWND main = MainWindow();
    const wchar_t text[] = L"{\"msgInfo\":\"文件已损坏\"}";
    COPYDATASTRUCT cut{0, 5 * sizeof(wchar_t), const_cast<wchar_t*>(text)};
    DWORD_PTR result = 0;
    ASSERT_NE(::SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cut),
                                    SMTO_NORMAL, 10000, &result),
              0);
    EXPECT_EQ(::FindWindowW(L"MsgWnd", nullptr), nullptr);

    COPYDATASTRUCT whole{0, sizeof text, const_cast<wchar_t*>(text)};
    ASSERT_NE(::SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&whole),
                                    SMTO_NORMAL, 10000, &result),
              0);
    EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") != nullptr; }));
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
}

}  // namespace
}  // namespace mainprogram
