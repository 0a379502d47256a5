// The main window's messages: its own FrameMessage values, the messages it
// posts itself from other threads, the standard messages it handles, the
// request engine's result dispatch and the close path.
#include <json/json.h>

#include <memory>

#include "app_globals.h"
#include "browser_runtime_once.h"
#include "cover.h"
#include "debug_log.h"
#include "down_progress.h"
#include "download_record.h"
#include "download_task_ids.h"
#include "frame_message.h"
#include "json_text.h"
#include "main_frame.h"
#include "menu_dlg.h"
#include "msg_wnd.h"
#include "msg_wnd2.h"
#include "page_address.h"
#include "process_window_utils.h"
#include "result_codes.h"
#include "text_convert.h"

namespace {

// CopyDataText caps every WM_COPYDATA text at this many wide characters, whatever cbData says.
constexpr size_t kMaxCopyDataChars = 8192;
// The menu stays shown while the cursor is over the menu button or up to this many pixels below
// it. Outside that area, OnMouseMoveOverMenu hides the menu.
constexpr int kMenuAreaBelowButton = 95;
// A user name wider than this many pixels is cut by FitTextToWidth with "...", and the full text
// goes to the tooltip.
constexpr int kMaxUserNameWidth = 180;
constexpr int kUserNameEllipsisAt = 8;

// The wide text of a WM_COPYDATA block: read only within cbData, up to the
// first zero, at most kMaxCopyDataChars characters.
std::wstring CopyDataText(const COPYDATASTRUCT* data) {
    // A null block or a null data pointer gives an empty string, which OnCopyData then fails to
    // parse and ignores.
    if (!data || !data->lpData) return std::wstring();
    // cbData counts bytes, so an odd byte is dropped. For example, 7 bytes give 3 characters, and
    // 20000 bytes give 10000 characters, cut to 8192.
    const size_t count = std::min<size_t>(data->cbData / sizeof(wchar_t), kMaxCopyDataChars);
    const auto* chars = static_cast<const wchar_t*>(data->lpData);
    size_t length = 0;
    while (length < count && chars[length] != L'\0') ++length;
    // The scan stops at the first zero or at count, so text with no terminator is never read past
    // the block.
    return std::wstring(chars, length);
}

}  // namespace

