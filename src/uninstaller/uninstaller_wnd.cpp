// The uninstaller window's pages, buttons, worker and message box.
#include "uninstaller_wnd.h"

#include "animate_progress.h"
#include "control_factory.h"
#include "uninstaller_log.h"
#include "uninstaller_messages.h"
#include "uninstaller_utils.h"

namespace {

const wchar_t kMainProgramMutex[] = L"Global\\QVRSFARMEWORKKD";
const wchar_t kMainProgramRunning[] = L"Folioka办公(Kedo)正在运行，请先退出后再执行卸载！";
const wchar_t kWorkerNotStarted[] = L"启动卸载线程失败，请是否重新尝试卸载？";
const wchar_t kRunFailed[] = L"卸载失败，是否重新尝试卸载？";
const wchar_t kDoneWithRemains[] = L"卸载完成，部分文件未能删除";
const int kQuestionBox = 65;  // OK and Cancel, question image
// Indices into the "maintab" tab layout, which ShowPage selects.
const int kPageConfirm = 0;
const int kPageReasons = 1;
const int kPageProgress = 2;
const int kPageDone = 3;
// The reason options are named "opt0" to "opt5" in the layout.
const int kReasonCount = 6;

}  // namespace

// Hands the worker's reports to the window on its own thread.
class CUninstallerWnd::WorkerObserver : public IRemovalObserver {
public:
    explicit WorkerObserver(CUninstallerWnd& window) : m_window(window) {}
    // Sent, not posted: the worker blocks until the window thread has set the bar, which is the
    // wait IRemovalObserver::OnProgress promises. The maximum is always 100.
    void OnProgress(int value) override {
        ::SendMessageW(m_window.GetHWND(), WM_UNINST_PROGRESS, 100, value);
    }
    void OnListProblem(const std::wstring& question, int flags) override {
        // Posted through PostMsgBox, so the worker does not wait for the answer. With
        // kMsgBoxRetry, OK in the box starts a new run.
        m_window.PostMsgBox(question, flags, kMsgBoxRetry);
    }
    // Sent, so the window has handled the result before RunUninstall returns to the thread body.
    void OnFinished(int failed) override {
        ::SendMessageW(m_window.GetHWND(), WM_UNINST_FINISHED, 1, failed);
    }

private:
    // The observer lives on the worker's stack for one run, and the destructor waits before the
    // window goes away.
    CUninstallerWnd& m_window;
};

CUninstallerWnd::CUninstallerWnd(std::wstring listPath, bool silent)
    : m_listPath(std::move(listPath)), m_silent(silent) {}

CUninstallerWnd::~CUninstallerWnd() {
    // Waiting comes before the release, so the mutex stays owned until the run has ended.
    Wait(INFINITE);
    ReleaseMainProgramCheck();
}

DuiLib::UILIB_RESOURCETYPE CUninstallerWnd::GetResourceType() const {
    return DuiLib::UILIB_ZIPRESOURCE;
}

LPCTSTR CUninstallerWnd::GetResourceID() const { return MAKEINTRESOURCEW(129); }

DuiLib::CControlUI* CUninstallerWnd::CreateControl(LPCTSTR pstrClass) {
    return DuiLib::CDialogBuilderCallback::CreateControl(pstrClass);
}

void CUninstallerWnd::InitWindow() {
    auto find = [this](LPCTSTR name) { return m_PaintManager.FindControl(name); };
    // Each control is looked up by name and may be null; every later use checks for that.
    m_pMainTab = static_cast<DuiLib::CTabLayoutUI*>(find(L"maintab"));
    m_pCloseBtn = find(L"closebtn");
    m_pProgress = static_cast<DuiLib::CAnimateProgressUI*>(find(L"prog"));
    m_pDlg = find(L"dlg");
    m_pDlgIcon = find(L"dlg_icon");
    m_pDlgText = find(L"dlg_text");
    m_pDlgOk = find(L"dlg_ok");
    m_pDlgCancel = find(L"dlg_cancel");
    m_pDoneTitle = find(L"donetitle");
    ShowPage(kPageConfirm, true, kStateConfirm);
    // A silent run is never raised, here or on WM_ACTIVATE_INSTANCE.
    if (!m_silent) BringToFront();
}

void CUninstallerWnd::ShowPage(int page, bool closeEnabled, UninstallerState state) {
    if (m_pMainTab) m_pMainTab->SelectItem(page);
    if (m_pCloseBtn) m_pCloseBtn->SetEnabled(closeEnabled);
    m_state = state;
}

