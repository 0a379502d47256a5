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

}  // namespace

int CqvrsWorkFrame::OpenMemberWindow(int flag) {
    if (AppGlobals().GetSignedIn() && AppGlobals().GetUserCopy().vip == 1 && flag == 0) {
        ShowCoverWindow(m_hWnd, false);
        return 1;
    }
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
        m_pUserDetail->PrepareShowAgain(true);
        m_pUserDetail->CenterWindow();
        m_pUserDetail->ShowWindow(true, true);
        return 1;
    }
    m_pUserDetail = new CUserDetail();
    m_pUserDetail->Create(m_hWnd, L"CDetailWnd", kPageWindowStyle, 0);
    m_pUserDetail->CenterWindow();
    m_pUserDetail->ShowWindow(true, true);
    return 0;
}

int CqvrsWorkFrame::OpenOrderWindow() {
    ShowCoverWindow(m_hWnd, true);
    if (KeptWindowAlive(m_pOrderWindow)) {
        m_pOrderWindow->CenterWindow();
        m_pOrderWindow->PrepareShowAgain(false);
        ::SetForegroundWindow(m_pOrderWindow->GetHWND());
        m_pOrderWindow->ShowWindow(true, true);
        return 1;
    }
    m_pOrderWindow = new CMyOrderFrame();
    m_pOrderWindow->Create(m_hWnd, L"MyOrderFrame", kPageWindowStyle, 0);
    m_pOrderWindow->CenterWindow();
    ::SetForegroundWindow(m_pOrderWindow->GetHWND());
    m_pOrderWindow->ShowWindow(true, true);
    return 0;
}

int CqvrsWorkFrame::OpenMyDetailWindow() {
    ShowCoverWindow(m_hWnd, true);
    if (KeptWindowAlive(m_pMyDetail)) {
        m_pMyDetail->CenterWindow();
        m_pMyDetail->PrepareShowAgain(true);
        ::SetForegroundWindow(m_pMyDetail->GetHWND());
        m_pMyDetail->ShowWindow(true, true);
        return 1;
    }
    m_pMyDetail = new CMyDetailFrame();
    m_pMyDetail->Create(m_hWnd, L"MyDetailFrameWnd", kPageWindowStyle, 0);
    m_pMyDetail->CenterWindow();
    m_pMyDetail->ShowWindow(true, true);
    return 0;
}

int CqvrsWorkFrame::OpenDownloadListWindow() {
    ShowCoverWindow(m_hWnd, true);
    RunPageWindowModal<CDownLoadList>(m_hWnd, L"DownLoadListWnd", kPageWindowStyle, false);
    return 1;
}
