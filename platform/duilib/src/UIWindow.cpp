// The window base: registers the window class, routes messages to the
// object, subclasses existing windows and runs modal loops.
#include <map>

#include "duilib/UIManager.h"

namespace DuiLib {

namespace {

// Subclassed windows and their objects (the window's user data belongs to
// whoever created it).
std::map<HWND, CWindowWnd*>& SubclassMap() {
    // Built on first use and shared by every CWindowWnd object. Because it is keyed by HWND,
    // __ControlProc can find the object for a subclassed window without touching that window's
    // GWLP_USERDATA.
    static std::map<HWND, CWindowWnd*> map;
    return map;
}

}  // namespace

// Starting at DefWindowProcW means HandleMessage always has a procedure to forward to, even for
// windows made by Create rather than Subclass.
CWindowWnd::CWindowWnd() : m_OldWndProc(DefWindowProcW) {}

CWindowWnd::~CWindowWnd() = default;

UINT CWindowWnd::GetClassStyle() const { return 0; }

// RegisterClassW fails when the class name is already registered, for example for a second window
// of the same class. The GetClassInfoExW fallback reports success in that case, so repeated Create
// calls still work.
bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSW wc{};
    wc.style = GetClassStyle();
    wc.lpfnWndProc = CWindowWnd::__WndProc;
    wc.hInstance = CPaintManagerUI::GetInstance();
    wc.lpszClassName = GetWindowClassName();
    if (RegisterClassW(&wc) != 0) return true;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    return GetClassInfoExW(wc.hInstance, wc.lpszClassName, &existing) != FALSE;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT rc, HMENU hMenu) {
    // Turns edges into a position and size: rc {10, 20, 110, 70} becomes x=10, y=20, cx=100,
    // cy=50.
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy, HMENU hMenu) {
    if (!RegisterWindowClass()) return nullptr;
    // `this` travels as the creation parameter. __WndProc reads it at WM_NCCREATE and sets m_hWnd
    // there, so WM_CREATE already reaches HandleMessage with m_hWnd valid. On failure this returns
    // nullptr.
    m_hWnd = CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                             hwndParent, hMenu, CPaintManagerUI::GetInstance(), this);
    return m_hWnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle,
                                 DWORD dwExStyle) {
    // The window starts at the origin with zero size, so any sizing has to happen afterwards.
    return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, nullptr);
}

HWND CWindowWnd::Subclass(HWND hWnd) {
    // Invalid handles are refused, and so is a second subclass by the same object.
    if (!IsWindow(hWnd) || m_bSubclassed) return nullptr;
    // The map entry exists before the procedure is swapped, so __ControlProc finds this object
    // from the first message it receives.
    SubclassMap()[hWnd] = this;
    m_OldWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(__ControlProc)));
    // SetWindowLongPtrW returns the previous procedure, or zero on failure. On failure the map
    // entry and m_OldWndProc are rolled back.
    if (!m_OldWndProc) {
        SubclassMap().erase(hWnd);
        m_OldWndProc = DefWindowProcW;
        return nullptr;
    }
    m_bSubclassed = true;
    m_hWnd = hWnd;
    return m_hWnd;
}

