// The base control.
#include "duilib/UIControl.h"

#include <cairo.h>

#include <cmath>
#include <cwctype>

#include "duilib/UIBitmapCache.h"
#include "duilib/UIRender.h"

namespace DuiLib {

// Skips leading spaces and one optional '#', then reads hex digits until the first non-hex
// character, so "#FF336699" gives 0xFF336699. Null or unparseable input gives 0, which the
// painting code treats as "no color".
DWORD ParseColor(LPCTSTR pstrValue) {
    if (!pstrValue) return 0;
    while (*pstrValue == L' ') ++pstrValue;
    if (*pstrValue == L'#') ++pstrValue;
    return static_cast<DWORD>(std::wcstoul(pstrValue, nullptr, 16));
}

// Reads up to four decimal integers separated by commas or spaces, in the order left, top, right,
// bottom. Reading stops at the first field that does not parse and the remaining fields stay 0, so
// "10,20,110" gives {10, 20, 110, 0}.
RECT ParseRect(LPCTSTR pstrValue) {
    RECT rc{0, 0, 0, 0};
    if (!pstrValue) return rc;
    LONG* fields[] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
    const wchar_t* p = pstrValue;
    for (LONG* field : fields) {
        wchar_t* end = nullptr;
        *field = static_cast<LONG>(std::wcstol(p, &end, 10));
        if (end == p) break;
        p = end;
        while (*p == L',' || *p == L' ') ++p;
    }
    return rc;
}

// Uses only the first two numbers of a rect-style string, so "8,8" gives cx = 8 and cy = 8.
SIZE ParseSize(LPCTSTR pstrValue) {
    const RECT rc = ParseRect(pstrValue);
    return SIZE{rc.left, rc.top};
}

// Only a case-insensitive "true" gives true. Null, "1" or "yes" all give false.
bool ParseBool(LPCTSTR pstrValue) { return pstrValue && CompareNoCase(pstrValue, L"true") == 0; }

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // The control passes itself to the manager's ReapObjects only while it is still attached to a
    // manager.
    if (m_pManager) m_pManager->ReapObjects(this);
}

void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName; }

LPCTSTR CControlUI::GetClass() const { return L"ControlUI"; }

LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    // The name is matched case-insensitively. At this level only "Control" resolves to the object.
    if (CompareNoCase(pstrName, L"Control") == 0) return this;
    return nullptr;
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    // Init runs only when it is requested and a parent exists, so a root control attached without
    // a parent is not initialized here.
    if (bInit && m_pParent) Init();
}

void CControlUI::SetText(LPCTSTR pstrText) {
    // Equal text returns early so that no repaint is queued.
    if (m_sText == pstrText) return;
    m_sText = pstrText;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
    if (m_dwBackColor == dwBackColor) return;
    m_dwBackColor = dwBackColor;
    Invalidate();
}

void CControlUI::SetBkColor2(DWORD dwBackColor) {
    if (m_dwBackColor2 == dwBackColor) return;
    m_dwBackColor2 = dwBackColor;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD dwBorderColor) {
    if (m_dwBorderColor == dwBorderColor) return;
    m_dwBorderColor = dwBorderColor;
    Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD dwBorderColor) {
    if (m_dwFocusBorderColor == dwBorderColor) return;
    m_dwFocusBorderColor = dwBorderColor;
    Invalidate();
}

void CControlUI::SetBkImage(CGdiPlusBitmap* pBitmap) {
    // There is no equality check, so setting the same bitmap still repaints. The bitmap takes
    // precedence over the image string in PaintBkImage.
    m_pBkBitmap = pBitmap;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
    if (m_sBkImage == pStrImage) return;
    m_sBkImage = pStrImage;
    Invalidate();
}

void CControlUI::SetForeImage(LPCTSTR pStrImage) {
    if (m_sForeImage == pStrImage) return;
    m_sForeImage = pStrImage;
    Invalidate();
}

void CControlUI::SetBorderSize(int nSize) {
    if (m_nBorderSize == nSize) return;
    m_nBorderSize = nSize;
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE cxyRound) {
    // Both values are full diameters. DoPaint halves them when it builds the clip path.
    m_cxyBorderRound = cxyRound;
    Invalidate();
}

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage,
                                          pStrModify);
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Clamps an inverted rect to zero width or height, so a control's size is never negative.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    // The invalidate before the move repaints the old area and the one after repaints the new one,
    // so no stale pixels remain at the old position.
    if (bNeedInvalidate && IsVisible()) Invalidate();
    m_rcItem = rc;
    // The new rect counts as the applied layout, which clears any pending update flag.
    m_bUpdateNeeded = false;
    if (bNeedInvalidate && IsVisible()) Invalidate();
}