// Cases that end with break fall through to bHandled = FALSE, so the default handling still sees
// them. Only Upgrade and WM_DROPFILES set bHandled to TRUE and return their own result.
LRESULT CqvrsWorkFrame::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            BOOL& bHandled) {
    switch (uMsg) {
        // Posted by this window's own slots and threads.
        case BrowserCreatedMessage:
            OnBrowserCreated();
            break;
        case PageLoadEndedMessage: {
            // The poster allocated the string with new and hands it over in lParam, and unique_ptr
            // frees it on every path. A pointer posted twice would be freed twice.
            std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(lParam));
            OnPageLoadEnded(*url, wParam != 0);
            break;
        }
        case LoadAddressMessage: {
            std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(lParam));
            // The string is freed even when the browser is gone or the window is quitting, so a
            // late post does not leak.
            if (m_pBrowser && !m_quit) m_pBrowser->LoadURL(*url);
            break;
        }
        case SelectTabMessage:
            SelectTab(static_cast<int>(wParam));
            break;
        case StartLoadFailedMessage:
            OnStartLoadFailed();
            break;
        case StartPageLoadedMessage:
            OnStartPageLoaded();
            break;
        case SplashWaitOverMessage:
            OnSplashWaitOver();
            break;
        case DownloadProgressMessage:
            // DeliverDownloadProgress takes ownership of the ProgressReport that
            // PostDownloadProgress put in lParam.
            DeliverDownloadProgress(static_cast<int>(wParam), lParam);
            break;
        case WM_TIMER:
            // Only SplashRewindTimer is acted on; any other timer id passes through unhandled.
            if (wParam == SplashRewindTimer) OnSplashRewindTick();
            break;
        case HideCoverMessage:
            ShowCoverWindow(m_hWnd, false);
            break;
        case UpToDateMessage:
            ShowUpToDate();
            break;

        // FrameMessage.
        case UserStateChanged:
            // OnRequestResult posts lParam 1 on an expired token; any other value is taken as
            // signed in.
            OnUserStateChanged(lParam);
            break;
        case FrameMessage::Login:
            // A Login posted while already signed in does nothing.
            if (!AppGlobals().GetSignedIn()) Login();
            break;
        case FrameMessage::AutoLogin:
            AutoLogin();
            break;
        case DownloadFinished: {
            // The record is freed after OnDownloadFinished returns; a null lParam is skipped.
            std::unique_ptr<DownloadRecord> record(reinterpret_cast<DownloadRecord*>(lParam));
            if (record) OnDownloadFinished(*record);
            break;
        }
        case DownloadStarted: {
            std::unique_ptr<QVRS::DownloaderTask> task(
                reinterpret_cast<QVRS::DownloaderTask*>(lParam));
            // A null task is passed on as id 0.
            OnDownloadStarted(task ? task->id : 0);
            break;
        }
        case DownInfoReady: {
            std::unique_ptr<QVRS::DownInfo> answer(reinterpret_cast<QVRS::DownInfo*>(lParam));
            if (answer) OnAllowanceAnswer(*answer);
            break;
        }
        case DownloadAddressReady: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (text) OnAddressAnswer(*text);
            break;
        }
        case DownloadNoticeMessage:
            OnDownloadNotice(wParam, lParam);
            break;
        case HeadPictureReadyMessage: {
            std::unique_ptr<std::wstring> picture(reinterpret_cast<std::wstring*>(lParam));
            // The path is applied only when the head control exists; the string is freed either
            // way.
            if (m_pHead && picture) m_pHead->SetBkImage(picture->c_str());
            break;
        }
        case DownloadFailed:
            ShowMessageWnd(m_hWnd, L"下载提示", L"下载失败");
            break;
        case RecreateBrowser:
            OnRecreateBrowser();
            break;
        case NetworkError:
            OnNetworkError();
            break;
        case OpenMember:
            OpenMemberWindow(static_cast<int>(wParam));
            break;
        case OpenUserDetail:
            OpenUserDetailWindow();
            break;
        case OpenOrders:
            OpenOrderWindow();
            break;
        case OpenDownloadList:
            OpenDownloadListWindow();
            break;
        case OpenMyDetail:
            OpenMyDetailWindow();
            break;
        case Upgrade:
            // The update window learns from the result whether the package
            // started.
            bHandled = TRUE;
            // OnUpgrade's value is returned to the sender instead of 0.
            return OnUpgrade(wParam, lParam);

        // Standard messages.
        case WM_MOVE:
            OnMainWindowMoved(wParam, lParam);
            break;
        case WM_CLOSE:
            OnCloseWindow();
            break;
        case WM_COPYDATA:
            OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wParam, so they are masked off before comparing
            // with SC_CLOSE.
            if ((wParam & 0xFFF0) == SC_CLOSE) ConfirmExit();
            break;
        case WM_MOUSEMOVE:
            // Every mouse move over this window checks whether the menu should be hidden.
            OnMouseMoveOverMenu();
            break;
        case WM_DROPFILES: {
            auto drop = reinterpret_cast<HDROP>(wParam);
            // Index 0xFFFFFFFF makes DragQueryFileW return the number of dropped files.
            const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                // DragQueryFileW truncates names longer than MAX_PATH.
                wchar_t name[MAX_PATH] = {};
                ::DragQueryFileW(drop, i, name, MAX_PATH);
                WIN32_FIND_DATAW found{};
                HANDLE search = ::FindFirstFileW(name, &found);
                if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
            }
            ::DragFinish(drop);
            // DragFinish has already released the drop handle, so it must not be used after this.
            bHandled = TRUE;
            return 1;
        }
        default:
            // Login, download, update and the account windows' messages are
            // handled by their flows.
            break;
    }
    bHandled = FALSE;
    return 0;
}

void CqvrsWorkFrame::FocusMainBrowser() {
    // With no browser, SetFocus gets null, which leaves no window with keyboard focus.
    HWND browser = m_pBrowser ? m_pBrowser->GetHwnd() : nullptr;
    ::SetFocus(browser);
}

void CqvrsWorkFrame::OnMainWindowMoved(WPARAM wParam, LPARAM lParam) {
    // The notice and message windows are repainted only while visible. The card window instead
    // gets the move forwarded with the same parameters whenever its handle is a window, visible or
    // not.
    if (CMsgWnd* notice = CMsgWnd::NoticeInstance(); ::IsWindowVisible(notice->GetHWND()))
        ::InvalidateRect(notice->GetHWND(), nullptr, TRUE);
    if (HWND card = CMsgWnd2::GetInstance()->GetHWND(); ::IsWindow(card))
        ::PostMessageW(card, WM_MOVE, wParam, lParam);
    if (CMsgWnd* message = CMsgWnd::MessageInstance(); ::IsWindowVisible(message->GetHWND()))
        ::InvalidateRect(message->GetHWND(), nullptr, TRUE);
}

