// The label's smoothed text path ("gditext"): the text's place follows the
// string-format rules (near, centre or far alignment; lines centred unless
// bottom-aligned; wrapping unless single-line) inside the control's whole
// rectangle, moved by the text padding's left and top when not centred.
#include "duilib/UILabel.h"
#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

// The text style that places text the way the smoothed path does.
UINT GdiPlusStyle(UINT labelStyle) {
    UINT style = 0;
    if (labelStyle & DT_RIGHT)
        style |= DT_RIGHT;
    else if (labelStyle & DT_CENTER)
        style |= DT_CENTER;
    style |= (labelStyle & DT_BOTTOM) ? DT_BOTTOM : DT_VCENTER;
    style |= (labelStyle & DT_SINGLELINE) ? DT_SINGLELINE : DT_WORDBREAK;
    if (labelStyle & DT_END_ELLIPSIS) style |= DT_END_ELLIPSIS;
    return style;
}

}  // namespace

void CLabelUI::SetGdiPlusTextDraw(bool bGdiPlus) {
    m_bGdiPlusText = bGdiPlus;
    NeedParentUpdate();
}

void CLabelUI::GdiPlusPaintText(HDC hDC) {
    if (m_sText.IsEmpty() || !m_pManager || !hDC) return;
    const UINT style = GdiPlusStyle(m_uTextStyle);
    RECT rc{m_rcItem.left, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
    if (!(m_uTextStyle & DT_CENTER)) {
        // The layout keeps the control's width and height, only moved.
        rc.left += m_rcTextPadding.left;
        rc.right += m_rcTextPadding.left;
        rc.top += m_rcTextPadding.top;
        rc.bottom += m_rcTextPadding.top;
    }
    const DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, style);
}

SIZE CLabelUI::GdiPlusEstimateSize(SIZE szAvailable) {
    if (!m_pManager) return CControlUI::EstimateSize(szAvailable);
    SIZE size = m_cxyFixed;
    if (m_bAutoCalcHeight) {
        RECT rc{0, 0, GetWidth() - m_rcTextPadding.left - m_rcTextPadding.right, 0};
        CRenderEngine::DrawText(nullptr, m_pManager, rc, m_sText, 0, m_iFont,
                                DT_CALCRECT | DT_WORDBREAK);
        m_szGdiPlusMeasured = {rc.right - rc.left, rc.bottom - rc.top};
        size.cy = m_szGdiPlusMeasured.cy + m_rcTextPadding.top + m_rcTextPadding.bottom;
        if (m_cxyFixed.cy == 0) m_cxyFixed.cy = size.cy;
    } else if (m_bAutoCalcWidth) {
        RECT rc{0, 0, 0, GetHeight() - m_rcTextPadding.top - m_rcTextPadding.bottom};
        CRenderEngine::DrawText(nullptr, m_pManager, rc, m_sText, 0, m_iFont,
                                DT_CALCRECT | DT_SINGLELINE);
        m_szGdiPlusMeasured = {rc.right - rc.left, rc.bottom - rc.top};
        size.cx = m_szGdiPlusMeasured.cx + m_rcTextPadding.left + m_rcTextPadding.right;
        if (m_cxyFixed.cx == 0) m_cxyFixed.cx = size.cx;
    }
    return size;
}

}  // namespace DuiLib
