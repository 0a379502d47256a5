// Buttons and options.
#include "duilib/UIButton.h"

#include "duilib/UIRender.h"

namespace DuiLib {

// Implements a clickable label whose look follows a bit-state made of hot, pushed, captured and
// selected flags. It also implements an option that adds a selected state and, through a named
// group kept by the paint manager, lets only one option in the group be selected. A press inside
// the button captures it, mouse moves make pushed follow the pointer, and a release inside calls
// Activate, which sends a click notification; space and return activate as well. Painting chooses
// the image, background and text color from the state in a fixed priority and falls back to the
// normal image. An option joins its group in SetManager or SetGroup and leaves it when the group
// or manager changes, or when it is destroyed.
CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return L"ButtonUI"; }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"Button") == 0) return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const {
    // The cursor flag is given only while the button is enabled; the button is a tab stop in
    // either case.
    return (IsEnabled() ? UIFLAG_SETCURSOR : 0) | UIFLAG_TABSTOP;
}

bool CButtonUI::Activate() {
    // When the base class refuses, no click is sent and the option subclass does not change its
    // selection.
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Clearing every state bit when disabled means that no hot or pushed look remains when the
    // button is enabled again.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    // While mouse input is disabled, mouse events (strictly between the begin and end markers) go
    // to the parent, or to the label handling when there is no parent.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            m_bFocused = event.Type == UIEVENT_SETFOCUS;
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            // Only space and return activate; other keys go on to the label handling.
            if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) {
                Activate();
                return;
            }
            break;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A double click captures the button the same way, so its release activates it a
            // second time.
            if (RectContains(m_rcItem, event.ptMouse) && IsEnabled()) {
                m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            // While captured, the pushed bit follows the pointer: dragging out looks released, and
            // dragging back in looks pushed again.
            if (m_uButtonState & UISTATE_CAPTURED) {
                if (RectContains(m_rcItem, event.ptMouse))
                    m_uButtonState |= UISTATE_PUSHED;
                else
                    m_uButtonState &= ~UISTATE_PUSHED;
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            if (m_uButtonState & UISTATE_CAPTURED) {
                // The state is cleared before Activate, so a click handler sees the button
                // unpushed. A release outside the button does nothing else.
                m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (RectContains(m_rcItem, event.ptMouse)) Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                // Hot is set only when the button is enabled, while leaving the button always
                // clears it.
                m_uButtonState |= UISTATE_HOT;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_SETCURSOR:
            // Consumed here, so the label handling never sees this event.
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(LPCTSTR pStrImage) {
    m_sNormalImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetHotImage(LPCTSTR pStrImage) {
    m_sHotImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetPushedImage(LPCTSTR pStrImage) {
    m_sPushedImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetFocusedImage(LPCTSTR pStrImage) {
    m_sFocusedImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetDisabledImage(LPCTSTR pStrImage) {
    m_sDisabledImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    // Unknown names fall through to the label. The hot and pushed foreground images are stored
    // without calling Invalidate.
    if (name == L"normalimage")
        SetNormalImage(pstrValue);
    else if (name == L"hotimage")
        SetHotImage(pstrValue);
    else if (name == L"pushedimage")
        SetPushedImage(pstrValue);
    else if (name == L"focusedimage")
        SetFocusedImage(pstrValue);
    else if (name == L"disabledimage")
        SetDisabledImage(pstrValue);
    else if (name == L"hotforeimage")
        m_sHotForeImage = pstrValue;
    else if (name == L"pushedforeimage")
        m_sPushedForeImage = pstrValue;
    else if (name == L"hottextcolor")
        SetHotTextColor(ParseColor(pstrValue));
    else if (name == L"pushedtextcolor")
        SetPushedTextColor(ParseColor(pstrValue));
    else if (name == L"focusedtextcolor")
        SetFocusedTextColor(ParseColor(pstrValue));
    else if (name == L"hotbkcolor")
        SetHotBkColor(ParseColor(pstrValue));
    else if (name == L"pushedbkcolor")
        SetPushedBkColor(ParseColor(pstrValue));
    else
        CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintText(HDC hDC) {
    if (m_sText.IsEmpty() || !m_pManager) return;
    // A color of 0 means unset. The priority is: disabled first, then pushed, hot and focused,
    // each used only when its color is set, otherwise the text color or the manager's default.
    DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    if (!IsEnabled())
        color =
            m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    else if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
        color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
        color = m_dwHotTextColor;
    else if (IsFocused() && m_dwFocusedTextColor)
        color = m_dwFocusedTextColor;
    // The text is drawn inside the item rectangle reduced by the text padding.
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

void CButtonUI::PaintStatusImage(HDC hDC) {
    // A state whose image is missing or fails to draw falls through to the normal image. A pushed
    // button first tries the pushed image, then the hot image. The foreground images are drawn
    // only over a pushed or hot image that succeeded.
    if (!IsEnabled()) {
        if (!m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    } else if (m_uButtonState & UISTATE_PUSHED) {
        if (m_dwPushedBkColor) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwPushedBkColor);
        if (!m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) {
            if (!m_sPushedForeImage.IsEmpty()) DrawImage(hDC, m_sPushedForeImage);
            return;
        }
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    } else if (m_uButtonState & UISTATE_HOT) {
        if (m_dwHotBkColor) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwHotBkColor);
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) {
            if (!m_sHotForeImage.IsEmpty()) DrawImage(hDC, m_sHotForeImage);
            return;
        }
    } else if (IsFocused()) {
        if (!m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    }
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

COptionUI::~COptionUI() {
    // Leaving the group on destruction keeps the manager's group list from holding a pointer to a
    // destroyed option.
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return L"OptionUI"; }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"Option") == 0) return static_cast<COptionUI*>(this);
    return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // Moving to another manager removes the option from the old manager's group before the base
    // call; it then registers with the new manager.
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (pManager && !m_sGroupName.IsEmpty()) pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    const CDuiString group = pStrGroupName;
    if (group == m_sGroupName) return;
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = group;
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
    // Flipping m_bSelected and then calling Selected with the old value forces Selected through
    // its full path. A selected option then deselects the members of its new group and sends a
    // notification.
    const bool selected = m_bSelected;
    m_bSelected = !selected;
    Selected(selected);
}

void COptionUI::Selected(bool bSelected) {
    // Does nothing when unchanged, which also stops the chain when deselected group members are
    // asked again.
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    if (m_bSelected)
        m_uButtonState |= UISTATE_SELECTED;
    else
        m_uButtonState &= ~UISTATE_SELECTED;
    if (m_pManager) {
        if (!m_sGroupName.IsEmpty()) {
            if (m_bSelected) {
                if (auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
                    // Works on a copy of the group, so changes made to the group during these
                    // calls do not disturb the loop.
                    const std::vector<CControlUI*> members = *group;
                    for (CControlUI* member : members)
                        if (member != this) static_cast<COptionUI*>(member)->Selected(false);
                }
                // Within a group, only the option that becomes selected sends a notification; the
                // members it deselects stay silent. Options without a group notify in both
                // directions.
                m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
            }
        } else {
            m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
        }
    }
    Invalidate();
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // A grouped option only becomes selected, so clicking the selected one keeps it. An option
    // without a group toggles. The click notification from CButtonUI::Activate comes before the
    // selection change.
    if (!m_sGroupName.IsEmpty())
        Selected(true);
    else
        Selected(!m_bSelected);
    return true;
}

void COptionUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Disabling keeps only the selected bit and clears hot, pushed and captured.
    if (!IsEnabled()) m_uButtonState = m_bSelected ? UISTATE_SELECTED : 0;
}

void COptionUI::SetSelectedImage(LPCTSTR pStrImage) {
    m_sSelectedImage = pStrImage;
    Invalidate();
}

void COptionUI::SetSelectedBkColor(DWORD dwBkColor) {
    m_dwSelectedBkColor = dwBkColor;
    Invalidate();
}

SIZE COptionUI::EstimateSize(SIZE szAvailable) { return CButtonUI::EstimateSize(szAvailable); }

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    if (name == L"group")
        SetGroup(pstrValue);
    else if (name == L"selected")
        Selected(ParseBool(pstrValue));
    else if (name == L"selectedimage")
        SetSelectedImage(pstrValue);
    else if (name == L"selectedhotimage")
        m_sSelectedHotImage = pstrValue;
    else if (name == L"foreselectedimage" || name == L"selectedforeimage")
        m_sForeSelectedImage = pstrValue;
    else if (name == L"selectedtextcolor")
        SetSelectedTextColor(ParseColor(pstrValue));
    else if (name == L"selectedbkcolor")
        SetSelectedBkColor(ParseColor(pstrValue));
    else
        CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintStatusImage(HDC hDC) {
    // The selected-hot image is tried while hot, otherwise the selected image. If neither draws,
    // the button painting runs over the selected background.
    if (m_bSelected) {
        if (m_dwSelectedBkColor) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwSelectedBkColor);
        bool drawn = false;
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty())
            drawn = DrawImage(hDC, m_sSelectedHotImage);
        if (!drawn && !m_sSelectedImage.IsEmpty()) drawn = DrawImage(hDC, m_sSelectedImage);
        if (drawn) {
            if (!m_sForeSelectedImage.IsEmpty()) DrawImage(hDC, m_sForeSelectedImage);
            return;
        }
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
    // The selected color is swapped in for the call, and hot and pushed are cleared so that
    // CButtonUI::PaintText does not choose their colors over it. Both values are restored
    // afterwards. A disabled option still gets the disabled color, because that check comes first.
    if (!m_bSelected || !m_dwSelectedTextColor) {
        CButtonUI::PaintText(hDC);
        return;
    }
    const DWORD saved = m_dwTextColor;
    m_dwTextColor = m_dwSelectedTextColor;
    const UINT state = m_uButtonState;
    m_uButtonState &= ~(UISTATE_HOT | UISTATE_PUSHED);
    CButtonUI::PaintText(hDC);
    m_uButtonState = state;
    m_dwTextColor = saved;
}

}  // namespace DuiLib
