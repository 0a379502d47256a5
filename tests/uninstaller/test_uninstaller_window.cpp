// The uninstaller window in this process: its pages and buttons, the run on
// its worker thread, the in-window message box and the progress bar.
#include <gtest/gtest.h>

#include "animate_progress.h"
#include "kit_message_pump.h"
#include "program_flow.h"
#include "removal_sandbox.h"
#include "uninstaller_log.h"
#include "uninstaller_messages.h"
#include "uninstaller_wnd.h"
#include "win32/diagnostics.h"
#include "win32/text.h"

namespace {

// MainProgramMutexHeld probes this name, and the tests create it to make the main program look
// like it is running.
const wchar_t kMainProgramMutex[] = L"Global\\QVRSFARMEWORKKD";
// Each pump loop gives up after 20000 ms, so a run that never ends fails the test instead of
// hanging it.
constexpr DWORD kGuardMs = 20000;

class UninstallerWindowTest : public RemovalSandboxTest {
protected:
    void SetUp() override {
        RemovalSandboxTest::SetUp();
        // The paint manager gets the module instance before OpenWindow creates any window.
        DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    }
    // The window is closed and messages are pumped until its HWND is gone, then the queue is
    // drained. Otherwise the quit that destruction posts would still be queued and would end a
    // later pump loop early.
    void TearDown() override {
        if (window_) {
            window_->Close();
            testsupport::PumpKitMessagesUntil([&] { return !IsWindow(window_->GetHWND()); },
                                              kGuardMs);
            window_.reset();
        }
        // The window's destruction posted the quit of the program's loop.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        RemovalSandboxTest::TearDown();
    }

    void OpenWindow(const std::wstring& list) {
        // The list is written in code page 936, which is the form the window reads it in.
        testsupport::WriteFileBytes(Program() + "/Unins.dat", win32::Narrow(list, 936));
        window_ = std::make_unique<CUninstallerWnd>(ProgramWindows() + L"Unins.dat", false);
        ASSERT_TRUE(
            window_->Create(nullptr, L"Folioka办公卸载程序(Kedo)", WS_POPUP | WS_MINIMIZEBOX, 0));
    }
    DuiLib::CControlUI* Control(const wchar_t* name) {
        return window_->GetPaintManager().FindControl(name);
    }
    // Sends a click notification straight to Notify, without mouse input; it asserts first that
    // the named control exists.
    void Click(const wchar_t* name) {
        DuiLib::TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = Control(name);
        ASSERT_NE(nullptr, msg.pSender) << win32::ToUtf8(name);
        window_->Notify(msg);
    }
    bool PumpUntil(const std::function<bool()>& done) {
        return testsupport::PumpKitMessagesUntil(done, kGuardMs);
    }
    bool BoxShows(const std::wstring& text) {
        // True only while the box is visible and its text matches exactly.
        return Control(L"dlg")->IsVisible() && Control(L"dlg_text")->GetText().Str() == text;
    }
    // Runs `answer` once the box shows `text`, from inside the box's own
    // message loop (a thread timer's callback runs wherever messages are
    // dispatched).
    void AnswerBox(const std::wstring& text, std::function<void()> answer) {
        s_pending = [this, text, answer] {
            if (!BoxShows(text)) return false;
            answer();
            return true;
        };
        // The timer callback is a captureless lambda, so it reaches its predicate and timer id
        // through the static members. Every 20 ms it runs the predicate from whichever message
        // loop is dispatching, and it kills itself once the answer has been given.
        s_timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            if (s_pending && s_pending()) {
                s_pending = nullptr;
                KillTimer(nullptr, s_timer);
            }
        });
    }
    static bool MainProgramMutexHeld() {
        // Opening an existing mutex sets ERROR_ALREADY_EXISTS. Closing the probe at once keeps the
        // probe from holding the name itself.
        HANDLE probe = CreateMutexW(nullptr, FALSE, kMainProgramMutex);
        const bool held = GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(probe);
        return held;
    }

    std::unique_ptr<CUninstallerWnd> window_;
    static inline std::function<bool()> s_pending;
    static inline UINT_PTR s_timer = 0;
};

