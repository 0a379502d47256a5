/*
 * Runs a modal question over the main window, which is disabled and covered while it is up, with a
 * 10 ms timer that shows the cover again if it disappears. ShowConfirmWnd hides the checking
 * window, creates the dialog, sets its buttons and texts, and runs it through ShowModalOwned so
 * that the object outlives its window. InitWindow and OnFinalMessage form a pair: the first
 * disables and covers the main window, the second enables, focuses and uncovers it again.
 */
#include "msg_wnd3.h"

#include <memory>

#include "cover.h"
#include "main_window.h"
#include "msg_wnd.h"

void CMsgWnd3::InitWindow() {
    HWND main = main_window::Handle();
    ::EnableWindow(main, FALSE);
    // The cover goes up first. The topmost / not-topmost pair after it then raises this dialog
    // above the cover and other windows once, without keeping it pinned on top.
    ShowCoverWindow(main, true);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(m_hWnd);
}

// This undoes InitWindow before the base class runs. The base was built with deleteWhenDestroyed
// false, so the object stays alive for ShowConfirmWnd to read.
void CMsgWnd3::OnFinalMessage(HWND hWnd) {
    HWND main = main_window::Handle();
    ::EnableWindow(main, TRUE);
    ::SetForegroundWindow(main);
    ShowCoverWindow(main, false);
    CSkinDialog::OnFinalMessage(hWnd);
}

void CMsgWnd3::OnClick(DuiLib::TNotifyUI& msg) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn" || name == L"cancel_btn")
        Close(0);
    else if (name == L"confirm_btn")
        Close(1);
}

LRESULT CMsgWnd3::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Alt+F4 is swallowed, so the question ends only through its buttons or Esc.
    if (uMsg == WM_SYSKEYDOWN && wParam == VK_F4) {
        bHandled = TRUE;
        return 0;
    }
    // This is the 10 ms timer that ShowConfirmWnd starts. Whenever the cover is no longer visible,
    // it is shown again and this dialog is brought back in front of it.
    if (uMsg == WM_TIMER && wParam == kCoverTimer) {
        HWND cover = CCover::GetInstance()->GetHWND();
        if (!::IsWindowVisible(cover)) {
            ShowCoverWindow(main_window::Handle(), true);
            ::SetForegroundWindow(m_hWnd);
        }
        bHandled = TRUE;
        return 0;
    }
    return CSkinDialog::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT CMsgWnd3::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == VK_ESCAPE) {
        Close(0);
        return TRUE;
    }
    return FALSE;
}

void CMsgWnd3::SetButtonMode(int flag, int mode) {
    // A flag other than 0 or 1 leaves the whole layout untouched, even when the mode is valid.
    if (flag != 0 && flag != 1) return;
    auto* icon = Find<DuiLib::CControlUI>(L"log");
    auto* oneButton = Find<DuiLib::CControlUI>(L"button1");
    auto* twoButtons = Find<DuiLib::CControlUI>(L"button2");
    if (mode == 2) {
        if (icon) icon->SetBkImage(L"file='button\\tishi2.png'");
        if (auto* confirm = Find<DuiLib::CControlUI>(L"confirm_btn"))
            confirm->SetText(flag == 1 ? L"确定" : L"升级");
        if (oneButton) oneButton->SetVisible(false);
        if (twoButtons) twoButtons->SetVisible(true);
    } else if (mode == 1) {
        if (icon) icon->SetBkImage(L"file='button\\tishi1.png'");
        if (oneButton) oneButton->SetVisible(true);
        if (twoButtons) twoButtons->SetVisible(false);
    }
}

int ShowConfirmWnd(HWND owner, const std::wstring& text, int flag, int mode) {
    if (HWND checking = CMsgWnd::CheckingInstance()->GetHWND(); ::IsWindowVisible(checking))
        ::ShowWindow(checking, SW_HIDE);
    // Owned here, not deleted by its own window: the modal loop still reads
    // the object after the window is gone.
    auto window = std::make_unique<CMsgWnd3>();
    // A window that cannot be created answers 0, the same as a cancel, and no timer is started.
    if (!window->Create(owner, L"msgwnd3Modal", 0x96C80008, 0)) return 0;
    ::SetTimer(window->GetHWND(), CMsgWnd3::kCoverTimer, 10, nullptr);
    window->SetButtonMode(flag, mode);
    DuiLib::CPaintManagerUI& manager = window->GetPaintManager();
    if (auto* title = manager.FindControl(L"MessageTitle")) title->SetText(L"提示");
    if (!text.empty())
        if (auto* message = manager.FindControl(L"MessageText")) message->SetText(text.c_str());
    window->CenterWindow();
    // The modal result is the code given to Close. ShowModalOwned destroys a window that is still
    // open before unique_ptr frees the object.
    return static_cast<int>(ShowModalOwned(*window));
}