void CqvrsWorkFrame::OnDownloadStarted(int taskId) {
    // A head-picture download starts silently. The update package's start is reposted as
    // UpdateDownloadStarted. Any other download shows the notice only while the card window is
    // hidden.
    if (taskId == kHeadPictureTask) return;
    if (taskId == kUpdatePackageTask) {
        ::PostMessageW(m_hWnd, UpdateDownloadStarted, 0, 0);
        return;
    }
    if (!::IsWindowVisible(CMsgWnd2::GetInstance()->GetHWND()))
        ShowNoticeWnd(m_hWnd, L"正在下载文件……");
}

void CqvrsWorkFrame::OnNetworkError() {
    // The cover stays up until the modal message returns, then is hidden.
    HWND cover = ShowCoverWindow(m_hWnd, true);
    ShowModalMessageWnd(cover, L"网络错误", L"         请检测网络是否连接！      ", 4000);
    ShowCoverWindow(m_hWnd, false);
}

void CqvrsWorkFrame::OnUserStateChanged(LPARAM signedOut) {
    CAppGlobals& globals = AppGlobals();
    // Only lParam 1 runs the sign-out branch; every other value runs the signed-in branch.
    if (signedOut == 1) {
        m_pUserManage->Logout();
        if (m_pPersonal) m_pPersonal->SetVisible(true);
        if (m_pHead) m_pHead->SetVisible(false);
        if (m_pUserName) m_pUserName->SetVisible(false);
        if (m_pMember) m_pMember->SetVisible(true);
        {
            // The lock is held only while the task list and the deferred download are cleared, not
            // during PartnerLogout.
            Korvix::CAutoLock lock(&m_taskLock);
            m_tasks.clear();
            m_deferredDownload.reset();
        }
        PartnerLogout();
    } else {
        const SignedInUserCopy user = globals.GetUserCopy();
        const std::wstring picture =
            page_address::HeadPictureFile(globals.GetCachePathCopy(), user.picture);
        // A cached picture is shown at once if its file exists. The download is requested whenever
        // the user has a picture address, with the same file as its target.
        if (m_pHead && ::GetFileAttributesW(picture.c_str()) != INVALID_FILE_ATTRIBUTES)
            m_pHead->SetBkImage(picture.c_str());
        if (!user.picture.empty())
            QVRS::CDownloader::GetInstance()->AddTask(
                kHeadPictureTask, Korvix::NarrowToWide(user.picture, CP_UTF8), picture, 0, picture);
        if (m_pPersonal) m_pPersonal->SetVisible(false);
        if (m_pHead) {
            m_pHead->SetVisible(true);
            // The background is set again here whether or not the file exists.
            m_pHead->SetBkImage(picture.c_str());
            m_pHead->SetAttribute(L"foreimage", GetVipImageAttr(user.vip));
        }
        if (m_pUserName) m_pUserName->SetVisible(true);
        // The member entry is shown for every vip value other than 1.
        if (m_pMember) m_pMember->SetVisible(user.vip != 1);
        ResumeDeferredDownload();
    }
    if (!m_pUserName) return;
    // The label is rebuilt in both branches from a fresh user copy, and its text is capped at 128
    // characters before measuring.
    std::wstring text = L"ID: " + Korvix::NarrowToWide(globals.GetUserCopy().userId, CP_UTF8);
    if (text.size() > 128) text.resize(128);
    m_pUserName->SetText(text.c_str());
    const int width = TextWidth(text);
    // For example, a width of 230 exceeds 180: the text is cut, the control width becomes the cut
    // text's width plus 2, and the tooltip keeps the full text. A width of 120 simply gives a
    // control width of 122.
    if (width > kMaxUserNameWidth) {
        const std::wstring cut = FitTextToWidth(text, kMaxUserNameWidth, m_hWnd, &m_PaintManager,
                                                kUserNameEllipsisAt, 0, L"...");
        m_pUserName->SetAttribute(L"width", std::to_wstring(TextWidth(cut) + 2).c_str());
        m_pUserName->SetToolTip(text.c_str());
        m_pUserName->SetText(cut.c_str());
    } else {
        m_pUserName->SetAttribute(L"width", std::to_wstring(width + 2).c_str());
    }
}

// Text is measured with the paint manager's font 0 on the window DC. The old font is selected back
// before the DC is released.
int CqvrsWorkFrame::TextWidth(const std::wstring& text) {
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = ::SelectObject(dc, m_PaintManager.GetFont(0));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    return size.cx;
}

