/*
 * Implements the program's single main window: construction and shutdown, start-up wiring, browser
 * hook-up, page-load handling and the title bar's commands. The constructor attaches the frame to
 * the request engine and the downloader and creates the auto-reset start events; `InitWindow` then
 * finds the skin's controls, registers the page functions and starts the load-watch and watchdog
 * threads. The browser slots run on the runtime's thread, where they touch only atomics and texts
 * guarded by `m_addressLock`, and they hand the rest to the window's thread by posted messages,
 * which `OnBrowserCreated` and `OnPageLoadEnded` handle. Both exit paths lead through
 * `AskExitQuestion`, which `m_exitQuestionOpen` keeps from being asked twice at a time.
 */
#include "main_frame.h"

#include "app_globals.h"
#include "contact_us.h"
#include "cover.h"
#include "debug_log.h"
#include "deploy_settings.h"
#include "frame_message.h"
#include "head_ui.h"
#include "image_anim.h"
#include "menu_dlg.h"
#include "msg_wnd3.h"
#include "network_interface.h"
#include "page_address.h"
#include "process_window_utils.h"
#include "statistics_client.h"

namespace {

// Client rows above this height belong to the title bar; the browser is placed from here down.
constexpr int kTitleBarHeight = 52;

}  // namespace

CqvrsWorkFrame* CqvrsWorkFrame::GetInstance() {
    // A function-local static: one frame per process, built on the first call and destroyed at
    // program exit.
    static CqvrsWorkFrame frame;
    return &frame;
}

CqvrsWorkFrame::CqvrsWorkFrame()
    : m_pUserManage(std::make_unique<CUserManage>()),
      m_pNetwork(std::make_unique<QVRS::CNetworkProtocol>(QVRS::CNetworkInterface::Factory())) {
    m_homeAddress = page_address::StartPage();
    // Both observers are added before `Start` is called.
    m_pNetwork->AddObserver(this);
    m_pNetwork->AddDownloadObserver(this);
    m_pNetwork->Start();
    // Auto-reset and unsignalled at first; a failed creation leaves a null entry, which the
    // destructor skips.
    for (HANDLE& event : m_hStartEvents) event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CqvrsWorkFrame::~CqvrsWorkFrame() {
    // Statistics are shut down and the threads stopped before the engine and the user manager are
    // destroyed; the start events, which those threads use, are closed only after `StopThreads`.
    if (StatisticsClient* statistics = AppGlobals().GetStatistics()) statistics->Shutdown();
    StopThreads();
    m_pNetwork->RemoveObserver(this);
    m_pNetwork->RemoveDownloadObserver(this);
    m_pNetwork.reset();
    m_pUserManage.reset();
    for (HANDLE& event : m_hStartEvents) {
        if (event) ::CloseHandle(event);
        event = nullptr;
    }
    if (m_hWatchdogStop) ::CloseHandle(m_hWatchdogStop);
    m_hWatchdogStop = nullptr;
}

UINT CqvrsWorkFrame::CreateAndShowModal() {
    Create(nullptr, L"WorkFrameWnd", 0x96C80000, WS_EX_WINDOWEDGE);
    CenterWindow();
    ShowCoverWindow(m_hWnd, false);
    ::SetFocus(m_hWnd);
    // The modal loop is the program's message loop; its value is returned once the window closes.
    return ShowModal();
}

void CqvrsWorkFrame::OnFinalMessage(HWND) {}

DuiLib::CControlUI* CqvrsWorkFrame::CreateControl(LPCTSTR pstrClass) {
    if (!pstrClass) return nullptr;
    // "CefBrowser" is matched without regard to case, the other classes exactly; null leaves the
    // class to the kit.
    if (::wcscasecmp(pstrClass, L"CefBrowser") == 0) return new CCefBrowserUI(m_hWnd, this);
    if (std::wstring(pstrClass) == L"CHeadUI") return new CHeadUI();
    if (std::wstring(pstrClass) == L"ImageAnim") return new DuiLib::CImageAnimUI();
    return nullptr;
}

void CqvrsWorkFrame::InitWindow() {
    // Created here, before the watchdog thread that uses it is started below.
    m_hWatchdogStop = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetWindowTextW(m_hWnd, L"Folioka办公(Kedo)");
    ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_MINIMIZEBOX);
    SetIcon(107);

    // Unchecked casts: a control missing from the skin leaves a null pointer, and the browser's
    // users test for it.
    m_pBrowser = static_cast<CCefBrowserUI*>(m_PaintManager.FindControl(L"MainBrowser"));
    m_pHead = static_cast<DuiLib::CButtonUI*>(m_PaintManager.FindControl(L"personalHead"));
    m_pPersonal = static_cast<DuiLib::CButtonUI*>(m_PaintManager.FindControl(L"personal"));
    m_pMember = static_cast<DuiLib::CButtonUI*>(m_PaintManager.FindControl(L"member"));
    m_pMenuBtn = static_cast<DuiLib::CButtonUI*>(m_PaintManager.FindControl(L"menubtn"));
    m_pUserName = static_cast<DuiLib::CButtonUI*>(m_PaintManager.FindControl(L"username"));
    m_pTab = static_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"tab"));
    m_pBrowserPan = m_PaintManager.FindControl(L"BrowserPan");

    // Needs `m_pBrowser`, so it comes after the lookups; without the browser it registers nothing.
    RegisterPageFunctions();

    // Created suspended, so its handle is stored before the thread begins to run.
    m_hLoadWatchThread =
        ::CreateThread(nullptr, 0, LoadWatchThread, this, CREATE_SUSPENDED, nullptr);
    if (m_hLoadWatchThread) ::ResumeThread(m_hLoadWatchThread);
    m_hWatchdogThread = ::CreateThread(nullptr, 0, BrowserWatchdogThread, this, 0, nullptr);
}