void CControlUI::SetPadding(RECT rcPadding) {
    m_rcPadding = rcPadding;
    // Padding, position, size limits and float all change how the parent lays out its children, so
    // these setters ask for a parent layout pass instead of a plain repaint.
    NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE szXY) {
    m_cXY = szXY;
    NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
    // Negative sizes are ignored without an error. Zero is accepted.
    if (cx < 0) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
    if (cx < 0) return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0) return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
    if (cy < 0) return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0) return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat) return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    // The parent's layout is requested only when the effective visibility reported by IsVisible
    // changes, not merely when the flag changes.
    const bool wasVisible = IsVisible();
    m_bVisible = bVisible;
    if (m_bFocused && !bVisible) m_bFocused = false;
    // A hidden control gives up focus both in its own flag and in the manager.
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
    if (IsVisible() != wasVisible) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool bVisible) {
    m_bInternVisible = bVisible;
    // Unlike SetVisible, this does not request a layout pass and does not clear m_bFocused. It
    // only drops the manager's focus.
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable) return;
    m_bEnabled = bEnable;
    Invalidate();
}

void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    // With UIFIND_HITTEST, pData must point to a POINT. A control that has mouse input disabled
    // never matches a hit test.
    if ((uFlags & UIFIND_HITTEST) &&
        (!m_bMouseEnabled || !RectContains(m_rcItem, *static_cast<POINT*>(pData))))
        return nullptr;
    // The result is whatever Proc returns for this control.
    return Proc(this, pData);
}

void CControlUI::Invalidate() {
    if (!IsVisible() || !m_pManager) return;
    // Nothing is queued for an empty rect, for example one with a width of zero.
    if (m_rcItem.right > m_rcItem.left && m_rcItem.bottom > m_rcItem.top)
        m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
    // Hidden controls do not mark themselves as needing layout.
    if (!IsVisible()) return;
    m_bUpdateNeeded = true;
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
    if (m_pParent)
        m_pParent->NeedUpdate();
    else
        NeedUpdate();
    // The manager is notified even when the NeedUpdate call above has already notified it.
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() { DoInit(); }

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

void CControlUI::DoEvent(TEventUI& event) {
    // Focus changes and timers are handled here and stop. Every other event bubbles to the
    // parent's DoEvent, which goes through the parent's own overrides.
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            Invalidate();
            return;
        case UIEVENT_TIMER:
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            return;
        default:
            break;
    }
    if (m_pParent) m_pParent->DoEvent(event);
}

// Names are matched exactly and case-sensitively. Unknown names are ignored.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    auto is = [&](LPCTSTR key) { return name == key; };
    if (is(L"pos")) {
        // For example, "10,20,110,60" sets the fixed position to (10,20), a width of 100 and a
        // height of 50. If right < left, the negative width is rejected by SetFixedWidth.
        const RECT rc = ParseRect(pstrValue);
        m_rcFloat = rc;
        SetFixedXY(SIZE{rc.left, rc.top});
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (is(L"padding")) {
        SetPadding(ParseRect(pstrValue));
    } else if (is(L"bkcolor") || is(L"bkcolor1")) {
        SetBkColor(ParseColor(pstrValue));
    } else if (is(L"bkcolor2")) {
        SetBkColor2(ParseColor(pstrValue));
    } else if (is(L"bordercolor")) {
        SetBorderColor(ParseColor(pstrValue));
    } else if (is(L"focusbordercolor")) {
        SetFocusBorderColor(ParseColor(pstrValue));
    } else if (is(L"bordersize")) {
        SetBorderSize(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"borderround")) {
        SetBorderRound(ParseSize(pstrValue));
    } else if (is(L"bkimage")) {
        SetBkImage(pstrValue);
    } else if (is(L"bkimagegdip")) {
        // A bitmap is loaded only when a manager is attached. Otherwise a null bitmap is set,
        // which clears any earlier one.
        SetBkImage(m_pManager ? CPaintManagerUI::LoadGdiPlusBitmap(pstrValue) : nullptr);
    } else if (is(L"foreimage")) {
        SetForeImage(pstrValue);
    } else if (is(L"width")) {
        SetFixedWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"height")) {
        SetFixedHeight(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"minwidth")) {
        SetMinWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"minheight")) {
        SetMinHeight(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"maxwidth")) {
        SetMaxWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"maxheight")) {
        SetMaxHeight(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (is(L"name")) {
        SetName(pstrValue);
    } else if (is(L"text")) {
        SetText(pstrValue);
    } else if (is(L"tooltip")) {
        SetToolTip(pstrValue);
    } else if (is(L"userdata")) {
        SetUserData(pstrValue);
    } else if (is(L"enabled")) {
        SetEnabled(ParseBool(pstrValue));
    } else if (is(L"mouse")) {
        SetMouseEnabled(ParseBool(pstrValue));
    } else if (is(L"visible")) {
        SetVisible(ParseBool(pstrValue));
    } else if (is(L"float")) {
        SetFloat(ParseBool(pstrValue));
    }
}

// Parses pairs of the form name="value" or name='value'. A value may contain the other kind of
// quote, so `text='a "b"'` sets the text to a "b". Parsing stops at the first pair with no '=', an
// unquoted value or an unterminated quote. Pairs applied before that point stay applied.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    if (!pstrList) return this;
    const std::wstring list = pstrList;
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && std::iswspace(static_cast<wint_t>(list[i]))) ++i;
        const size_t nameStart = i;
        while (i < list.size() && list[i] != L'=' && !std::iswspace(static_cast<wint_t>(list[i])))
            ++i;
        const std::wstring name = list.substr(nameStart, i - nameStart);
        while (i < list.size() && list[i] != L'=') ++i;
        if (i >= list.size()) break;
        ++i;
        while (i < list.size() && std::iswspace(static_cast<wint_t>(list[i]))) ++i;
        if (i >= list.size()) break;
        const wchar_t quote = list[i];
        if (quote != L'"' && quote != L'\'') break;
        const size_t end = list.find(quote, i + 1);
        if (end == std::wstring::npos) break;
        const std::wstring value = list.substr(i + 1, end - i - 1);
        i = end + 1;
        // Pairs with an empty name are skipped.
        if (!name.empty()) SetAttribute(name.c_str(), value.c_str());
    }
    return this;
}