LRESULT CUninstallerWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_ACTIVATEAPP:
            m_PaintManager.NeedUpdate();
            break;
        case WM_TIMER:
            // BringToFront sets this 200 ms timer. Dropping topmost afterwards raises the window
            // once without keeping it above the others.
            if (wParam == kTopmostTimer) {
                ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                ::KillTimer(m_hWnd, kTopmostTimer);
                return 0;
            }
            break;
        // Display changes are swallowed without the base class's handling.
        case WM_DISPLAYCHANGE:
            return 0;
        case WM_ACTIVATE_INSTANCE:
            if (!m_silent) BringToFront();
            return 0;
        case WM_UNINST_PROGRESS:
            if (m_pProgress) {
                // wParam carries the maximum and lParam the value, as WorkerObserver::OnProgress
                // sends them.
                m_pProgress->SetMaxValue(static_cast<int>(wParam));
                m_pProgress->SetValue(static_cast<int>(lParam));
            }
            return 0;
        case WM_UNINST_FINISHED:
            OnUninstallResult(static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case WM_UNINST_SHOWMSG:
            MainLog()->LogW(L"wm show msg box begin");
            ShowMsgBox();
            MainLog()->LogW(L"wm show msg box end");
            return 0;
        default:
            break;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CUninstallerWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // While uninstalling, closing through the system menu or Alt+F4 does nothing.
    if (wParam == SC_CLOSE && m_state == kStateUninstalling) return 0;
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT CUninstallerWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    ::PostQuitMessage(0);
    // bHandled FALSE lets the base class handle the destroy as well.
    bHandled = FALSE;
    return 0;
}

// Escape is taken and does nothing: it never closes the window.
LRESULT CUninstallerWnd::ResponseDefaultKeyEvent(WPARAM wParam) {
    return wParam == VK_ESCAPE ? TRUE : FALSE;
}

void CUninstallerWnd::Notify(DuiLib::TNotifyUI& msg) {
    // Only clicks from a control with a sender are handled.
    if (msg.sType.CompareNoCase(L"click") != 0 || !msg.pSender) return;
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"uninst_btn1") {
        ShowPage(kPageReasons, true, kStateReasons);
    } else if (name == L"uninst_btn2") {
        StartUninstall();
    } else if (name == L"closebtn") {
        // During a run the close button only hides the window. The message loop keeps going so the
        // worker can finish and report.
        ShowWindow(false, false);
        if (m_state != kStateUninstalling) ::PostQuitMessage(0);
    } else if (name == L"minbtn") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == L"donebtn" || name == L"cancel_btn") {
        ShowWindow(false, false);
        ::PostQuitMessage(0);
    } else if (name == L"dlg_ok") {
        OnBoxButton(true);
    } else if (name == L"dlg_cancel" || name == L"dlg_close") {
        OnBoxButton(false);
    }
}

void CUninstallerWnd::OnBoxButton(bool ok) {
    if (m_pDlg) m_pDlg->SetVisible(false);
    // The action is copied under the lock because the worker thread writes it through PostMsgBox.
    MsgBoxAction action;
    {
        std::lock_guard<std::mutex> guard(m_boxLock);
        action = m_boxAction;
    }
    // Only retry boxes act: OK starts a new run and Cancel returns to the first page. Any other
    // box just closes.
    if (action == kMsgBoxRetry) {
        if (m_pProgress) m_pProgress->SetValue(0);
        if (ok) {
            StartUninstall();
        } else {
            ShowPage(kPageConfirm, true, kStateConfirm);
        }
    }
    // Ends ShowMsgBox's nested loop.
    m_boxDone = 1;
}

void CUninstallerWnd::StartUninstall() {
    // The main program's single-instance mutex, owned for the whole run: a
    // main program started meanwhile finds it and ends.
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kMainProgramMutex);
    const DWORD error = ::GetLastError();
    // A failed create, an existing mutex or denied access all mean the main program counts as
    // running. The box offers no retry, and a handle that was returned is closed.
    if (!mutex || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        ::OutputDebugStringW(L"Singleton App: App Is Already Running!\n");
        PostMsgBox(kMainProgramRunning, kQuestionBox, kMsgBoxNone);
        if (mutex) ::CloseHandle(mutex);
        return;
    }
    // The texts of the checked options are joined without a separator.
    m_reasons.clear();
    for (int i = 0; i < kReasonCount; ++i) {
        auto* option = static_cast<DuiLib::COptionUI*>(
            m_PaintManager.FindControl((L"opt" + std::to_wstring(i)).c_str()));
        if (option && option->IsSelected()) m_reasons += option->GetText().Str();
    }
    // On success, a mutex kept from an earlier run is released before the new one is stored. The
    // new one is then held until the result arrives or the window is destroyed.
    if (Start()) {
        ReleaseMainProgramCheck();
        m_mainProgramMutex = mutex;
        ShowPage(kPageProgress, false, kStateUninstalling);
        return;
    }
    MainLog()->LogW(L"Cannot create unisntall thread!");
    // The box offers a retry, and the new mutex handle is not kept.
    PostMsgBox(kWorkerNotStarted, kQuestionBox, kMsgBoxRetry);
    ::CloseHandle(mutex);
}