void CqvrsWorkFrame::RegisterPageFunctions() {
    if (!m_pBrowser) return;
    // "CallRequest" and "CallFunction" both reach `OnCallFunction`. The lambdas capture `this`,
    // which stays valid because the frame is a static singleton.
    m_pBrowser->SetFunction("CallRequest",
                            [this](CefRefPtr<CefListValue> args) { return OnCallFunction(args); });
    m_pBrowser->SetFunction("RegisterRequest", [this](CefRefPtr<CefListValue> args) {
        return OnRegisterRequest(args);
    });
    m_pBrowser->SetFunction("CallFunction",
                            [this](CefRefPtr<CefListValue> args) { return OnCallFunction(args); });
}

DuiLib::ILoadHandleSlot* CqvrsWorkFrame::GetLoadHandleSlot(std::wstring control_name) {
    // Only the control named "MainBrowser" reports its loads and life span to the frame.
    return control_name == L"MainBrowser" ? this : nullptr;
}

DuiLib::ILifeSpanHandleSlot* CqvrsWorkFrame::GetLifeSpanHandleSlot(std::wstring control_name) {
    return control_name == L"MainBrowser" ? this : nullptr;
}

void CqvrsWorkFrame::SelectTab(int index) {
    if (m_pTab) m_pTab->SelectItem(index);
}

void CqvrsWorkFrame::PlaceBrowserBelowTitle() {
    if (!m_pBrowser) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT rc{0, kTitleBarHeight, client.right, client.bottom};
    // A client height of 0 or exactly the title height leaves no room for the view (bottom 52
    // gives a 52..52 rectangle); the pan is then moved too and the whole window repainted.
    if (client.bottom == 0 || client.bottom == kTitleBarHeight) {
        DebugLogW(L"OnLoadEnd  %d,%d,%d,%d\r\n", client.left, client.top, client.right,
                  client.bottom);
        DebugLogW(L"重新加载url\r\n");
        if (m_pBrowserPan) m_pBrowserPan->SetPos(rc, true);
        m_pBrowser->SetPos(rc);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return;
    }
    m_pBrowser->SetPos(rc);
}

std::wstring CqvrsWorkFrame::HomeAddress() {
    // Copied under the lock because the browser's thread rewrites the address.
    std::lock_guard lock(m_addressLock);
    return m_homeAddress;
}

void CqvrsWorkFrame::LoadHome() {
    if (!m_pBrowser) return;
    const std::wstring home = HomeAddress();
    // An empty home address falls back to the start page.
    m_pBrowser->LoadURL(home.empty() ? page_address::StartPage() : home);
}

