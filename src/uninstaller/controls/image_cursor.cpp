// The image cursor.
#include "image_cursor.h"

#include <cwchar>
#include <cwctype>

namespace DuiLib {

CImageCursorUI::CImageCursorUI() {
    // Floating, so it is placed by its own rectangle rather than by the parent's layout; 32 by 32
    // until "cursorsize" says otherwise.
    SetFloat(true);
    SetFixedWidth(32);
    SetFixedHeight(32);
}

LPCTSTR CImageCursorUI::GetClass() const { return L"ImageCursor"; }

LPVOID CImageCursorUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"ImageCursor") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

void CImageCursorUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"cursorsize") != 0) {
        CControlUI::SetAttribute(pstrName, pstrValue);
        return;
    }
    // Two numbers with one character between them.
    wchar_t* end = nullptr;
    // "48x48" gives 48 and 48: end stops at the separator and the height is read one character
    // past it; "48" alone gives height 0.
    const long width = std::wcstol(pstrValue, &end, 10);
    const long height = *end ? std::wcstol(end + 1, nullptr, 10) : 0;
    SetFixedWidth(static_cast<int>(width));
    SetFixedHeight(static_cast<int>(height));
    // The new size keeps the current top-left corner.
    const RECT pos = GetPos();
    SetPos(RECT{pos.left, pos.top, pos.left + static_cast<int>(width),
                pos.top + static_cast<int>(height)});
}

LRESULT CImageCursorUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // While invisible, every message passes through untouched.
    if (!IsVisible()) return 0;
    switch (uMsg) {
        case WM_SETCURSOR:
            // Handled without a cursor: the system draws none over the window.
            if (m_bHide) bHandled = true;
            return m_bHide ? TRUE : 0;
        case WM_MOUSEMOVE: {
            // The short casts keep negative coordinates negative.
            const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const bool leftDown = (wParam & MK_LBUTTON) != 0;
            bool concerned = false;
            // Every listener is asked, with no early exit, so each one sees each move.
            for (auto* listener : m_listeners) {
                if (listener->IsCursorPoint(pt, leftDown)) concerned = true;
            }
            if (concerned) {
                const int width = GetFixedWidth(), height = GetFixedHeight();
                // Centred on the mouse: point (100, 50) with a 32 by 32 size gives (84, 34, 116,
                // 66).
                SetPos(RECT{pt.x - width / 2, pt.y - height / 2, pt.x - width / 2 + width,
                            pt.y - height / 2 + height});
                m_bHide = true;
            } else {
                // Outside every listener's area, the system cursor is hidden only while the left
                // button is held.
                m_bHide = leftDown;
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            m_bButtonDown = uMsg == WM_LBUTTONDOWN;
            for (auto* listener : m_listeners) {
                // Every listener gets the button message; any one returning true marks it handled.
                if (listener->OnCursorButton(uMsg, wParam, lParam)) bHandled = true;
            }
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace DuiLib
