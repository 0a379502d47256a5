/*
 * The user-detail card. The first load end after a plain load sends the authorised request, and
 * later load ends pick the page tab or the error tab. Page calls hide the card, post membership,
 * orders or logout messages to the main window, and set the cover flag that decides whether hiding
 * or closing takes the main window's cover down.
 */
#include "user_detail.h"

#include "app_globals.h"
#include "debug_log.h"
#include "frame_message.h"
#include "main_window.h"

CUserDetail::CUserDetail()
    : CServicePageWindow(
          {L"CUserDetailClass", L"UserDetail.xml", L"UserDetailBrowser", L"BrowserPan"},
          L"/user/detail.html") {}

void CUserDetail::InitWindow() {
    FindControlsAndRegister();
    BringToTop();
}

LRESULT CUserDetail::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    // With the flag at 1, closing only hides the card and removes the cover, and bHandled TRUE
    // keeps the window alive. With 0 the close goes on unchanged.
    if (uMsg == WM_CLOSE && m_pBrowser && m_coverFlag == 1) {
        RemoveMainCover();
        ShowWindow(false, true);
        bHandled = TRUE;
    }
    return 0;
}

void CUserDetail::ShowAgainOverCover() {
    m_coverFlag = 1;
    // Showing the wait page resets the load count and reloads, so the authorised request is sent
    // again.
    PrepareShowAgain(true);
    CenterWindow();
    ShowWindow(true, true);
}

void CUserDetail::HideCard() {
    ShowWindow(false, true);
    if (m_coverFlag == 1) RemoveMainCover();
}

void CUserDetail::OnAfterCreated(CefRefPtr<CefBrowser>) {
    if (m_loadCount != 0) return;
    // Runs on the window's thread, so the load is asked for only after the control has finished
    // asking for the browser.
    RunOnWindowThread([this] {
        PlaceBrowserInPane();
        SelectTab(kWaitTab);
        if (m_pBrowser) m_pBrowser->LoadURL(PageAddress());
    });
}

void CUserDetail::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
    RunOnWindowThread([this] { SelectTab(kWaitTab); });
}

void CUserDetail::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefLoadHandler::ErrorCode,
                              const CefString&, const CefString&) {
    RunOnWindowThread([this] { SelectTab(kErrorTab); });
}

void CUserDetail::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {
    RunOnWindowThread([this] { PlaceBrowserInClient(); });
    // Count 0 means this end finished the plain load, so the token-bearing request follows. A
    // later end shows the page only when the frame is on the page address or blank, otherwise the
    // error tab.
    if (m_loadCount == 0) {
        // The token goes into the request only, never into a log.
        SendAuthorisedRequest(false);
        return;
    }
    if (ShowsPageAddress(true)) {
        RunOnWindowThread([this] {
            SelectTab(kPageTab);
            BringToTop();
        });
    } else {
        RunOnWindowThread([this] { SelectTab(kErrorTab); });
    }
}

CefRefPtr<CefValue> CUserDetail::OnCallFunction(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    HWND main = main_window::Handle();
    if (call.name == "closeWindow") {
        m_coverFlag = 1;
        RunOnWindowThread([this] { HideAndUncover(); });
        return BoolReply(true);
    }
    if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
        return BoolReply(true);
    }
    if (call.name == "renew") {
        ::PostMessageW(main, OpenMember, 1, 0);
        RunOnWindowThread([this] { HideAndUncover(); });
        return BoolReply(true);
    }
    if (call.name == "logout") {
        ::PostMessageW(main, UserStateChanged, 0, 1);
        m_coverFlag = 1;
        RunOnWindowThread([this] { HideAndUncover(); });
    } else if (call.name == "getSoftInfo") {
        return SoftInfoReply();
    } else if (call.name == "FailNotice") {
        // Ignored while the count is still 0, during the plain load before the token was sent.
        if (m_loadCount != 0) {
            DebugLogW(L"重新登陆\r\n");
            m_coverFlag = 1;
            PostLoginFailure(1);
            RunOnWindowThread([this] { HideAndUncover(); });
        }
    } else if (call.name == "openWindow") {
        if (call.params.size() <= 2) return BoolReply(false);
        const std::wstring url = ReadPageParams(call.params).url;
        // A membership or orders address hands the cover to that window (flag 0). Any other
        // address leaves the flag alone, and the card hides either way.
        if (url.find(L"package.html") != std::wstring::npos) {
            ::PostMessageW(main, OpenMember, 1, 0);
            m_coverFlag = 0;
        } else if (url.find(L"orders.html") != std::wstring::npos) {
            ::PostMessageW(main, OpenOrders, 0, 0);
            m_coverFlag = 0;
        }
        RunOnWindowThread([this] { HideCard(); });
    }
    // logout, FailNotice and openWindow also reach here and answer false.
    return BoolReply(false);
}