void CqvrsWorkFrame::PostLoadAddress(const std::wstring& url) {
    auto* text = new std::wstring(url);
    // The text's ownership passes with the message; when posting fails it is freed here.
    if (!::PostMessageW(m_hWnd, LoadAddressMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
}

// Browser slots: on the runtime's thread.

void CqvrsWorkFrame::OnAfterCreated(CefRefPtr<CefBrowser>) {
    ::PostMessageW(m_hWnd, BrowserCreatedMessage, 0, 0);
}

void CqvrsWorkFrame::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
    // On the runtime's thread: each new load clears the loaded mark, and until the first load has
    // ended it also asks for tab 1.
    m_pageLoaded = 0;
    if (m_firstLoad) ::PostMessageW(m_hWnd, SelectTabMessage, 1, 0);
}

void CqvrsWorkFrame::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    if (m_quit || !frame) return;
    const std::wstring url = frame->GetURL().ToWString();
    const std::wstring catalogue = GetDeploySettings().catalogueHost;
    bool loaded = false;
    // Error pages signal the load-failed event; the catalogue's root is replaced by the start page
    // and posts nothing else, so the first-load mark stays set; any other page becomes the home
    // address, a list page is also kept as the last list.
    if (page_address::IsBrowserErrorPage(url)) {
        ::Sleep(10);
        ::SetEvent(m_hStartEvents[0]);
    } else if (page_address::IsCatalogueRoot(url, catalogue)) {
        PostLoadAddress(page_address::StartPage());
        return;
    } else {
        std::lock_guard lock(m_addressLock);
        m_homeAddress = url;
        if (page_address::IsCatalogueList(url, catalogue)) m_lastListAddress = url;
        loaded = true;
    }
    // The exchange lets only the first report that gets here mark itself as the first load.
    const bool first = m_firstLoad.exchange(0) != 0;
    // Updated for error pages too, not only for pages that loaded.
    m_shownProgressId = page_address::ShownDocumentId(url);
    auto* text = new std::wstring(url);
    // The text is owned by the message and freed here when posting fails.
    if (!::PostMessageW(m_hWnd, PageLoadEndedMessage, first ? 1 : 0,
                        reinterpret_cast<LPARAM>(text)))
        delete text;
    // Signalled only after the message is posted, and only for pages that were taken as loaded.
    if (loaded) ::SetEvent(m_hStartEvents[1]);
}

void CqvrsWorkFrame::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                 CefLoadHandler::ErrorCode, const CefString& errorText,
                                 const CefString& failedUrl) {
    ::Sleep(10);
    // With a connection the failure is only logged; only without one is the load-failed event
    // signalled.
    if (IsInternetConnected())
        DebugLogW(L"加载失败：%s\r\n", errorText.ToWString().c_str());
    else
        ::SetEvent(m_hStartEvents[0]);
    DebugLogW(L"加载错误[errorText=%s][url=%s]\r\n", errorText.ToWString().c_str(),
              failedUrl.ToWString().c_str());
}

// Handlers on the window's thread.

void CqvrsWorkFrame::OnBrowserCreated() {
    if (!m_pBrowser) return;
    bool reloading = false;
    std::wstring home;
    {
        std::lock_guard lock(m_addressLock);
        // A pending reload address keeps the current tab; otherwise tab 1 is selected.
        reloading = !m_reloadAddress.empty();
        home = m_homeAddress;
    }
    if (!reloading) SelectTab(1);
    if (m_pBrowserPan) m_pBrowser->SetPos(m_pBrowserPan->GetPos());
    const std::wstring start = page_address::StartPage();
    // Loads the stored home address unless it is empty or already the start page; in both of those
    // cases the start page is loaded.
    m_pBrowser->LoadURL(!home.empty() && home != start ? home : start);
}

void CqvrsWorkFrame::OnPageLoadEnded(const std::wstring& url, bool firstLoad) {
    if (!m_pBrowser) return;
    PlaceBrowserBelowTitle();
    RECT rc = m_pBrowser->GetPos();
    DebugLogW(L"CqvrsWorkFrame [url=%s]加载完成后[%d,%d,%d,%d]\r\n", url.c_str(), rc.left, rc.top,
              rc.right, rc.bottom);
    // The view stays hidden while the browser's error page is shown.
    if (!page_address::IsBrowserErrorPage(url)) m_pBrowser->SetVisible(true);
    if (firstLoad) ShowCoverWindow(m_hWnd, false);
}

// Title bar.

void CqvrsWorkFrame::Notify(DuiLib::TNotifyUI& msg) {
    // Only the focus events of "contactus" show or hide the card; every notification still reaches
    // the base class.
    if (msg.pSender && msg.pSender->GetName() == L"contactus") {
        if (msg.sType == L"setfocus")
            ShowContactCard(true, msg);
        else if (msg.sType == L"killfocus")
            ShowContactCard(false, msg);
    }
    WindowImplBase::Notify(msg);
}

