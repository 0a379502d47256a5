// The error-dialog watcher against dialogs of helper processes that the
// process snapshot shows under the watched image names, the process and
// window look-ups, and the network checks through a replaced probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process_window_utils.h"
#include "run_program.h"
#include "standin_fixture.h"

namespace {

// Starts copies of the dialog helper under chosen image names and makes sure each one is killed
// and its handles are closed when the test ends, even after a failed assertion.
class ProcessWindowUtilsTest : public testsupport::StandinTest {
protected:
    void TearDown() override {
        // Each started process is terminated and waited on for up to 20 seconds before its handles
        // are closed, so none outlives the test.
        for (auto& p : started_) {
            TerminateProcess(p.hProcess, 1);
            WaitForSingleObject(p.hProcess, 20000);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
        StandinTest::TearDown();
    }
    // Starts a copy of the dialog helper named `name` (shown as name.exe).
    PROCESS_INFORMATION Start(const std::string& name, const std::wstring& title) {
        // A separate numbered folder per process lets two copies share one file name, as the
        // watcher test needs for two processes with the same image name.
        std::string folder = Scratch() + "/" + std::to_string(started_.size());
        std::filesystem::create_directories(folder);
        std::string copy = folder + "/" + name;
        std::filesystem::copy_file(testsupport::HelperPath("error_dialog_peer"), copy);
        std::wstring path = win32::ToWindowsPath(copy);
        std::wstring command = L"\"" + path + L"\"";
        // The quoted title is the helper's only argument; with an empty title no argument is
        // passed.
        if (!title.empty()) command += L" \"" + title + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // EXPECT is used because a gtest ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &info));
        started_.push_back(info);
        return info;
    }
    // Polls every 10 ms, up to 2000 times (about 20 seconds), because the window appears some time
    // after CreateProcess returns.
    static bool WaitForWindow(const std::wstring& title, DWORD pid) {
        for (int i = 0; i < 2000; ++i) {
            if (FindProcessWindowByTitle(title, pid)) return true;
            Sleep(10);
        }
        return false;
    }
    std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(ProcessWindowUtilsTest, WatcherClicksEveryCrashDialogAndRunsOnce) {
    const std::wstring title = L"KDQvrsWorkCef.exe - 应用程序错误";
    const std::wstring variant = L"kdqvrsworkcef.EXE - 应用程序错误";
    PROCESS_INFORMATION first = Start("csrss", title);
    PROCESS_INFORMATION second = Start("csrss", variant);
    ASSERT_TRUE(WaitForWindow(title, first.dwProcessId));
    // The second process was started with the differently cased title, so finding it by the first
    // spelling shows that the title look-up ignores case.
    ASSERT_TRUE(WaitForWindow(title, second.dwProcessId));
    // The upper-case name still finds both copies, so the look-up by image name ignores case.
    auto ids = FindProcessIdsByName(L"CSRSS.EXE");
    EXPECT_NE(std::find(ids.begin(), ids.end(), first.dwProcessId), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), second.dwProcessId), ids.end());
    HWND dialog = FindProcessWindowByTitle(title, first.dwProcessId);
    // A lower-case class name still finds the dialog's button, while a button text the dialog
    // lacks finds nothing.
    EXPECT_NE(FindChildWindowByClassAndText(L"button", L"确定", dialog), nullptr);
    EXPECT_EQ(FindChildWindowByClassAndText(L"Button", L"关闭程序", dialog), nullptr);

