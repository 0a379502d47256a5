// The kit-drawn one-line edit.
#include "duilib/UIEdit.h"

#include "duilib/UIRender.h"

namespace DuiLib {

// Starts as one vertically centred line with 4 px of left and right text padding and 3 px of top
// and bottom text padding, so the text clears the box edge.
CEditUI::CEditUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
    m_rcTextPadding = RECT{4, 3, 4, 3};
    m_dwBackColor = 0xFFFFFFFF;
}

LPCTSTR CEditUI::GetClass() const { return L"EditUI"; }

// Any letter case of "Edit" returns this control; other names go to the label's lookup, so a query
// for "Label" also finds an edit.
LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"Edit") == 0) return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// Enabled, it asks for cursor-setting events and takes part in tab order; disabled, it asks for
// neither.
UINT CEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

void CEditUI::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    Invalidate();
}

void CEditUI::SetPasswordMode(bool bPasswordMode) {
    m_bPasswordMode = bPasswordMode;
    Invalidate();
}

void CEditUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Dropping the hot bit means a re-enabled edit does not show the hot image until the mouse
    // enters again.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CEditUI::DoEvent(TEventUI& event) {
    // With mouse input off, mouse events go to the parent as if the edit were not there; only an
    // edit with no parent handles them itself, through the label.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        // Cursor, button and move events end here, so they never reach the label's or control's
        // default handling.
        case UIEVENT_SETCURSOR:
            return;
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            // Focus counts only while enabled; a kill-focus always clears it, and the repaint
            // switches the focused image.
            m_bFocused = event.Type == UIEVENT_SETFOCUS && IsEnabled();
            Invalidate();
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_BUTTONUP:
        case UIEVENT_DBLCLICK:
        case UIEVENT_MOUSEMOVE:
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_uButtonState |= UISTATE_HOT;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            // Enter sends a synchronous return notice and stops; every other key falls through to
            // the label.
            if (event.chKey == VK_RETURN && m_pManager) {
                m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
                return;
            }
            break;
        case UIEVENT_CHAR:
            // Typing changes nothing when read-only, disabled or unfocused.
            if (m_bReadOnly || !IsEnabled() || !m_bFocused) return;
            // Backspace drops the last character ("abc" becomes "ab"); on empty text it returns
            // with no repaint and no notice.
            if (event.chKey == VK_BACK) {
                if (m_sText.IsEmpty()) return;
                m_sText = m_sText.Left(m_sText.GetLength() - 1);
            } else if (event.chKey >= 0x20 && static_cast<UINT>(m_sText.GetLength()) < m_uMaxChar) {
                // Characters below 0x20 other than backspace are ignored, and input stops at
                // m_uMaxChar: with maxchar 3 and text "abc", a fourth key returns unchanged.
                m_sText += event.chKey;
            } else {
                return;
            }
            Invalidate();
            // Each accepted change repaints and sends a text-changed notice at once, not queued.
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    if (name == L"readonly")
        SetReadOnly(ParseBool(pstrValue));
    else if (name == L"password")
        SetPasswordMode(ParseBool(pstrValue));
    else if (name == L"maxchar")
        SetMaxChar(static_cast<UINT>(std::wcstoul(pstrValue, nullptr, 10)));
    else if (name == L"normalimage")
        m_sNormalImage = pstrValue;
    else if (name == L"hotimage")
        m_sHotImage = pstrValue;
    else if (name == L"focusedimage")
        m_sFocusedImage = pstrValue;
    else if (name == L"disabledimage")
        m_sDisabledImage = pstrValue;
    else if (name == L"nativebkcolor")
        SetNativeEditBkColor(ParseColor(pstrValue));
    else
        CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CEditUI::PaintStatusImage(HDC hDC) {
    // The first usable image wins in the order disabled, focused, hot, normal; an empty name or a
    // false DrawImage result falls through, so a failed focused image still lets hot or normal
    // show.
    if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if (IsEnabled() && m_bFocused && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage))
        return;
    if (IsEnabled() && (m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() &&
        DrawImage(hDC, m_sHotImage))
        return;
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

void CEditUI::PaintText(HDC hDC) {
    // Empty text draws nothing; there is no placeholder.
    if (m_sText.IsEmpty() || !m_pManager) return;
    // A zero colour means "use the manager's default".
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    if (!IsEnabled())
        color =
            m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    // Password mode draws one '*' per character, keeping the length visible but not the text.
    const std::wstring text = m_bPasswordMode
                                  ? std::wstring(static_cast<size_t>(m_sText.GetLength()), L'*')
                                  : m_sText.Str();
    // The text box is the control rectangle shrunk by the padding: a 100 by 24 control with the
    // default padding draws into 92 by 18.
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, text.c_str(), color, m_iFont, m_uTextStyle);
}

}  // namespace DuiLib
