// The ring progress indicator, drawn with the kit's arcs.
#include "circle_progress.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace DuiLib {

CCircleProgressUI::CCircleProgressUI()
    : CUIAnimation(this), m_pGlide(std::make_shared<CAnimationData>(20, 10, false)) {}

CCircleProgressUI::~CCircleProgressUI() { StopAnimation(0); }

LPCTSTR CCircleProgressUI::GetClass() const { return L"CircleProgressUI"; }

LPVOID CCircleProgressUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"CircleProgressUI") == 0)
        return static_cast<CCircleProgressUI*>(this);
    return CProgressUI::GetInterface(pstrName);
}

void CCircleProgressUI::SetValue(int nValue) {
    if (m_bAnimate && m_pManager) {
        m_nGlideStart = GetValue();
        m_nGlideTarget = std::max(std::min(nValue, m_nMax), m_nMin);
        if (StartAnimation(m_pGlide)) return;
    }
    // Without a running glide the value is shown at once.
    CProgressUI::SetValue(nValue);
}

void CCircleProgressUI::OnAnimationStep(CAnimationDataPtr data) {
    if (!data || data->total <= 0) return;
    const double value = m_nGlideStart + static_cast<double>(m_nGlideTarget - m_nGlideStart) *
                                             data->frame / data->total;
    CProgressUI::SetValue(static_cast<int>(value));
}

void CCircleProgressUI::OnAnimationStop(CAnimationDataPtr) {
    CProgressUI::SetValue(m_nGlideTarget);
}

void CCircleProgressUI::SetAnimate(bool bAnimate) {
    m_bAnimate = bAnimate;
    Invalidate();
}

void CCircleProgressUI::SetProgressBkColor(DWORD color) {
    m_dwProgressBkColor = color;
    Invalidate();
}

void CCircleProgressUI::SetProgressForeColor(DWORD color) {
    m_dwProgressForeColor = color;
    Invalidate();
}

void CCircleProgressUI::SetProgressForeColor2(DWORD color) {
    m_dwProgressForeColor2 = color;
    Invalidate();
}

void CCircleProgressUI::SetForeColorAngle(double angle) {
    m_fForeColorAngle = angle;
    Invalidate();
}

void CCircleProgressUI::SetProgressWidth(int width) {
    m_nProgressWidth = width;
    Invalidate();
}

void CCircleProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](LPCTSTR key) { return CompareNoCase(pstrName, key) == 0; };
    if (is(L"animate"))
        SetAnimate(ParseBool(pstrValue));
    else if (is(L"progressbkcolor"))
        SetProgressBkColor(ParseColor(pstrValue));
    else if (is(L"progressforecolor"))
        SetProgressForeColor(ParseColor(pstrValue));
    else if (is(L"progressforecolor2"))
        SetProgressForeColor2(ParseColor(pstrValue));
    else if (is(L"forecolorangle"))
        SetForeColorAngle(std::wcstod(pstrValue ? pstrValue : L"", nullptr));
    else if (is(L"progresswidth"))
        SetProgressWidth(static_cast<int>(std::wcstol(pstrValue ? pstrValue : L"", nullptr, 10)));
    else
        CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CCircleProgressUI::DoEvent(TEventUI& event) {
    if (!m_pManager) return;
    if (event.Type == UIEVENT_TIMER) OnAnimationTimer(static_cast<int>(event.wParam));
    CLabelUI::DoEvent(event);
}

void CCircleProgressUI::PaintStatusImage(HDC hDC) {
    const int width = GetWidth(), height = GetHeight();
    const int pen = m_nProgressWidth;
    const int d = std::min(width, height) - 4;
    if (d < 2 * pen) return;
    const double radius = (d - pen) / 2.0;
    const double cx = m_rcItem.left + 2 + pen / 2.0 + radius;
    const double cy = m_rcItem.top + 2 + pen / 2.0 + radius;

    CRenderEngine::TArcPen ring;
    ring.nWidth = pen;
    ring.dwColor = m_dwProgressBkColor;
    CRenderEngine::DrawArc(hDC, m_rcItem, cx, cy, radius, 0.0, 360.0, ring);

    const double sweep = m_nMax != 0 ? static_cast<double>(m_nValue) * 360.0 / m_nMax : 0.0;
    if (sweep < 0.1) return;
    CRenderEngine::TArcPen arc;
    arc.nWidth = pen;
    arc.dwColor = m_dwProgressForeColor;
    arc.dwColor2 = m_dwProgressForeColor2;
    arc.rcGradient = m_rcItem;
    arc.fGradientAngle = m_fForeColorAngle;
    arc.bRoundCaps = true;
    // From 12 o'clock (-90 degrees) clockwise.
    CRenderEngine::DrawArc(hDC, m_rcItem, cx, cy, radius, -90.0, sweep, arc);
}

}  // namespace DuiLib