void CWindowWnd::Unsubclass() {
    // The saved procedure is put back only while the window still exists. The map entry and
    // m_OldWndProc are reset in every case, so HandleMessage falls back to DefWindowProcW.
    if (!m_bSubclassed) return;
    if (IsWindow(m_hWnd))
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
    SubclassMap().erase(m_hWnd);
    m_OldWndProc = DefWindowProcW;
    m_bSubclassed = false;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    if (!IsWindow(m_hWnd)) return 0;
    UINT nRet = 0;
    // The owner, not the parent, is disabled for the duration. A window with no owner runs the
    // loop without disabling anything.
    HWND hWndParent = GetWindow(m_hWnd, GW_OWNER);
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    if (hWndParent) EnableWindow(hWndParent, FALSE);
    MSG msg{};
    bool quit = false;
    while (IsWindow(m_hWnd)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop. Only WM_QUIT is
        // re-posted (at the end), so the outer loop also sees it.
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        // Only a posted WM_CLOSE passes through this loop, which is how the nRet from Close
        // becomes the return value. The owner is re-enabled before dispatch, so it can take
        // activation when this window is destroyed.
        if (msg.message == WM_CLOSE && msg.hwnd == m_hWnd) {
            nRet = static_cast<UINT>(msg.wParam);
            if (hWndParent) {
                EnableWindow(hWndParent, TRUE);
                SetFocus(hWndParent);
            }
        }
        // The paint manager sees each message first; when it reports the message as handled, the
        // message is neither translated nor dispatched.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // This covers loop exits that never saw a WM_CLOSE, such as a direct DestroyWindow or a
    // WM_QUIT.
    if (hWndParent) {
        EnableWindow(hWndParent, TRUE);
        SetFocus(hWndParent);
    }
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return nRet;
}

void CWindowWnd::Close(UINT nRet) {
    if (!IsWindow(m_hWnd)) return;
    // The message is posted rather than sent, so inside ShowModal it passes through that loop's
    // WM_CLOSE check.
    PostMessage(WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

// Centres the window over its owner when the owner is visible and not minimized, otherwise over
// the work area, then clamps it to the work area. Example: work area 0..1920, owner 1500..2500,
// width 600. x = 2000 - 300 = 1700; since 1700 + 600 > 1920, x becomes 1320.
void CWindowWnd::CenterWindow() {
    if (!IsWindow(m_hWnd)) return;
    RECT rcDlg{};
    GetWindowRect(m_hWnd, &rcDlg);
    RECT rcArea{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcArea, 0);
    RECT rcCenter = rcArea;
    HWND hWndCenter = GetWindow(m_hWnd, GW_OWNER);
    if (hWndCenter && IsWindowVisible(hWndCenter) && !IsIconic(hWndCenter))
        GetWindowRect(hWndCenter, &rcCenter);
    const int w = rcDlg.right - rcDlg.left;
    const int h = rcDlg.bottom - rcDlg.top;
    int x = (rcCenter.left + rcCenter.right) / 2 - w / 2;
    int y = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
    // The left and top checks win: a window wider or taller than the work area ends up aligned to
    // the work area's left or top edge.
    if (x < rcArea.left)
        x = rcArea.left;
    else if (x + w > rcArea.right)
        x = rcArea.right - w;
    if (y < rcArea.top)
        y = rcArea.top;
    else if (y + h > rcArea.bottom)
        y = rcArea.bottom - h;
    SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT) {}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

// A value of -1 keeps that dimension. The adjusted client size is passed to SetWindowPos as the
// whole window's size: with a 300x200 client, ResizeClient(400, -1) makes the window 400x200.
void CWindowWnd::ResizeClient(int cx, int cy) {
    RECT rc{};
    if (!GetClientRect(m_hWnd, &rc)) return;
    if (cx != -1) rc.right = cx;
    if (cy != -1) rc.bottom = cy;
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Forwards to the saved procedure: the original procedure for a subclassed window,
    // DefWindowProcW otherwise.
    return CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* pThis = nullptr;
    // Messages that arrive before WM_NCCREATE find no user data and fall through to
    // DefWindowProcW.
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
        pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
        if (pThis) pThis->m_hWnd = hWnd;
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
    } else {
        pThis = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        // The default or old procedure runs first. Then the user data is cleared and m_hWnd is
        // reset. After OnFinalMessage the object is not touched again, so an override may release
        // it.
        if (uMsg == WM_NCDESTROY && pThis) {
            LRESULT lRes = CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            if (pThis->m_bSubclassed) pThis->Unsubclass();
            pThis->m_hWnd = nullptr;
            pThis->OnFinalMessage(hWnd);
            return lRes;
        }
    }
    if (pThis) return pThis->HandleMessage(uMsg, wParam, lParam);
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto it = SubclassMap().find(hWnd);
    CWindowWnd* pThis = it == SubclassMap().end() ? nullptr : it->second;
    if (!pThis) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        // The old procedure is copied first because Unsubclass resets m_OldWndProc to
        // DefWindowProcW.
        WNDPROC old = pThis->m_OldWndProc;
        pThis->Unsubclass();
        LRESULT lRes = CallWindowProcW(old, hWnd, uMsg, wParam, lParam);
        pThis->m_hWnd = nullptr;
        pThis->OnFinalMessage(hWnd);
        return lRes;
    }
    return pThis->HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
