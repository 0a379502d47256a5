// The uninstaller as a person and the system's program list use it: two
// stages, the window or a silent run, the mutexes of the installer, the
// updater and itself, the main program, the report and the self-deletion.
#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "private_x_server.h"
#include "program_fixture.h"

namespace {

// Compared byte for byte with the third argument of the temporary copy. It also serves as the list
// argument after "/u" in the silent runs.
const char kListPath[] = "C:\\Program Files (x86)\\Folioka办公\\Unins.dat";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Posts move, press and release in that order, so the control sees hover before the click. Posting
// queues them for the window's own thread in that order.
void Click(HWND hwnd, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// The colour on the screen at a point of the window's client area.
unsigned long PixelAt(HWND hwnd, int x, int y) {
    POINT at{x, y};
    ClientToScreen(hwnd, &at);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    unsigned long pixel = 0;
    if (XImage* image =
            XGetImage(display, DefaultRootWindow(display), at.x, at.y, 1, 1, AllPlanes, ZPixmap)) {
        pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixel;
}

TEST_F(UninstallerProgramTest, TwoStagesWithTheWindow) {
    if (!testsupport::UsePrivateXServer()) GTEST_SKIP() << "no X server for the window";
    // The first stage runs without arguments and must exit 0 after starting its temporary copy.
    const auto first = RunUninstaller({});
    ASSERT_EQ(0, first.exitCode) << first.output;

    // The first stage started its temporary copy with "/u" and the list.
    pid_t second = 0;
    // Polled, because the copy starts asynchronously after the first stage returns.
    ASSERT_TRUE(WaitUntil([&] { return !TempProcesses(&second).empty(); }, 20000));
    const auto arguments = TempProcesses().front();
    ASSERT_EQ(3u, arguments.size());
    EXPECT_EQ(".tmp", arguments[0].substr(arguments[0].size() - 4));
    EXPECT_EQ("/u", arguments[1]);
    EXPECT_EQ(kListPath, arguments[2]);
    const std::string copy = arguments[0];
    // The library is placed beside the copy in the temporary folder.
    EXPECT_TRUE(std::filesystem::exists(TempFolder() + "/Tallyo.dll"));

    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            window = FindWindowW(L"QVRSWorkUninstWndKD", L"Folioka办公卸载程序(Kedo)");
            return window && IsWindowVisible(window);
        },
        30000));
    // Confirm; the reasons page is white where the confirmation is blue.
    Click(window, 200, 310);
    // The confirm click switches pages; white at this point marks the reasons page, since the
    // confirmation page is blue there.
    ASSERT_TRUE(WaitUntil([&] { return PixelAt(window, 285, 100) == 0xFFFFFF; }, 30000));
    // Two reason clicks and then the submit. The two reasons show up later as one value in the
    // statistics record.
    Click(window, 300, 155);
    Click(window, 300, 185);
    Click(window, 200, 316);
    ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(Folder()); }, 30000));
    EXPECT_FALSE(UninstallKeyExists());
    // The done page's button ends the window; it shows once the run is done.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Clicked on each poll, because the done page's button only appears once the removal
            // has finished.
            Click(window, 285, 300);
            return !IsWindowVisible(window) || !IsWindow(window);
        },
        30000));
    ASSERT_TRUE(WaitUntil([&] { return TempProcesses().empty(); }, 30000));
    const std::string record = StatisticsRecord();
    EXPECT_TRUE(Contains(record, "create\tQVRSWorkKD\tkedo")) << record;
    EXPECT_TRUE(Contains(record, "{\"Folioka办公卸载\"：\"已使用其他办公软件价格太贵\"}"))
        << record;
    // The copy deletes itself after a delay, through the recorded command that pings before it
    // runs del.
    EXPECT_TRUE(WaitForSelfDeletion(copy));
    EXPECT_TRUE(
        Contains(testsupport::ReadFileBytes(CommandRecord()), "ping 127.0.0.1 -n 10 && del /q"));
}

}  // namespace