void CqvrsWorkFrame::OnRecreateBrowser() {
    // Nothing is done with no browser, while quitting or after the browser runtime is shut down.
    if (!m_pBrowser || m_quit || BrowserRuntimeShutDown()) return;
    m_pBrowser->SetVisible(false);
    m_pBrowser->CloseCefWindow();
    {
        std::lock_guard lock(m_addressLock);
        // The home address goes into m_reloadAddress under m_addressLock; OnLoadCompleteNotice
        // reads it later to decide on a reload.
        if (!m_homeAddress.empty()) m_reloadAddress = m_homeAddress;
    }
    // The old control stays in its pane, hidden: the browser's view went
    // with its closed browser.
    auto* browser = new CCefBrowserUI(m_hWnd, this);
    browser->SetBrowserName(L"MainBrowser");
    // If the pane is not a container, the new browser is not added, but it still becomes
    // m_pBrowser.
    if (auto* pane = dynamic_cast<DuiLib::CContainerUI*>(m_pBrowserPan)) pane->Add(browser);
    m_pBrowser = browser;
    // Page functions are registered on the new browser before it is shown.
    RegisterPageFunctions();
    m_pBrowser->SetVisible(true);
}

void CqvrsWorkFrame::OnCloseWindow() {
    // Threads are stopped and the login agent ended before the quit is posted. The browser runtime
    // is shut down last, and only when a browser exists.
    StopThreads();
    EndInteractiveLoginAgent();
    ::PostQuitMessage(-1);
    if (m_pBrowser) ShutdownBrowserRuntimeOnce();
}

void CqvrsWorkFrame::OnCopyData(const COPYDATASTRUCT* data) {
    // The wide text is converted to UTF-8 before JSON parsing.
    const std::string text = Korvix::WideToNarrow(CopyDataText(data), CP_UTF8);
    Json::Value root;
    if (!ParseJsonText(text, root)) return;
    // Only an object with a string "msgInfo" is shown; an empty msgInfo is ignored.
    if (!root.isObject() || !root["msgInfo"].isString()) return;
    const std::string info = root["msgInfo"].asString();
    if (info.empty()) return;
    ShowMessageWnd(m_hWnd, L"pdf错误提示", Korvix::NarrowToWide(info, CP_UTF8));
}

void CqvrsWorkFrame::OnMouseMoveOverMenu() {
    if (!m_pMenuBtn) return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    // GetPos gives client coordinates, so the cursor was converted from screen coordinates to
    // match. The right and bottom edges are exclusive.
    RECT area = m_pMenuBtn->GetPos();
    area.bottom += kMenuAreaBelowButton;
    const bool inside = cursor.x >= area.left && cursor.x < area.right && cursor.y >= area.top &&
                        cursor.y < area.bottom;
    if (inside) return;
    CMyMenuDlg* menu = CMyMenuDlg::GetInstance();
    // The menu is hidden only when its window exists and is visible.
    if (::IsWindow(menu->GetHWND()) && ::IsWindowVisible(menu->GetHWND()))
        menu->ShowWindow(false, false);
}

// On the engine's threads: everything reaches the window by posting.
void CqvrsWorkFrame::OnRequestResult(int request, int result) {
    // Results 1 and 200 count as success, and every upgrade request counts as success whatever its
    // result. For example, ReqUpgrade with 500 goes to OnUpgradeCheckResult(500).
    const bool success = result == 1 || result == 200 || request == QVRS::ReqUpgrade;
    const bool downloadRequest = request == QVRS::ReqAuthDownload || request == QVRS::ReqDownInfo;
    // A failed request 16 or 17 ends the downloads it took out unanswered.
    if (downloadRequest) OnDownloadRequestResult(request, success);
    if (success) {
        if (request == QVRS::ReqVantorLogin)
            OnPartnerLoginResult(result);
        else if (request == QVRS::ReqUpgrade)
            OnUpgradeCheckResult(result);
        return;
    }
    // On 100014, the user is signed out and UserStateChanged is posted with 1. The thread then
    // sleeps 500 ms and posts Login, so sign-out is handled before the login check on GetSignedIn.
    if (result == 100014) {
        DebugLogW(L"Token 过期，或者被修改，需要重新登陆\r\n");
        m_pUserManage->Logout();
        ::PostMessageW(m_hWnd, UserStateChanged, 0, 1);
        ::Sleep(500);
        ::PostMessageW(m_hWnd, FrameMessage::Login, 0, 0);
        // A partner-login request still gets its result on this path and on the general failure
        // path.
        if (request == QVRS::ReqVantorLogin) OnPartnerLoginResult(result);
        return;
    }
    if (request == QVRS::ReqVantorLogin) OnPartnerLoginResult(result);
    // The formatted text only goes to the debug log; the window just receives NetworkError.
    wchar_t text[128];
    swprintf(text, 128, L"数据请求失败，错误码：%d [NetworkRequestType=%d]", result, request);
    ::PostMessageW(m_hWnd, NetworkError, 0, 0);
    DebugLogW(L"%s\r\n", text);
}
