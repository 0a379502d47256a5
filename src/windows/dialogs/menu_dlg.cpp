#include "menu_dlg.h"

#include <memory>

#include "abouts.h"
#include "cover.h"
#include "download_list.h"
#include "main_window.h"
#include "page_window_opener.h"
#include "set_dlg.h"

namespace {
constexpr DWORD kModalStyle = 0x16CF0000;
}

CMyMenuDlg* CMyMenuDlg::GetInstance() {
    static CMyMenuDlg menu;
    return &menu;
}

void CMyMenuDlg::InitWindow() { UpdateMenuState(); }

void CMyMenuDlg::OnFinalMessage(HWND) {}

LRESULT CMyMenuDlg::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void CMyMenuDlg::UpdateMenuState() {
    if (auto* item = Find<DuiLib::CControlUI>(L"downset"))
        item->SetEnabled(main_window::PendingDownloadCount() == 0);
}

LRESULT CMyMenuDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_MOUSELEAVE) ShowWindow(false, false);
    return CSkinDialog::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CMyMenuDlg::OnClick(DuiLib::TNotifyUI& msg) {
    ShowWindow(false, false);
    HWND main = main_window::Handle();
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"downset") {
        ShowCoverWindow(main, true);
        // Owned here: the modal loop still reads the object after its window
        // is gone.
        auto settings = std::make_unique<CSet>();
        if (settings->Create(m_hWnd, L"set", kModalStyle, 0)) {
            settings->CenterWindow();
            ShowModalOwned(*settings);
        }
        // The menu put the cover up, so it takes it down however the
        // dialog was closed (its close button, Esc, the system close).
        ShowCoverWindow(main, false);
    } else if (name == L"downmanage") {
        ShowCoverWindow(main, true);
        RunPageWindowModal<CDownLoadList>(m_hWnd, L"DownLoadListWnd", kModalStyle, false);
        ShowCoverWindow(main, false);
    } else if (name == L"abouts") {
        ShowCoverWindow(main, true);
        RunPageWindowModal<CAbouts>(m_hWnd, L"MyAboutFrameWnd", kModalStyle, false);
        ShowCoverWindow(main, false);
    }
    if (name == L"version") main_window::CheckForUpdateByUser();
    main_window::FocusBrowser();
}

void ShowMainMenu(HWND mainWindow) {
    CMyMenuDlg* menu = CMyMenuDlg::GetInstance();
    // An owned popup rather than a child window: the browser's view lies
    // above the main window's child windows and would hide the menu.
    if (!::IsWindow(menu->GetHWND())) {
        menu->Create(mainWindow, L"D", WS_POPUP, WS_EX_TOOLWINDOW);
        menu->ShowWindow(true, false);
    } else {
        menu->UpdateMenuState();
        menu->ShowWindow(!::IsWindowVisible(menu->GetHWND()), false);
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(mainWindow, &cursor);
    POINT at{cursor.x - 60, 52};
    ::ClientToScreen(mainWindow, &at);
    RECT client{};
    ::GetClientRect(menu->GetHWND(), &client);
    ::MoveWindow(menu->GetHWND(), at.x, at.y, client.right, client.bottom, TRUE);
}
