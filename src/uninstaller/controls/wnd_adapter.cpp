// The native-window carrier.
#include "wnd_adapter.h"

#include <algorithm>

namespace DuiLib {

namespace {
RECT Shrunk(RECT rc, const RECT& by) {
    // Insets each side by the matching side of the padding.
    return RECT{rc.left + by.left, rc.top + by.top, rc.right - by.right, rc.bottom - by.bottom};
}
}  // namespace

CWndAdapterUI::~CWndAdapterUI() {
    // Sent rather than posted, so the carried window handles the close before the control is gone.
    if (m_hChild && ::IsWindow(m_hChild)) ::SendMessageW(m_hChild, WM_CLOSE, 0, 0);
}

LPCTSTR CWndAdapterUI::GetClass() const { return L"WndAdapterUI"; }

LPVOID CWndAdapterUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"WndAdapterUI") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

void CWndAdapterUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Attribute names are matched as spelled, ignoring case.
    if (CompareNoCase(pstrName, L"mousepaddiing") == 0)
        m_rcMousePadding = ParseRect(pstrValue);
    else if (CompareNoCase(pstrName, L"childwndminsize") == 0)
        m_szChildMin = ParseSize(pstrValue);
    else if (CompareNoCase(pstrName, L"childwndmaxsize") == 0)
        m_szChildMax = ParseSize(pstrValue);
    else if (CompareNoCase(pstrName, L"childwndpadding") == 0)
        m_rcChildPadding = ParseRect(pstrValue);
    else if (CompareNoCase(pstrName, L"MouseParent") == 0)
        m_bMouseParent = CompareNoCase(pstrValue, L"true") == 0;
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CWndAdapterUI::SetChildWindow(HWND child) {
    m_hChild = child;
    // Placed before being shown, so it does not appear at its old position.
    PlaceChild();
    ShowChild();
}

RECT CWndAdapterUI::ToScreen(RECT rc) const {
    // Without a manager, the rectangle stays in client coordinates.
    if (!m_pManager) return rc;
    POINT topLeft{rc.left, rc.top}, bottomRight{rc.right, rc.bottom};
    ::ClientToScreen(m_pManager->GetPaintWindow(), &topLeft);
    ::ClientToScreen(m_pManager->GetPaintWindow(), &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

RECT CWndAdapterUI::ChildRect() const {
    RECT rc = ToScreen(Shrunk(m_rcItem, m_rcChildPadding));
    int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // The minimum grows the size from the fixed top-left corner; a maximum of 0 means no limit.
    width = std::max(width, static_cast<int>(m_szChildMin.cx));
    height = std::max(height, static_cast<int>(m_szChildMin.cy));
    // Larger than the maximum: reduced to it, centred where it was.
    if (m_szChildMax.cx > 0 && width > m_szChildMax.cx) {
        // Item (10, 10, 110, 60) at screen offset (100, 100) with maximum width 80: rc is (110,
        // 110, 210, 160), the width of 100 shrinks to 80 and left moves by 10, giving (120, 110,
        // 200, 160).
        rc.left += (width - m_szChildMax.cx) / 2;
        width = m_szChildMax.cx;
    }
    if (m_szChildMax.cy > 0 && height > m_szChildMax.cy) {
        rc.top += (height - m_szChildMax.cy) / 2;
        height = m_szChildMax.cy;
    }
    return RECT{rc.left, rc.top, rc.left + width, rc.top + height};
}

void CWndAdapterUI::PlaceChild() {
    if (!m_hChild || !::IsWindow(m_hChild)) return;
    // Moved with a repaint request and then painted at once, so it does not lag behind the
    // control.
    const RECT rc = ChildRect();
    ::MoveWindow(m_hChild, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    ::UpdateWindow(m_hChild);
}

void CWndAdapterUI::ShowChild() {
    // Follows the control's IsVisible result.
    if (m_hChild && ::IsWindow(m_hChild)) ::ShowWindow(m_hChild, IsVisible() ? SW_SHOW : SW_HIDE);
}

void CWndAdapterUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    // Every layout move repositions the window.
    PlaceChild();
}

void CWndAdapterUI::SetVisible(bool bVisible) {
    // A floating carrier changes only its window.
    if (IsFloat()) {
        // A floating carrier only records the flag; ShowChild below shows or hides the window.
        m_bVisible = bVisible;
    } else {
        CControlUI::SetVisible(bVisible);
    }
    ShowChild();
}

void CWndAdapterUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    ShowChild();
}

void CWndAdapterUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    if (m_hChild && ::IsWindow(m_hChild)) ::EnableWindow(m_hChild, bEnable ? TRUE : FALSE);
}

LRESULT CWndAdapterUI::MessageHandler(UINT uMsg, WPARAM, LPARAM lParam, bool&) {
    switch (uMsg) {
        case WM_MOVE:
            // The host window moved, so the child's screen position is recomputed.
            PlaceChild();
            break;
        case WM_ENABLE:
            // Follows the control's own enabled state.
            if (m_hChild && ::IsWindow(m_hChild)) ::EnableWindow(m_hChild, IsEnabled());
            break;
        case WM_MOUSEMOVE: {
            if (!m_hChild || !::IsWindow(m_hChild)) break;
            const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            // With "MouseParent" the area is the parent's rectangle; otherwise it is this
            // control's.
            const RECT base = m_bMouseParent && m_pParent ? m_pParent->GetPos() : m_rcItem;
            const RECT area = Shrunk(base, m_rcMousePadding);
            // Half-open test in client coordinates.
            if (pt.x >= area.left && pt.x < area.right && pt.y >= area.top && pt.y < area.bottom) {
                // SendMessageW is synchronous, so the pointer to this local rectangle stays valid
                // while the window reads it.
                RECT screen = ToScreen(area);
                ::SendMessageW(m_hChild, kWndAdapterMouseMessage, 0,
                               reinterpret_cast<LPARAM>(&screen));
            }
            break;
        }
        default:
            break;
    }
    // Never marks a message handled, so the host still processes each one.
    return 0;
}

}  // namespace DuiLib
