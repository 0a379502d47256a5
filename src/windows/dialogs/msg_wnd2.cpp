/*
 * Runs the single download card placed at the main window's bottom-right corner.
 * ShowDownloadNotice creates the card on first use, places it, loads the path, shows it and arms a
 * hide timer. The card's buttons open the file, its folder or the download list, and each button
 * hides the card. SetFile splits the path into a copy with doubled backslashes collapsed and its
 * last component. FitFileName then shortens that name in the middle until it fits the label.
 */
#include "msg_wnd2.h"

#include "frame_message.h"
#include "main_window.h"
#include "shell_actions.h"

CMsgWnd2* CMsgWnd2::GetInstance() {
    static CMsgWnd2 card;
    return &card;
}

void CMsgWnd2::OnClick(DuiLib::TNotifyUI& msg) {
    const DuiLib::CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn") {
        ShowWindow(false, false);
    } else if (name == L"openfile") {
        ShowWindow(false, false);
        // A ShellExecute result below 32 is an error code; the user is then offered OpenWithDialog
        // for the path.
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", m_path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result < 32) OpenWithDialog(m_path);
    } else if (name == L"opendir") {
        ShowInExplorer(m_path);
        ShowWindow(false, false);
    } else if (name == L"openfilemanage") {
        ShowWindow(false, false);
        ::PostMessageW(main_window::Handle(), OpenDownloadList, 0, 0);
    }
}

LRESULT CMsgWnd2::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Whenever the card moves, it is put back at the main window's corner, so it cannot be dragged
    // away. The message still goes on to the base handler.
    if (uMsg == WM_MOVE) {
        PlaceAtMainWindow();
    } else if (uMsg == WM_TIMER && wParam == kHideTimer) {
        ShowWindow(false, false);
        bHandled = TRUE;
        return 0;
    }
    return CSkinDialog::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CMsgWnd2::SplitPath(const std::wstring& path, std::wstring& normalized,
                         std::wstring& fileName) {
    // An empty path leaves both outputs as they were, so the card keeps the previous file's path
    // and name.
    if (path.empty()) return;
    normalized.clear();
    for (size_t i = 0; i < path.size(); ++i) {
        normalized += path[i];
        // A pair of backslashes becomes one, so C:\\d\\f.txt written with double separators comes
        // out with single ones. Three in a row become two.
        if (path[i] == L'\\' && i + 1 < path.size() && path[i + 1] == L'\\') ++i;
    }
    const size_t slash = normalized.find_last_of(L'\\');
    // Without any backslash, the whole path is the file name.
    fileName = slash == std::wstring::npos ? normalized : normalized.substr(slash + 1);
}

void CMsgWnd2::SetFile(const std::wstring& path) {
    SplitPath(path, m_path, m_fileName);
    if (auto* label = Find<DuiLib::CControlUI>(L"filename")) label->SetText(m_fileName.c_str());
    FitFileName();
}

void CMsgWnd2::FitFileName() {
    auto* label = Find<DuiLib::CControlUI>(L"filename");
    if (!label) return;
    HDC dc = ::GetDC(m_hWnd);
    // Widths are measured with the paint manager's font 2 selected into the window's DC, which is
    // restored and released below.
    HGDIOBJ old = ::SelectObject(dc, m_PaintManager.GetFont(2));
    auto width = [dc](const std::wstring& text) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    std::wstring shown = m_fileName;
    // Keeps the first 6 characters, two ellipsis characters, and the tail from n on, dropping one
    // more character per try until the text fits or no tail is left. Example: a 20-character name
    // first keeps its last 13 characters, then 12, and so on. A name of 6 characters or fewer is
    // never shortened.
    if (width(shown) > kFileNameWidth) {
        for (size_t n = 7; n <= m_fileName.size(); ++n) {
            shown = m_fileName.substr(0, 6) + L"\u2026\u2026" + m_fileName.substr(n);
            if (width(shown) <= kFileNameWidth || n == m_fileName.size()) break;
        }
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    label->SetText(shown.c_str());
}

void CMsgWnd2::PlaceAtMainWindow() {
    RECT main{}, own{};
    ::GetWindowRect(main_window::Handle(), &main);
    ::GetWindowRect(m_hWnd, &own);
    // The card keeps its size. Its right edge sits 6 px inside the main window's right edge, and
    // its bottom 10 px below the main window's bottom.
    const int width = own.right - own.left, height = own.bottom - own.top;
    ::MoveWindow(m_hWnd, main.right - width - 6, main.bottom - height + 10, width, height, FALSE);
}

void ShowDownloadNotice(HWND owner, const std::wstring& text, const std::wstring& path) {
    CMsgWnd2* card = CMsgWnd2::GetInstance();
    // Created once; later calls reuse the card and cancel the previous hide timer, so each notice
    // gets its full time.
    if (!::IsWindow(card->GetHWND())) card->Create(owner, L"msgwnd2", 0x12CF0000, 0);
    HWND hwnd = card->GetHWND();
    ::KillTimer(hwnd, CMsgWnd2::kHideTimer);
    card->PlaceAtMainWindow();
    card->SetFile(path);
    card->ShowWindow(true, true);
    // The title is emptied, and the text itself is never shown. The text only sets the hide time:
    // 2 s if it contains 频繁, else 15 s.
    if (auto* title = card->GetPaintManager().FindControl(L"title")) title->SetText(L"");
    ::SetTimer(hwnd, CMsgWnd2::kHideTimer, text.find(L"频繁") != std::wstring::npos ? 2000 : 15000,
               nullptr);
}