TEST_F(UninstallerWindowTest, ConfirmReasonsProgressDone) {
    MakeFile("program/a.txt");
    OpenWindow(L"[Uninstall]\r\na.txt=3\r\n");
    EXPECT_EQ(kStateConfirm, window_->State());
    Click(L"uninst_btn1");
    EXPECT_EQ(kStateReasons, window_->State());
    static_cast<DuiLib::COptionUI*>(Control(L"opt1"))->Selected(true);
    static_cast<DuiLib::COptionUI*>(Control(L"opt3"))->Selected(true);
    Click(L"uninst_btn2");
    EXPECT_EQ(kStateUninstalling, window_->State());
    EXPECT_FALSE(Control(L"closebtn")->IsEnabled());
    // Neither the close command nor Escape ends a run.
    window_->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    window_->PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    PumpUntil([] { return true; });  // what is queued, once
    EXPECT_TRUE(IsWindow(window_->GetHWND()));
    // The main program cannot start while its folder is removed.
    EXPECT_TRUE(MainProgramMutexHeld());
    ASSERT_TRUE(PumpUntil([&] { return window_->State() == kStateDone; }));
    // The mutex is released once the run is done.
    EXPECT_FALSE(MainProgramMutexHeld());
    EXPECT_TRUE(Control(L"closebtn")->IsEnabled());
    EXPECT_EQ(1, window_->SuccessFlag());
    // The texts of the two selected options are joined with no separator.
    EXPECT_EQ(L"已使用其他办公软件价格太贵", window_->ReasonsText());
    EXPECT_EQ(L"卸载成功", Control(L"donetitle")->GetText().Str());
    EXPECT_EQ(L"正在卸载中，请稍候（100%）...", Control(L"labelprog")->GetText().Str());
    EXPECT_FALSE(PathFileExistsW((ProgramWindows() + L"a.txt").c_str()));
}

// The list names "gone", which does not exist. The run still succeeds with one failed entry, and
// that failure reaches only the title and the log.
TEST_F(UninstallerWindowTest, RemainingEntriesAreLoggedNotReported) {
    std::wstring log;
    win32::SetDebugOutputCapture([&](const std::wstring& text) { log += text; });
    // Log lines go to the debug output, which the capture above collects into `log`.
    MainLog()->SetDebugOutput(1);
    MainLog()->SetEnabled(1);
    OpenWindow(L"[Uninstall]\r\ngone=4\r\n");
    Click(L"uninst_btn1");
    Click(L"uninst_btn2");
    ASSERT_TRUE(PumpUntil([&] { return window_->State() == kStateDone; }));
    MainLog()->SetEnabled(0);
    win32::SetDebugOutputCapture(nullptr);
    EXPECT_EQ(1, window_->SuccessFlag());
    EXPECT_EQ(1, window_->FailedEntries());
    EXPECT_EQ(L"卸载完成，部分文件未能删除", Control(L"donetitle")->GetText().Str());
    EXPECT_NE(std::wstring::npos, log.find(L"Uninstall finished, [1] file/reg failed to delete"))
        << win32::ToUtf8(log);
    // The statistics service reads the event text as it stands: the
    // reasons alone, whatever remained.
    EXPECT_EQ(L"{\"Folioka办公卸载\"\uFF1A\"价格太贵\"}", UninstallReportText(L"价格太贵"));
    EXPECT_EQ(L"{\"Folioka办公卸载\"\uFF1A\"\"}", UninstallReportText(L""));
}

TEST_F(UninstallerWindowTest, MainProgramRunningBlocksTheRun) {
    MakeFile("program/a.txt");
    OpenWindow(L"[Uninstall]\r\na.txt=3\r\n");
    // This handle is held until the end of the test, so the run's check for the main program finds
    // it running.
    HANDLE mainProgram = CreateMutexW(nullptr, FALSE, kMainProgramMutex);
    bool answered = false;
    AnswerBox(L"Folioka办公(Kedo)正在运行，请先退出后再执行卸载！", [&] {
        EXPECT_TRUE(Control(L"dlg_cancel")->IsVisible());
        EXPECT_EQ(kStateReasons, window_->State());
        // Clicking OK only closes the box, leaving the window on the reasons page, and a.txt is
        // never removed.
        Click(L"dlg_ok");  // only closes the box
        answered = true;
    });
    Click(L"uninst_btn1");
    Click(L"uninst_btn2");
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    EXPECT_FALSE(Control(L"dlg")->IsVisible());
    EXPECT_EQ(kStateReasons, window_->State());
    EXPECT_TRUE(PathFileExistsW((ProgramWindows() + L"a.txt").c_str()));
    CloseHandle(mainProgram);
}