    // Stopping before any start reports false.
    EXPECT_FALSE(StopErrorDialogWatcher());
    ASSERT_TRUE(StartErrorDialogWatcher());
    // A second start while the watcher runs is refused, so only one watcher exists at a time.
    EXPECT_FALSE(StartErrorDialogWatcher());
    for (auto* p : {&first, &second}) {
        // Each helper must exit within 30 seconds of the watcher starting.
        ASSERT_EQ(WaitForSingleObject(p->hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(p->hProcess, &code);
        EXPECT_EQ(code, 7u);  // the button was clicked
    }
    // Stop succeeds once and then reports false, mirroring the single-start rule.
    EXPECT_TRUE(StopErrorDialogWatcher());
    EXPECT_FALSE(StopErrorDialogWatcher());
}

TEST_F(ProcessWindowUtilsTest, BrowserProcessIsFoundByItsImageName) {
    PROCESS_INFORMATION browser = Start("KDQvrsWorkCef", L"");
    DWORD found = 0;
    // Polls the snapshot under a lower-case spelling of the name, since the new process may not be
    // listed the moment it starts.
    for (int i = 0; i < 2000 && found != browser.dwProcessId; ++i) {
        for (DWORD pid : FindProcessIdsByName(L"kdqvrsworkcef.exe")) {
            if (pid == browser.dwProcessId) found = pid;
        }
        if (!found) Sleep(10);
    }
    EXPECT_EQ(found, browser.dwProcessId);
    // While a process with that image name runs, the browser look-up returns a nonzero id.
    EXPECT_NE(FindBrowserProcessId(), 0u);
    // The helper started without a title shows no window with that title, so the look-up yields
    // null.
    EXPECT_EQ(FindProcessWindowByTitle(L"anything", browser.dwProcessId), nullptr);
}

// Replaces the network probe: it records every host it is asked to resolve and answers from the
// resolvable list and the internet flag.
struct FakeProbe : NetworkProbe {
    std::vector<std::string> asked;
    std::vector<std::string> resolvable;
    bool internet = false;
    bool ResolveHost(const std::string& host) override {
        asked.push_back(host);
        return std::find(resolvable.begin(), resolvable.end(), host) != resolvable.end();
    }
    bool SystemReportsInternet() override { return internet; }
};

TEST(NetworkChecksTest, SecondHostIsAskedOnlyWhenTheFirstFails) {
    struct Case {
        std::vector<std::string> resolvable;
        bool expected;
        std::vector<std::string> asked;
    };
    // Each row sets which hosts resolve and the exact order in which hosts must be asked; the
    // first row shows that success on the first host skips the second.
    const Case cases[] = {
        {{"one.test"}, true, {"one.test"}},
        {{"two.test"}, true, {"one.test", "two.test"}},
        {{}, false, {"one.test", "two.test"}},
    };
    for (const Case& c : cases) {
        FakeProbe probe;
        probe.resolvable = c.resolvable;
        // The probe lives on this loop body's stack, so it is unset with SetNetworkProbe(nullptr)
        // before it goes out of scope.
        SetNetworkProbe(&probe);
        EXPECT_EQ(CanResolveEitherHost("one.test", "two.test"), c.expected);
        EXPECT_EQ(probe.asked, c.asked);
        SetNetworkProbe(nullptr);
    }
    FakeProbe probe;
    SetNetworkProbe(&probe);
    // IsInternetConnected follows the probe's system check at each call, so changing the flag
    // changes the answer.
    EXPECT_FALSE(IsInternetConnected());
    probe.internet = true;
    EXPECT_TRUE(IsInternetConnected());
    SetNetworkProbe(nullptr);
}

// The login agent's thread may still be checking name resolution when the
// program closes and the process's static objects are being destroyed.
TEST(NetworkChecksTest, ACheckRunningWhileTheProcessExitsEndsCleanly) {
    // The helper runs in its own process so that its exit, including static destruction, can be
    // observed; a nonzero exit code fails the test and prints the helper's output.
    const testsupport::ProgramResult run =
        testsupport::RunProgram({testsupport::HelperPath("network_check_exit_probe")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(NetworkChecksTest, ConnectivityComesFromADefaultRouteThatIsUp) {
    // Header row of the IPv4 table; each later row has tab-separated, hex-encoded fields.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    struct Case {
        std::string v4;
        std::string v6;
        bool expected;
    };
    // Thirty-two hex zeros form an all-zero IPv6 address field.
    const std::string zeros(32, '0');
    // Rows in order: an IPv4 default route with flags 0003 counts; the same route with flags 0002
    // lacks the up bit 0x1; a non-default destination does not count even when up; an IPv6
    // all-zero route with prefix length 00 on eth0 and flags 00000003 counts; the all-zero route
    // on lo with flags 00200200 does not.
    const Case cases[] = {
        {header + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n", "", true},
        {header + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\n", "", false},
        {header + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n", "", false},
        {header,
         zeros + " 00 " + zeros +
             " 00 fe800000000000000000000000000001 00000400 00000001 "
             "00000000 00000003 eth0\n",
         true},
        {header,
         zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200 lo\n",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::RouteTablesHaveDefault(c.v4, c.v6), c.expected) << c.v4 << c.v6;
    }
}

}  // namespace
