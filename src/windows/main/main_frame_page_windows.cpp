// The main window's openers of the page windows: the membership purchase and
// the download list for one showing, the user-detail card, the orders window
// and the user centre kept for later showings.
#include "abouts.h"
#include "app_globals.h"
#include "cover.h"
#include "download_list.h"
#include "main_frame.h"
#include "msg_wnd.h"
#include "my_detail_frame.h"
#include "my_order_frame.h"
#include "open_member.h"
#include "page_window_opener.h"
#include "user_detail.h"

namespace {

constexpr DWORD kPageWindowStyle = 0x96C80000;

// A kept window whose handle is gone (closed by its "closebtn") is deleted
// and made anew; true when the kept one can be shown again.
template <typename Window>
bool KeptWindowAlive(Window*& window) {
    if (!window) return false;
    if (::IsWindow(window->GetHWND())) return true;
    delete window;
    window = nullptr;
    return false;
}

// The orders window and the user centre, over the cover: shown again (load
// count 0, the waiting page when `waitPageAgain`, a reload, to the
// foreground) while its handle lives, else made anew (to the foreground only
// when `foregroundWhenNew`). 1 when shown again, 0 when made.
template <typename Window>
int ShowKeptServiceWindow(HWND main, Window*& window, LPCTSTR windowName, bool waitPageAgain,
                          bool foregroundWhenNew) {
    ShowCoverWindow(main, true);
    if (KeptWindowAlive(window)) {
        window->CenterWindow();
        window->PrepareShowAgain(waitPageAgain);
        ::SetForegroundWindow(window->GetHWND());
        window->ShowWindow(true, true);
        return 1;
    }
    window = new Window();
    window->Create(main, windowName, kPageWindowStyle, 0);
    window->CenterWindow();
    if (foregroundWhenNew) ::SetForegroundWindow(window->GetHWND());
    window->ShowWindow(true, true);
    return 0;
}

}  // namespace

int CqvrsWorkFrame::OpenMemberWindow(int flag) {
    if (AppGlobals().GetSignedIn() && AppGlobals().GetUserCopy().vip == 1 && flag == 0) {
        ShowCoverWindow(m_hWnd, false);
        return 1;
    }
    // The membership page pays with the partner token: renew it first when
    // it is old.
    RefreshLoginToken();
    ShowCoverWindow(m_hWnd, true);
    if (CMsgWnd* notice = CMsgWnd::NoticeInstance(); ::IsWindowVisible(notice->GetHWND()))
        notice->ShowWindow(false, false);
    RunPageWindowModal<COpenMember>(m_hWnd, L"COpenMemberWnd", kPageWindowStyle, true);
    ShowCoverWindow(m_hWnd, false);
    return 0;
}

int CqvrsWorkFrame::OpenUserDetailWindow() {
    ShowCoverWindow(m_hWnd, true);
    if (KeptWindowAlive(m_pUserDetail)) {
        m_pUserDetail->ShowAgainOverCover();
        return 1;
    }
    m_pUserDetail = new CUserDetail();
    m_pUserDetail->Create(m_hWnd, L"CDetailWnd", kPageWindowStyle, 0);
    m_pUserDetail->CenterWindow();
    m_pUserDetail->ShowWindow(true, true);
    return 0;
}

int CqvrsWorkFrame::OpenOrderWindow() {
    return ShowKeptServiceWindow(m_hWnd, m_pOrderWindow, L"MyOrderFrame", false, true);
}

int CqvrsWorkFrame::OpenMyDetailWindow() {
    return ShowKeptServiceWindow(m_hWnd, m_pMyDetail, L"MyDetailFrameWnd", true, false);
}

int CqvrsWorkFrame::OpenDownloadListWindow() {
    ShowCoverWindow(m_hWnd, true);
    RunPageWindowModal<CDownLoadList>(m_hWnd, L"DownLoadListWnd", kPageWindowStyle, false);
    return 1;
}