namespace {

// "/s" with a list runs the second stage without a window. It removes the folder and key, logs
// zero failures, and reports an empty reason.
TEST_F(UninstallerProgramTest, SilentSecondStageRemovesReportsAndDeletesItself) {
    const std::string copy = CopyToTemp("SIL1A2B.tmp");
    const auto run = RunUninstaller({"/u", kListPath, "/s"}, copy);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_FALSE(std::filesystem::exists(Folder()));
    EXPECT_FALSE(UninstallKeyExists());
    const std::string log = testsupport::ReadFileBytes(DebugLog());
    EXPECT_TRUE(Contains(log, "Uninstall finished, [0] file/reg failed to delete")) << log;
    EXPECT_FALSE(Contains(log, "/s App exit on show msg"));
    EXPECT_TRUE(Contains(StatisticsRecord(), "{\"Folioka办公卸载\"：\"\"}"));
    EXPECT_TRUE(WaitForSelfDeletion(copy));
    // Only the copy and its library: the rest of the temporary folder stays.
    EXPECT_TRUE(std::filesystem::exists(TempFolder() + "/tallyo-events.log"));
}

TEST_F(UninstallerProgramTest, RunningInstallerUpdaterOrUninstallerStopsIt) {
    struct Case {
        const char* holder;  // "installer", "updater" or the uninstaller's own mutex
        int exitCode;
        const char* logLine;
        bool activated;
    };
    const Case cases[] = {
        {"installer", 0, "Installer/Updator found, exit now", true},
        {"updater", 0, "Installer/Updator found, exit now", false},
        {"uninstaller", 1, "Instance found, exit now", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        TearDown();
        SetUp();
        pid_t standin = 0;
        HANDLE own = nullptr;
        if (std::string(c.holder) == "uninstaller") {
            // Created owned by this test and closed only after the run, so the uninstaller finds
            // its own mutex taken and exits 1.
            own = CreateMutexW(nullptr, TRUE, L"Global\\QVRSDRWork_Uninst_MutexKD");
        } else {
            standin = StartStandin(c.holder);
            ASSERT_GT(standin, 0);
        }
        const auto run = RunUninstaller({});
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_TRUE(Contains(testsupport::ReadFileBytes(DebugLog()), c.logLine));
        EXPECT_EQ(c.activated, Contains(testsupport::ReadFileBytes(StandinRecord()), "activate"));
        // Nothing was copied, started or removed.
        EXPECT_TRUE(TempProcesses().empty());
        EXPECT_FALSE(std::filesystem::exists(TempFolder() + "/Tallyo.dll"));
        EXPECT_TRUE(std::filesystem::exists(Folder() + "/Unins.dat"));
        // Released at the end of the case so the next SetUp starts without it.
        if (own) CloseHandle(own);
    }
}

TEST_F(UninstallerProgramTest, TheMainProgramRunningBlocksTheUninstall) {
    // Holding this mutex stands for the main program running. The silent run logs the message
    // instead of showing it, exits 0, and leaves the folder, the key and the report untouched.
    HANDLE mainProgram = CreateMutexW(nullptr, FALSE, L"Global\\QVRSFARMEWORKKD");
    const std::string copy = CopyToTemp("MPR3C4D.tmp");
    const auto run = RunUninstaller({"/u", kListPath, "/s"}, copy);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(
        Contains(testsupport::ReadFileBytes(DebugLog()),
                 "/s App exit on show msg: Folioka办公(Kedo)正在运行，请先退出后再执行卸载！"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/Unins.dat"));
    EXPECT_TRUE(UninstallKeyExists());
    EXPECT_FALSE(Contains(StatisticsRecord(), "event"));
    // The copy still deletes itself.
    EXPECT_TRUE(WaitForSelfDeletion(copy));
    CloseHandle(mainProgram);
}

TEST_F(UninstallerProgramTest, ASecondStageWithoutAListEnds) {
    // Both a bare "/u" and an upper-case "/U" with an empty list must end with exit code 1 and the
    // same log line.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"/u"}, {"/U", ""}}) {
        const auto run = RunUninstaller(arguments, CopyToTemp("NOL5E6F.tmp"));
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_TRUE(
            Contains(testsupport::ReadFileBytes(DebugLog()), "No config file specified, exit now"));
        EXPECT_TRUE(std::filesystem::exists(Folder() + "/Unins.dat"));
        // Removed so the next iteration can copy to the same name again.
        std::filesystem::remove(TempFolder() + "/NOL5E6F.tmp");
        std::filesystem::remove(TempFolder() + "/Tallyo.dll");
    }
}

}  // namespace
