/*
 * Shared steps of the account windows. The page address is built from the deployment's pages host,
 * and a plain load is started once the browser exists. A second load then carries the user's
 * tokens in its headers, with the load count telling the first load end from later ones. The file
 * also covers the error page's buttons, in-place opening of bridge-served addresses, and handing a
 * failed login back to the main window.
 */
#include "service_page_window.h"

#include "app_globals.h"
#include "deploy_settings.h"
#include "frame_message.h"
#include "main_window.h"
#include "page_bridge_origin.h"
#include "user.h"

// Plain concatenation: the path must bring its own leading slash.
std::wstring ServicePageAddress(const wchar_t* path) {
    return GetDeploySettings().pagesHost + path;
}

// An empty address is refused before the bridge is asked.
bool IsLoadableInPageWindow(const std::wstring& url) {
    return !url.empty() && DuiLib::IsBridgeOrigin(CefString(url));
}

CServicePageWindow::CServicePageWindow(const Shape& shape, const wchar_t* pagePath)
    : CPageWindow(shape), m_pageAddress(ServicePageAddress(pagePath)) {}

void CServicePageWindow::Notify(DuiLib::TNotifyUI& msg) { WindowImplBase::Notify(msg); }

void CServicePageWindow::OnClick(DuiLib::TNotifyUI& msg) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn") {
        Close(1);
    } else if (name == L"refresh" && m_pBrowser) {
        // Count 0 makes the next load end send the authorised request again, as on the first load.
        m_loadCount = 0;
        m_pBrowser->LoadURL(m_pageAddress);
    }
}

LRESULT CServicePageWindow::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
    // bHandled stays FALSE, so the cover comes down and the close still goes on.
    if (uMsg == WM_CLOSE && m_pBrowser) RemoveMainCover();
    bHandled = FALSE;
    return 0;
}

void CServicePageWindow::PrepareShowAgain(bool showWaitPage) {
    if (!m_pBrowser) return;
    if (showWaitPage) SelectTab(kWaitTab);
    m_loadCount = 0;
    m_pBrowser->Reload();
}

void CServicePageWindow::StartPlainLoad() {
    // Read on the browser's thread, which is why the load count is atomic.
    if (m_loadCount != 0) return;
    RunOnWindowThread([this] {
        SelectTab(kWaitTab);
        PlaceBrowserInPane();
        if (m_pBrowser) m_pBrowser->LoadURL(m_pageAddress);
    });
}

void CServicePageWindow::ShowWaitPageWhileFirstLoading() {
    if (m_loadCount == 0) RunOnWindowThread([this] { SelectTab(kWaitTab); });
}

void CServicePageWindow::SendAuthorisedRequest(bool withPartnerToken) {
    std::string accessToken, partnerToken;
    // Without a signed-in user both tokens stay empty, and the headers go out with empty values.
    if (auto user = main_window::User()) {
        accessToken = user->GetAccessToken();
        if (withPartnerToken) partnerToken = user->GetVantorToken();
    }
    CefRequest::HeaderMap headers;
    headers.emplace("Accept", "form-data");
    headers.emplace("access-token", accessToken);
    if (withPartnerToken) headers.emplace("vantor-token", partnerToken);
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->Set(m_pageAddress, "GET", headers);
    if (m_pBrowser) m_pBrowser->LoadRequest(request);
    m_loadCount = 1;
}

bool CServicePageWindow::ShowsPageAddress(bool blankToo) {
    const std::wstring url = CurrentUrl();
    return url == m_pageAddress || (blankToo && url == L"about:blank");
}

void CServicePageWindow::PostLoginFailure(WPARAM stateWParam) {
    // The signed-in flag is cleared before either message is posted.
    AppGlobals().SetSignedIn(0);
    HWND main = main_window::Handle();
    ::PostMessageW(main, UserStateChanged, stateWParam, 1);
    ::PostMessageW(main, Login, 0, 0);
}

bool CServicePageWindow::OpenWindowInPlace(const std::string& params) {
    if (params.size() <= 2) return false;
    const std::wstring url = ReadPageParams(params).url;
    if (!IsLoadableInPageWindow(url) || !m_pBrowser) return false;
    m_pBrowser->LoadURL(url);
    return true;
}
