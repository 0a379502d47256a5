// The progress bar.
#include "duilib/UIProgress.h"

#include <cwchar>

#include "duilib/UIRender.h"

namespace DuiLib {

// Label text drawn over the bar sits on one line, centred both ways.
CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }

LPCTSTR CProgressUI::GetClass() const { return L"ProgressUI"; }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"Progress") == 0) return static_cast<CProgressUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
    m_bHorizontal = bHorizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int nMin) {
    m_nMin = nMin;
    Invalidate();
}

void CProgressUI::SetMaxValue(int nMax) {
    m_nMax = nMax;
    Invalidate();
}

void CProgressUI::SetValue(int nValue) {
    // The maximum is tested first, so when min exceeds max the value ends at min. An unchanged
    // value skips the repaint.
    if (nValue > m_nMax) nValue = m_nMax;
    if (nValue < m_nMin) nValue = m_nMin;
    if (nValue == m_nValue) return;
    m_nValue = nValue;
    Invalidate();
}

void CProgressUI::SetForeColor(DWORD dwColor) {
    m_dwForeColor = dwColor;
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Names match case-sensitively and apply in markup order, so a "value" read before "max" is
    // clamped to the earlier limit. Non-numeric text parses as 0.
    const CDuiString name = pstrName;
    if (name == L"hor")
        SetHorizontal(ParseBool(pstrValue));
    else if (name == L"min")
        SetMinValue(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"max")
        SetMaxValue(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"value")
        SetValue(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"forecolor")
        SetForeColor(ParseColor(pstrValue));
    else
        CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(HDC hDC) {
    // An empty or inverted range has no fraction to show, and returning here avoids dividing by
    // zero.
    if (m_nMax <= m_nMin) return;
    const long long span = static_cast<long long>(m_nMax) - m_nMin;
    const long long done = static_cast<long long>(m_nValue) - m_nMin;
    RECT rc{0, 0, GetWidth(), GetHeight()};
    // For example, min 0, max 200, value 50 and width 80 give right 20. Vertically, height 40
    // gives top 30, filling from the bottom. The 64-bit product keeps done*width from overflowing.
    if (m_bHorizontal)
        rc.right = static_cast<LONG>(done * GetWidth() / span);
    else
        rc.top = GetHeight() - static_cast<LONG>(done * GetHeight() / span);
    if (rc.right <= rc.left || rc.bottom <= rc.top) return;
    if (m_dwForeColor) {
        // DrawColor takes absolute coordinates, so the control-relative rc is shifted by the
        // item's origin.
        RECT abs{m_rcItem.left + rc.left, m_rcItem.top + rc.top, m_rcItem.left + rc.right,
                 m_rcItem.top + rc.bottom};
        CRenderEngine::DrawColor(hDC, abs, m_dwForeColor);
    }
    if (!m_sForeImage.IsEmpty()) {
        wchar_t modify[96];
        std::swprintf(modify, 96, L"dest='%ld,%ld,%ld,%ld'", static_cast<long>(rc.left),
                      static_cast<long>(rc.top), static_cast<long>(rc.right),
                      static_cast<long>(rc.bottom));
        DrawImage(hDC, m_sForeImage, modify);
    }
}

// Left empty; the fore image is drawn by PaintStatusImage, with its dest cut to the filled part.
void CProgressUI::PaintForeImage(HDC) {}

}  // namespace DuiLib
