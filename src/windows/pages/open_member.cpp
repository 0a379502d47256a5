/*
 * Runs the membership window with a thread of its own that waits on three auto-reset events. Load
 * ends and load errors set the events. The thread skips the first page load, shows the page for
 * each later one and shows the error tab on failure, always through the window's work queue. The
 * quit event, set by closing, a payment success or a reported failure, ends the thread, and
 * destruction joins it.
 */
#include "open_member.h"

#include <atomic>

#include "debug_log.h"
#include "main_window.h"

namespace {

// Indexes into m_hEvents; the wait returns WAIT_OBJECT_0 plus the lowest signalled index, so a
// failure set together with a load is seen first.
enum WatchEvent { kLoadFailed = 0, kPageLoaded = 1, kQuit = 2 };

// loginFailNotice of the membership window: the first of the process only
// answers.
std::atomic<int> g_loginFailNoticeCount{0};

}  // namespace

COpenMember::COpenMember()
    : CServicePageWindow(
          {L"COpenMemberClass", L"OpenMember.xml", L"OpenRemberBrowser", L"BrowserPan"},
          L"/package.html") {
    // Auto-reset and initially unset, so each wake consumes its event; two sets before one wake
    // count only once.
    for (HANDLE& event : m_hEvents) event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

COpenMember::~COpenMember() {
    StopLoadWatch();
    for (HANDLE& event : m_hEvents) {
        if (event) ::CloseHandle(event);
        event = nullptr;
    }
}

void COpenMember::InitWindow() {
    m_hWatchThread = ::CreateThread(nullptr, 0, LoadWatchThread, this, 0, nullptr);
    FindControlsAndRegister();
    BringToTop();
}

LRESULT COpenMember::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Every way of closing (the page, "closebtn", the system close) ends the
    // load-watch thread.
    if (uMsg == WM_CLOSE) ::SetEvent(m_hEvents[kQuit]);
    return CServicePageWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT COpenMember::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_DESTROY) StopLoadWatch();
    return CServicePageWindow::HandleMessage(uMsg, wParam, lParam);
}

void COpenMember::StopLoadWatch() {
    // With no thread running this returns at once, so the destructor's call after WM_DESTROY does
    // nothing.
    if (!m_hWatchThread) return;
    ::SetEvent(m_hEvents[kQuit]);
    ::WaitForSingleObject(m_hWatchThread, INFINITE);
    ::CloseHandle(m_hWatchThread);
    m_hWatchThread = nullptr;
}

void COpenMember::QuitAndClose() {
    ::SetEvent(m_hEvents[kQuit]);
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

DWORD WINAPI COpenMember::LoadWatchThread(LPVOID parameter) {
    static_cast<COpenMember*>(parameter)->RunLoadWatch();
    return 0;
}

void COpenMember::RunLoadWatch() {
    int pageLoads = 0;
    for (;;) {
        const DWORD signalled = ::WaitForMultipleObjects(3, m_hEvents, FALSE, INFINITE);
        if (signalled == WAIT_OBJECT_0 + kPageLoaded) {
            // The count lives on this thread only; for example, of two load events the first is
            // skipped and the second shows the page.
            if (pageLoads++ == 0) {
                // The plain first load; the authorised one follows.
                DebugLogW(L"COpenMember 加载第一完成，忽略掉\r\n");
                continue;
            }
            RunOnWindowThread([this] {
                SelectTab(kPageTab);
                PlaceBrowserInPane();
                // A pane whose bottom is 0 has no layout yet, so the browser fills the client area
                // instead.
                if (m_pPane && m_pPane->GetPos().bottom == 0) {
                    PlaceBrowserInClient();
                    RECT client{};
                    ::GetClientRect(m_hWnd, &client);
                    DebugLogW(L"OnLoadEnd SetPos %d,%d,%d,%d\r\n", 0, 0, client.right,
                              client.bottom);
                }
            });
        } else if (signalled == WAIT_OBJECT_0 + kLoadFailed) {
            RunOnWindowThread([this] {
                RemoveMainCover();
                SelectTab(kErrorTab);
                DebugLogW(L"加载订单失败\r\n");
            });
        } else {
            return;  // quit, or the wait failed
        }
    }
}

void COpenMember::OnAfterCreated(CefRefPtr<CefBrowser>) {
    // The count is taken now, on the calling thread, so the lambda uses its value at creation
    // rather than when it runs.
    const bool first = m_loadCount == 0;
    RunOnWindowThread([this, first] {
        if (first) SelectTab(kWaitTab);
        PlaceBrowserInPane();
        if (m_pBrowser) m_pBrowser->LoadURL(PageAddress());
    });
}

void COpenMember::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefLoadHandler::ErrorCode,
                              const CefString&, const CefString&) {
    ::SetEvent(m_hEvents[kLoadFailed]);
}

void COpenMember::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {
    RunOnWindowThread([this] { PlaceBrowserInPane(); });
    // fetch_add counts each load end, and only the first sends the authorised request, here with
    // true.
    if (m_loadCount.fetch_add(1) == 0) SendAuthorisedRequest(true);
    ::SetEvent(m_hEvents[ShowsPageAddress(true) ? kPageLoaded : kLoadFailed]);
    RunOnWindowThread([this] { BringToTop(); });
}

CefRefPtr<CefValue> COpenMember::OnCallFunction(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    if (call.name == "closeWindow") {
        ::SetEvent(m_hEvents[kQuit]);
        CCefBrowserUI* mainBrowser = main_window::Browser();
        HWND focus = mainBrowser ? mainBrowser->GetHwnd() : nullptr;
        RunOnWindowThread([focus] { ::SetFocus(focus); });
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else if (call.name == "paySuccessNotice") {
        RunOnWindowThread([] { main_window::SetVipHead(1); });
        DebugLogW(L"充值会员成功，更新头像vip图标\r\n");
        ::OutputDebugStringW(L"充值会员成功，更新头像vip图标\r\n");
        QuitAndClose();
        return BoolReply(true);
    } else if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
    } else if (call.name == "getSoftInfo") {
        return SoftInfoReply();
    } else if (call.name == "loadCompleteNotice") {
    } else if (call.name == "loginFailNotice") {
        // The first loginFailNotice of the process is ignored; later ones report the failure, stop
        // the watch and close the window.
        if (g_loginFailNoticeCount++ != 0) {
            PostLoginFailure(0);
            QuitAndClose();
        }
    } else if (call.name == "FailNotice") {
        if (m_loadCount != 0) {
            PostLoginFailure(0);
            QuitAndClose();
        }
    } else if (call.name == "openWindow") {
        OpenWindowInPlace(call.params);
    }
    return BoolReply(false);
}

CefRefPtr<CefValue> COpenMember::OnRegisterRequest(CefRefPtr<CefListValue> args) {
    const PageCall call = ReadPageCall(args);
    if (call.name == "closeWindow") {
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else if (call.name == "openBrower") {
        OpenBrowserFromPage(call.params);
    } else if (call.name == "openWindow") {
        OpenWindowInPlace(call.params);
    }
    // All names answer true here, and closeWindow sets no quit event, because the WM_CLOSE handler
    // sets it.
    return BoolReply(true);
}