void CqvrsWorkFrame::ShowContactCard(bool show, const DuiLib::TNotifyUI& msg) {
    CContactUs* card = CContactUs::GetInstance();
    if (!show) {
        if (::IsWindow(card->GetHWND())) card->ShowWindow(false, false);
        return;
    }
    // An owned popup rather than a child window: the browser's view lies
    // above the main window's child windows.
    if (!::IsWindow(card->GetHWND()))
        card->Create(m_hWnd, L"CContactUs", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    RECT button = msg.pSender->GetPos();
    RECT client{};
    ::GetClientRect(card->GetHWND(), &client);
    // The card is centred under the button; when half its width reaches the button's centre, the
    // cursor's x is used instead. Card 300 wide, button 40..100: centre 70 is not above 150, so
    // the cursor decides.
    const int halfWidth = (client.right - client.left) / 2;
    int centre = (button.left + button.right) / 2;
    if (halfWidth >= centre) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        centre = cursor.x;
    }
    // The card's top sits 60 client rows down, just below the title bar.
    POINT at{centre - halfWidth, 60};
    ::ClientToScreen(m_hWnd, &at);
    ::MoveWindow(card->GetHWND(), at.x, at.y, client.right - client.left,
                 client.bottom - client.top, TRUE);
    card->ShowWindow(true, false);
}

void CqvrsWorkFrame::OnClick(DuiLib::TNotifyUI& msg) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"username") {
        ::PostMessageW(m_hWnd, OpenUserDetail, 0, 0);
    } else if (name == L"personal") {
        if (!AppGlobals().GetSignedIn()) Login();
    } else if (name == L"personalHead") {
        if (m_pNetwork) OpenUserDetailWindow();
    } else if (name == L"member") {
        // The membership window opens only when signed in already or when this click's `Login`
        // returns 1.
        if (AppGlobals().GetSignedIn() || Login() == 1) OpenMemberWindow(0);
    } else if (name == L"menubtn") {
        ShowMainMenu(m_hWnd);
    } else if (name == L"refresh") {
        ShowCoverWindow(m_hWnd, true);
        SelectTab(1);
        LoadHome();
    } else if (name == L"closebtn") {
        // A question already open ends the click here, before the base class sees it.
        if (m_exitQuestionOpen) return;
        m_exitQuestionOpen = true;
        // Answered no, the click ends here and a deferred automatic login resumes; answered yes,
        // it falls through to the base handler.
        if (!AskExitQuestion()) {
            m_exitQuestionOpen = false;
            ResumeDeferredAutoLogin();
            return;
        }
    }
    WindowImplBase::OnClick(msg);
}

bool CqvrsWorkFrame::AskExitQuestion() {
    // The cover lies over the window while the box is up, and the box is owned by the cover's
    // window.
    ShowCoverWindow(m_hWnd, true);
    // Pending downloads change only the question's text.
    const bool downloading = m_pUserManage->GetPendingDownloadCount() > 0;
    const int answer = ShowConfirmWnd(
        CCover::GetInstance()->GetHWND(),
        downloading ? L"有文件正在下载，确定退出Folioka办公吗？" : L"确定退出Folioka办公吗？", 1,
        2);
    ShowCoverWindow(m_hWnd, false);
    return answer == 1;
}

bool CqvrsWorkFrame::ConfirmExit() {
    // The box runs a message loop, so the flag keeps a second close request from asking again
    // meanwhile.
    if (m_exitQuestionOpen) return false;
    m_exitQuestionOpen = true;
    const bool yes = AskExitQuestion();
    // The window is closed while the flag is still set; a no answer resumes the deferred automatic
    // login.
    if (yes) Close();
    m_exitQuestionOpen = false;
    if (!yes) ResumeDeferredAutoLogin();
    return yes;
}

LRESULT CqvrsWorkFrame::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The low four bits of wParam are used by the system, so they are masked off before the
    // comparison; closing from the system menu or with Alt+F4 goes through the question.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        ConfirmExit();
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

// Request engine reports (the engine's threads).

void CqvrsWorkFrame::OnUserCreated(std::shared_ptr<QVRS::IUser> user) {
    // On the engine's thread: the user manager takes over the engine's user.
    m_pUserManage->SetIUser(std::move(user));
}

// Start reports need nothing from the frame.
void CqvrsWorkFrame::OnRequestStart(int) {}
