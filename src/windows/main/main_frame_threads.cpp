// The main window's start thread, which waits for the first page, and its
// browser watchdog, which rebuilds the browser when its web process is gone.
// Both only wait, look and post: the window's thread does the window work.
#include "browser_runtime_once.h"
#include "debug_log.h"
#include "frame_message.h"
#include "main_frame.h"
#include "process_window_utils.h"
#include "startup_wnd.h"

namespace {

constexpr DWORD kWatchdogFirstWaitMs = 300;
constexpr DWORD kWatchdogPauseMs = 800 + 300;
constexpr int kBrowserProcessChecks = 4;
constexpr DWORD kLoadWatchPauseMs = 100;

}  // namespace

DWORD WINAPI CqvrsWorkFrame::LoadWatchThread(LPVOID parameter) {
    static_cast<CqvrsWorkFrame*>(parameter)->RunLoadWatch();
    return 0;
}

DWORD WINAPI CqvrsWorkFrame::BrowserWatchdogThread(LPVOID parameter) {
    static_cast<CqvrsWorkFrame*>(parameter)->RunBrowserWatchdog();
    return 0;
}

void CqvrsWorkFrame::RunLoadWatch() {
    bool splashWaitOver = false;
    while (!m_quit) {
        // The splash waits only so long for the first load; the load itself
        // is waited for as long as it takes.
        const DWORD wait = splashWaitOver ? INFINITE : kSplashWaitMs;
        const DWORD which = ::WaitForMultipleObjects(3, m_hStartEvents, FALSE, wait);
        if (m_quit) return;
        splashWaitOver = true;
        if (which == WAIT_TIMEOUT) {
            DebugLogW(L"首次加载超时\r\n");
            ::PostMessageW(m_hWnd, SplashWaitOverMessage, 0, 0);
            continue;
        }
        if (which == WAIT_OBJECT_0) {
            ::PostMessageW(m_hWnd, StartLoadFailedMessage, 0, 0);
        } else if (which == WAIT_OBJECT_0 + 1) {
            ::PostMessageW(m_hWnd, StartPageLoadedMessage, 0, 0);
        } else {
            return;
        }
        if (::WaitForSingleObject(m_hStartEvents[2], kLoadWatchPauseMs) == WAIT_OBJECT_0) return;
    }
}

void CqvrsWorkFrame::RunBrowserWatchdog() {
    StartErrorDialogWatcher();
    if (::WaitForSingleObject(m_hWatchdogStop, kWatchdogFirstWaitMs) == WAIT_OBJECT_0) return;
    while (!m_quit) {
        bool running = false;
        for (int i = 0; i < kBrowserProcessChecks && !running; ++i)
            running = FindBrowserProcessId() != 0;
        if (!running && !SplashWindow().load() && !m_quit && !BrowserRuntimeShutDown())
            ::PostMessageW(m_hWnd, RecreateBrowser, 0, 0);
        if (::WaitForSingleObject(m_hWatchdogStop, kWatchdogPauseMs) == WAIT_OBJECT_0) return;
    }
}

void CqvrsWorkFrame::StopThreads() {
    m_quit = 1;
    if (m_hStartEvents[2]) ::SetEvent(m_hStartEvents[2]);
    if (m_hWatchdogStop) ::SetEvent(m_hWatchdogStop);
    for (HANDLE* thread : {&m_hLoadWatchThread, &m_hWatchdogThread}) {
        if (!*thread) continue;
        if (::WaitForSingleObject(*thread, kThreadJoinMs) != WAIT_OBJECT_0)
            DebugLogW(L"线程未在限时内结束\r\n");
        ::CloseHandle(*thread);
        *thread = nullptr;
    }
}
