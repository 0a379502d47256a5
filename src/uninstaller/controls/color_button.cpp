// The colour-filled button.
#include "color_button.h"

namespace DuiLib {

LPCTSTR CColorButtonUI::GetClass() const { return L"ColorButtonUI"; }

LPVOID CColorButtonUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"ColorButtonUI") == 0) return this;
    return CButtonUI::GetInterface(pstrName);
}

void CColorButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"ForeColor") == 0) {
        m_dwForeColor = ParseColor(pstrValue);
        // Repaint so the new fill shows.
        Invalidate();
    } else if (CompareNoCase(pstrName, L"ForeColorPadding") == 0) {
        m_rcForePadding = ParseRect(pstrValue);
        Invalidate();
    } else {
        CButtonUI::SetAttribute(pstrName, pstrValue);
    }
}

void CColorButtonUI::PaintStatusImage(HDC hDC) {
    CButtonUI::PaintStatusImage(hDC);
    // A zero alpha byte means no fill: 0x003366CC draws nothing, 0xFF3366CC draws. The default of
    // 0 draws nothing.
    if ((m_dwForeColor >> 24) == 0) return;
    // The fill is drawn after the status image, over it. Example: item 0,0,100,40 with padding
    // 4,4,4,4 gives 4,4,96,36.
    const RECT rc{m_rcItem.left + m_rcForePadding.left, m_rcItem.top + m_rcForePadding.top,
                  m_rcItem.right - m_rcForePadding.right, m_rcItem.bottom - m_rcForePadding.bottom};
    // Padding that leaves an empty or inverted rectangle draws nothing.
    if (rc.right > rc.left && rc.bottom > rc.top) CRenderEngine::DrawColor(hDC, rc, m_dwForeColor);
}

}  // namespace DuiLib
