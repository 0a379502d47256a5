// What the main window does when its start thread reports the first loads:
// the error page or the catalogue, and the splash's last pass before it
// closes. All on the window's own thread.
#include "app_globals.h"
#include "cover.h"
#include "debug_log.h"
#include "deploy_settings.h"
#include "download_db.h"
#include "frame_message.h"
#include "win32/heap.h"
#include "main_frame.h"
#include "startup_wnd.h"
#include "text_convert.h"

namespace {

constexpr UINT kSplashRewindStepMs = 10;

DWORD WINAPI CompactHeapThread(LPVOID) {
    ::HeapCompact(::GetProcessHeap(), 0);
    return 0;
}

// Start-up's passing allocations (skin files, window descriptions, the
// splash strip's decoding) leave free memory inside the heap. When the
// splash starts its last pass start-up's work is done: that memory goes
// back to the system while the page grows, on a thread of its own so the
// window's thread goes on drawing.
void ReturnStartUpMemory() {
    if (HANDLE thread = ::CreateThread(nullptr, 0, CompactHeapThread, nullptr, 0, nullptr))
        ::CloseHandle(thread);
}

}  // namespace

void OpenDownloadRecords() {
    CAppGlobals& globals = AppGlobals();
    if (globals.GetDownloadDatabase()) return;
    auto store =
        std::make_unique<CSqliteDownLoadDB>(L"db.dat", GetDeploySettings().databasePassphrase,
                                            [] { return AppGlobals().GetUserCopy().userId; });
    store->OpenDownloadDatabase();
    globals.SetDownloadDatabase(std::move(store));
}

void CqvrsWorkFrame::ShowMainWindow() {
    if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOW);
    // The browser's view is placed into its host window only while that
    // window is shown: place it again now.
    if (m_pBrowser) m_pBrowser->SetPos(m_pBrowser->GetPos());
}

// The browser's view, hidden while the waiting page was up, shows its page
// again only once its size changes: it is given its size anew.
void CqvrsWorkFrame::RepaintBrowserView() {
    if (!m_pBrowser) return;
    const RECT rc = m_pBrowser->GetPos();
    RECT other = rc;
    other.right -= 1;
    m_pBrowser->SetPos(other);
    m_pBrowser->SetPos(rc);
}

// The splash's single closing pass, timed by the rewind timer; the memory
// the start-up left free goes back meanwhile.
void CqvrsWorkFrame::BeginSplashLastPass(CStartUp* splash) {
    splash->PlayLastPass();
    ReturnStartUpMemory();
    m_splashRewindStart = ::GetTickCount64();
    ::SetTimer(m_hWnd, SplashRewindTimer, kSplashRewindStepMs, nullptr);
}

void CqvrsWorkFrame::OnStartLoadFailed() {
    ShowCoverWindow(m_hWnd, false);
    SelectTab(2);
    if (CStartUp* splash = SplashWindow().load()) {
        m_splashAfterLoad = false;
        BeginSplashLastPass(splash);
        return;
    }
    ::ShowWindow(m_hWnd, SW_SHOW);
}

void CqvrsWorkFrame::OnStartPageLoaded() {
    ShowCoverWindow(m_hWnd, false);
    SelectTab(0);
    RepaintBrowserView();
    if (m_pBrowserPan) {
        const RECT rc = m_pBrowserPan->GetPos();
        DebugLogW(L"加载完成检测中\r\n");
        DebugLogW(L"%d,%d,%d,%d", rc.left, rc.top, rc.right, rc.bottom);
    }
    CStartUp* splash = SplashWindow().load();
    if (!splash) {
        if (!m_startUpStepsDone) {
            // The first good load came after the splash had gone (a failed
            // or slow first load): the start-up steps run now.
            ShowMainWindow();
            RunStartUpSteps();
            return;
        }
        if (::IsWindowVisible(m_hWnd)) return;
        ShowMainWindow();
        ::PostMessageW(m_hWnd, FrameMessage::AutoLogin, 0, 0);
        return;
    }
    m_splashAfterLoad = true;
    BeginSplashLastPass(splash);
}

// The first load is late: the splash makes way for the window's own waiting
// page, and the start-up steps wait for the load.
void CqvrsWorkFrame::OnSplashWaitOver() {
    CStartUp* splash = SplashWindow().load();
    if (!splash || m_splashAfterLoad) return;
    SelectTab(1);
    BeginSplashLastPass(splash);
}

void CqvrsWorkFrame::RunStartUpSteps() {
    if (m_startUpStepsDone) return;
    m_startUpStepsDone = true;
    OpenDownloadRecords();
    DebugLogW(L"*****初始化数据库****\r\n");
    ::PostMessageW(m_hWnd, FrameMessage::AutoLogin, 0, 0);
    DebugLogW(L"*****启动版本更新线程****\r\n");
    StartUpdateCheck();
}

// The splash closes once its strip is back at its first frame, or when the
// strip does not get there within the bound.
void CqvrsWorkFrame::OnSplashRewindTick() {
    CStartUp* splash = SplashWindow().load();
    const bool late = ::GetTickCount64() - m_splashRewindStart >= kSplashRewindMs;
    if (splash && !splash->ShowsFirstFrame() && !late) return;
    ::KillTimer(m_hWnd, SplashRewindTimer);
    FinishSplash();
}

void CqvrsWorkFrame::FinishSplash() {
    CStartUp* splash = SplashWindow().exchange(nullptr);
    if (splash) splash->ShowWindow(false, false);
    ShowMainWindow();
    if (m_splashAfterLoad) RunStartUpSteps();
    if (splash) {
        ::SendMessageW(splash->GetHWND(), WM_CLOSE, 0, 0);
        DebugLogW(L"*****关闭启动界面****\r\n");
    }
    ShowCoverWindow(m_hWnd, false);
    ::SetForegroundWindow(m_hWnd);
}
