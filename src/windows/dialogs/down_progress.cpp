/*
 * Runs the popup that shows one download's percentage on a ring. ShowDownProgress creates the
 * window, starts a 500 ms watch timer and registers the window with the main window under its file
 * id, closing any older window of that id. SetProgress takes the rising percentages and the path.
 * The watch timer turns a full ring into the done text and the open-file button. Failure and
 * completion each arm a 20 s close timer. Every update shows the window only while the main
 * window's shown progress id equals this file id, and hides it otherwise.
 */
#include "down_progress.h"

#include <cwchar>
#include <cwctype>

#include "main_window.h"
#include "shell_actions.h"

namespace {

// The done text is compared with the label in OnWatchTimer, so it also marks that the done branch
// has already run.
constexpr wchar_t kDone[] = L"下载完成！";
constexpr wchar_t kFailed[] = L"下载失败！";

// True only while the main window's currently shown progress id equals this window's file id.
bool IsOwnDocumentShown(int fileId) { return fileId == main_window::ShownProgressId(); }

}  // namespace

void CDownProgress::InitWindow() {
    // A control missing from the skin leaves its pointer null, and every later use checks for null
    // first.
    m_pRing = Find<DuiLib::CCircleProgressUI>(L"cpro");
    m_pValue = Find<DuiLib::CControlUI>(L"provalue");
    m_pOpenFile = Find<DuiLib::CControlUI>(L"openfile");
    ::SetWindowPos(main_window::Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CDownProgress::OnFinalMessage(HWND hWnd) {
    // The entry is removed only if it still names this window, so a newer window registered for
    // the same file id is kept.
    if (main_window::FindProgressWnd(m_fileId) == this) main_window::RemoveProgressWnd(m_fileId);
    CSkinDialog::OnFinalMessage(hWnd);
}

DuiLib::CControlUI* CDownProgress::CreateControl(LPCTSTR pstrClass) {
    // The match ignores case. Any other class gives null, so the kit builds its standard controls.
    if (pstrClass && ::wcscasecmp(pstrClass, L"circleprogress") == 0)
        return new DuiLib::CCircleProgressUI();
    return nullptr;
}

void CDownProgress::OnClick(DuiLib::TNotifyUI& msg) {
    // The name is lower-cased, so skin names that differ only in case still match.
    std::wstring name = msg.pSender->GetName().GetData();
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name == L"openfile") {
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", m_path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // A ShellExecute result below 32 is an error code, for example when no program is
        // associated with the file; the user is then offered OpenWithDialog for the path.
        if (result < 32) OpenWithDialog(m_path);
    } else if (name == L"confirm_btn") {
        Close(1);
    } else if (name == L"cancel_btn") {
        Close(0);
    }
}

void CDownProgress::ShowWhenPageShown(const std::wstring* path) {
    // The path is stored only while the window is shown. A null path, as passed by the watch
    // timer, leaves the stored one untouched.
    if (IsOwnDocumentShown(m_fileId)) {
        ShowWindow(true, false);
        if (path) m_path = *path;
    } else {
        ShowWindow(false, false);
    }
}

void CDownProgress::ShowStateText(LPCTSTR text) {
    if (!m_pValue) return;
    m_pValue->SetText(text);
    // Measured against a 9999 by 9999 box, which is in effect unbounded, so the fixed width
    // becomes the text's natural width.
    SIZE size = m_pValue->EstimateSize(SIZE{9999, 9999});
    m_pValue->SetFixedWidth(size.cx);
}

void CDownProgress::SetProgress(int percent, const std::wstring& path) {
    ShowWhenPageShown(&path);
    // Only a rising percentage is applied. A repeated or lower value, including 0 while
    // m_lastPercent is still 0, is dropped even before the failure check below.
    if (percent <= m_lastPercent) return;
    // An empty path with a new percentage marks failure. The failure text stays, and the close
    // timer later closes the window with result 1.
    if (path.empty()) {
        ShowStateText(kFailed);
        ::SetTimer(m_hWnd, kCloseTimer, 20000, nullptr);
        return;
    }
    if (m_pRing) m_pRing->SetAttribute(L"value", std::to_wstring(percent).c_str());
    if (m_pValue) m_pValue->SetText((L"正在下载 " + std::to_wstring(percent) + L"%").c_str());
    m_lastPercent = percent;
}

void CDownProgress::OnWatchTimer() {
    if (!m_pRing || !m_pValue) return;
    const DuiLib::CDuiString text = m_pValue->GetText();
    // The ring's value signals completion, and the label text tells whether the done state was
    // already entered. This way the done text, the button and the close timer are set once, and
    // later ticks only refresh visibility.
    if (m_pRing->GetValue() >= 100) {
        if (::wcscasecmp(text.GetData(), kDone) == 0) {
            ShowWhenPageShown(nullptr);
        } else {
            ShowStateText(kDone);
            if (m_pOpenFile) m_pOpenFile->SetVisible(true);
            ::SetTimer(m_hWnd, kCloseTimer, 20000, nullptr);
        }
    } else if (text == kFailed) {
        ShowWhenPageShown(nullptr);
    }
}

LRESULT CDownProgress::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           BOOL& bHandled) {
    // Only the two timer ids of this window are consumed here; every other message or timer id
    // goes on to the base dialog.
    if (uMsg == WM_TIMER && (wParam == kWatchTimer || wParam == kCloseTimer)) {
        if (wParam == kWatchTimer)
            OnWatchTimer();
        else
            Close(1);
        bHandled = TRUE;
        return 0;
    }
    return CSkinDialog::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

CDownProgress* ShowDownProgress(HWND parent, int fileId) {
    // Deleted here only when creation fails.
    auto* window = new CDownProgress();
    // An owned popup rather than the child window (0x50CF0000): the
    // browser's view lies above the main window's child windows and would
    // hide the progress. Made with no size: the skin gives it its own
    // small one at creation, so no buffer of a default window size is
    // painted and thrown away for every download (those large blocks left
    // the process heap a few MiB larger after each of the first downloads).
    if (!window->Create(parent, L"CDownProgress", WS_POPUP | 0x10CF0000,
                        WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, 0, 0, 0, 0)) {
        delete window;
        return nullptr;
    }
    ::SetTimer(window->GetHWND(), CDownProgress::kWatchTimer, 500, nullptr);
    // The id is set before the registry is touched, so this window's OnFinalMessage looks up the
    // right entry.
    window->SetFileId(fileId);
    // An older window for the same file is closed synchronously with SendMessage before the new
    // one is registered, so the registry then points at the new window.
    if (CDownProgress* older = main_window::FindProgressWnd(fileId))
        ::SendMessageW(older->GetHWND(), WM_CLOSE, 0, 0);
    main_window::AddProgressWnd(fileId, window);
    // Reads back the client size the skin gave at creation. The popup is then moved to 108, 52 in
    // the parent's client area, converted to screen coordinates.
    RECT client{};
    ::GetClientRect(window->GetHWND(), &client);
    POINT at{108, 52};
    ::ClientToScreen(parent, &at);
    ::MoveWindow(window->GetHWND(), at.x, at.y, client.right, client.bottom, TRUE);
    window->ShowWindow(true, false);
    return window;
}