TEST_F(UninstallerWindowTest, AFailedRunAsksOnceAndCancelReturnsToTheStart) {
    // The list has no [Uninstall] section, and that makes the run fail.
    OpenWindow(L"[Other]\r\na=3\r\n");
    // The worker's question is replaced by the failed run's, in one box.
    bool answered = false;
    AnswerBox(L"卸载失败，是否重新尝试卸载？", [&] {
        EXPECT_EQ(kStateUninstalling, window_->State());
        Click(L"dlg_cancel");
        answered = true;
    });
    Click(L"uninst_btn1");
    Click(L"uninst_btn2");
    ASSERT_TRUE(PumpUntil([&] { return answered && !Control(L"dlg")->IsVisible(); }));
    EXPECT_EQ(kStateConfirm, window_->State());
    EXPECT_EQ(0, window_->SuccessFlag());
    // The bar glides back to zero after the cancel, so the test waits for it instead of checking
    // at once.
    ASSERT_TRUE(PumpUntil(
        [&] { return static_cast<DuiLib::CProgressUI*>(Control(L"prog"))->GetValue() == 0; }));
}

TEST_F(UninstallerWindowTest, TheBoxHandsAQuitBackToTheProgramLoop) {
    OpenWindow(L"[Uninstall]\r\na=3\r\n");
    window_->PostMsgBox(L"问题", 65, kMsgBoxNone);
    // The quit is posted before the box's own loop runs. That loop must hand WM_QUIT on with its
    // code, 7, to this outer loop while the box stays shown.
    PostQuitMessage(7);
    bool quit = false;
    WPARAM code = 0;
    const DWORD start = GetTickCount();
    while (!quit && GetTickCount() - start < kGuardMs) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                code = msg.wParam;
                break;
            }
            DispatchMessageW(&msg);
        }
        // Sleeps up to 20 ms until input arrives instead of spinning.
        if (!quit) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(7u, code);
    EXPECT_TRUE(BoxShows(L"问题"));
}

TEST_F(UninstallerWindowTest, AnotherProgramBringsItToTheFrontForAMoment) {
    OpenWindow(L"[Uninstall]\r\na=3\r\n");
    ShowWindow(window_->GetHWND(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window_->GetHWND()));
    // The message restores the minimized window and makes it topmost for a moment; the topmost
    // style is later cleared on its own.
    window_->SendMessage(WM_ACTIVATE_INSTANCE);
    auto topmost = [&] {
        return (GetWindowLongW(window_->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    };
    EXPECT_FALSE(IsIconic(window_->GetHWND()));
    EXPECT_TRUE(IsWindowVisible(window_->GetHWND()));
    EXPECT_TRUE(topmost());
    EXPECT_TRUE(PumpUntil([&] { return !topmost(); }));
}

TEST_F(UninstallerWindowTest, TheProgressBarGlidesInTenFrames) {
    OpenWindow(L"[Uninstall]\r\na=3\r\n");
    auto* bar = static_cast<DuiLib::CAnimateProgressUI*>(Control(L"prog"));
    ASSERT_NE(nullptr, bar);
    ::SendMessageW(window_->GetHWND(), WM_UNINST_PROGRESS, 100, 20);
    // The bar first settles at 20, so the next glide starts from a known value.
    ASSERT_TRUE(PumpUntil([&] { return bar->GetValue() == 20 && !bar->IsGliding(); }));
    ::SendMessageW(window_->GetHWND(), WM_UNINST_PROGRESS, 100, 40);
    std::vector<int> seen;
    const DWORD start = GetTickCount();
    // Each distinct value is recorded after a dispatched message, until the glide stops at 40.
    while (bar->IsGliding() || seen.empty() || seen.back() != 40) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) DispatchMessageW(&msg);
            if (seen.empty() || seen.back() != bar->GetValue()) seen.push_back(bar->GetValue());
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        ASSERT_LT(GetTickCount() - start, kGuardMs);
    }
    // From 20 to 40 in ten frames is (40 - 20) / 10 = 2 per frame, so eleven values including the
    // start.
    EXPECT_EQ((std::vector<int>{20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40}), seen);
    // The label shows 40 out of the maximum of 100 as 40%.
    EXPECT_EQ(L"正在卸载中，请稍候（40%）...", Control(L"labelprog")->GetText().Str());
    // Above the maximum it glides to the maximum; detached, it jumps.
    bar->SetValue(250);
    // 250 is clamped to the maximum of 100 and glided to.
    ASSERT_TRUE(PumpUntil([&] { return !bar->IsGliding() && bar->GetValue() == 100; }));
    DuiLib::CAnimateProgressUI detached;
    detached.SetValue(60);
    EXPECT_EQ(60, detached.GetValue());
}

}  // namespace