// The available size is ignored and the fixed size is returned, with 0 in an axis that has no
// fixed size.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // Stores the visible part in m_rcPaint, which DrawImage later uses as its clip. A control
    // outside rcPaint paints nothing.
    if (!IntersectRects(&m_rcPaint, rcPaint, m_rcItem)) return;
    cairo_t* cr = win32::CairoFromDC(hDC);
    // A rounded clip is used only when a cairo context exists and both radii are positive. The
    // save and restore calls bracket the whole paint sequence.
    const bool round = cr && m_cxyBorderRound.cx > 0 && m_cxyBorderRound.cy > 0;
    if (round) {
        cairo_save(cr);
        CRenderEngine::PathRoundRect(cr, m_rcItem.left, m_rcItem.top, GetWidth(), GetHeight(),
                                     m_cxyBorderRound.cx / 2.0, m_cxyBorderRound.cy / 2.0);
        cairo_clip(cr);
    }
    // The layers are painted in this order so that each one covers the ones before it, and the
    // border ends up on top.
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintForeImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
    if (round) cairo_restore(cr);
}

void CControlUI::PaintBkColor(HDC hDC) {
    // A color of 0 means no background. A non-zero second color switches to a gradient between the
    // two colors.
    if (m_dwBackColor == 0) return;
    if (m_dwBackColor2 != 0)
        CRenderEngine::DrawGradient(hDC, m_rcItem, m_dwBackColor, m_dwBackColor2, true);
    else
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC) {
    // The bitmap fills the control, scaled to its size.
    if (m_pBkBitmap) {
        m_pBkBitmap->Draw(hDC, m_rcItem.left, m_rcItem.top, GetWidth(), GetHeight());
        return;
    }
    // The image string is drawn only when no bitmap is set.
    if (!m_sBkImage.IsEmpty()) DrawImage(hDC, m_sBkImage);
}

// This hook and PaintText draw nothing at this level.
void CControlUI::PaintStatusImage(HDC) {}

void CControlUI::PaintForeImage(HDC hDC) {
    if (!m_sForeImage.IsEmpty()) DrawImage(hDC, m_sForeImage);
}

void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC) {
    if (m_nBorderSize <= 0) return;
    // The focus color is used only while the control is focused and that color is non-zero.
    // Otherwise the normal border color is used.
    const DWORD color =
        (m_bFocused && m_dwFocusBorderColor != 0) ? m_dwFocusBorderColor : m_dwBorderColor;
    if (color == 0) return;
    // Either radius being positive selects the rounded border, while DoPaint clips only when both
    // radii are positive.
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_nBorderSize, m_cxyBorderRound.cx,
                                     m_cxyBorderRound.cy, color);
    else
        CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, color);
}

}  // namespace DuiLib