void CUninstallerWnd::ReleaseMainProgramCheck() {
    // ReleaseMutex succeeds only on the owning thread, which is the window thread that called
    // CreateMutexW in StartUninstall.
    if (m_mainProgramMutex) {
        ::ReleaseMutex(m_mainProgramMutex);
        ::CloseHandle(m_mainProgramMutex);
        m_mainProgramMutex = nullptr;
    }
}

bool CUninstallerWnd::RunUninstall() {
    // The observer exists only for this call, on the worker thread's stack.
    WorkerObserver observer(*this);
    return ::RunUninstall(m_listPath, observer);
}

void CUninstallerWnd::Run() {
    // Only failure is reported here, and by posting with 0 and 0. A completed run has already been
    // reported through OnFinished.
    if (!RunUninstall()) ::PostMessageW(m_hWnd, WM_UNINST_FINISHED, 0, 0);
}

void CUninstallerWnd::OnUninstallResult(int completed, int failed) {
    // The mutex is released whatever the outcome, so the main program can start again.
    ReleaseMainProgramCheck();
    if (completed == 1) {
        // Entries that remained are said on the done page; a clean run keeps
        // the plain success text.
        if (m_pDoneTitle && failed > 0) m_pDoneTitle->SetText(kDoneWithRemains);
        ShowPage(kPageDone, true, kStateDone);
    } else {
        PostMsgBox(kRunFailed, kQuestionBox, kMsgBoxRetry);
    }
    // m_failed is kept only for a completed run.
    m_success = completed;
    m_failed = completed == 1 ? failed : 0;
    // A silent run has no one to press "done": the window thread waits two seconds, then quits.
    if (m_silent) {
        ::Sleep(2000);
        ::PostQuitMessage(0);
    }
}

// The fields are set under the lock because the worker thread calls this too. m_boxDone is cleared
// before the post, so the nested loop in ShowMsgBox runs until a button answers.
void CUninstallerWnd::PostMsgBox(const std::wstring& text, int flags, MsgBoxAction action) {
    {
        std::lock_guard<std::mutex> guard(m_boxLock);
        m_boxText = text;
        m_boxFlags = flags;
        m_boxAction = action;
    }
    m_boxDone = 0;
    ::PostMessageW(m_hWnd, WM_UNINST_SHOWMSG, 0, 0);
}

void CUninstallerWnd::ShowMsgBox() {
    std::wstring text;
    int flags;
    {
        std::lock_guard<std::mutex> guard(m_boxLock);
        text = m_boxText;
        flags = m_boxFlags;
    }
    // A silent run shows no box; it logs the text and quits with code 1.
    if (m_silent) {
        MainLog()->LogW(L"/s App exit on show msg: %s", text.c_str());
        ::PostQuitMessage(1);
        return;
    }
    if (m_pDlgIcon)
        m_pDlgIcon->SetBkImage((flags & kBoxErrorImage) ? L"img\\err.png" : L"img\\question.png");
    if (m_pDlgOk) m_pDlgOk->SetVisible(true);
    if (m_pDlgCancel) m_pDlgCancel->SetVisible((flags & kBoxWithCancel) != 0);
    if (m_pDlgText) m_pDlgText->SetText(text.c_str());
    if (m_pDlg) m_pDlg->SetVisible(true);
    MSG msg{};
    // A nested loop keeps the window working while the box is up. It ends when OnBoxButton sets
    // m_boxDone, or when WM_QUIT arrives.
    while (!m_boxDone) {
        if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            // The quit belongs to the outer loop: hand it back.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // DuiLib sees each message first; messages it does not take are translated and dispatched
        // as usual.
        if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

void CUninstallerWnd::BringToFront() {
    // The window is shown if hidden and restored if minimized. It is then made topmost until the
    // timer in HandleMessage drops that again.
    if (!::IsWindowVisible(m_hWnd)) ShowWindow(true, true);
    if (::IsIconic(m_hWnd)) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetTimer(m_hWnd, kTopmostTimer, 200, nullptr);
}
