// The ring progress indicator, drawn with cairo.
#include "circle_progress.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace DuiLib {

namespace {

void AddStop(cairo_pattern_t* pattern, double offset, DWORD c) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, ((c >> 16) & 0xFF) / 255.0,
                                      ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                      ((c >> 24) & 0xFF) / 255.0);
}

// A linear gradient at the angle (degrees, clockwise from the x axis) that
// runs from the first colour at the rectangle's first corner along that
// direction to the second colour at its last corner; repeated beyond.
cairo_pattern_t* AngleGradient(const RECT& rc, double angle, DWORD first, DWORD second) {
    const double rad = angle * M_PI / 180.0;
    const double dx = std::cos(rad), dy = std::sin(rad);
    const double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
    // Half the rectangle's extent along the direction.
    const double reach =
        (std::fabs(dx) * (rc.right - rc.left) + std::fabs(dy) * (rc.bottom - rc.top)) / 2.0;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(cx - dx * reach, cy - dy * reach,
                                                           cx + dx * reach, cy + dy * reach);
    AddStop(pattern, 0.0, first);
    AddStop(pattern, 1.0, second);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    return pattern;
}

}  // namespace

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
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr) return;

    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_rectangle(cr, m_rcItem.left, m_rcItem.top, width, height);
    cairo_clip(cr);
    const double diameter = d - pen;
    const double radius = diameter / 2.0;
    const double cx = m_rcItem.left + 2 + pen / 2.0 + radius;
    const double cy = m_rcItem.top + 2 + pen / 2.0 + radius;
    cairo_set_line_width(cr, pen);

    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    CRenderEngine::SetSourceColor(cr, m_dwProgressBkColor);
    cairo_stroke(cr);

    const double sweep = m_nMax != 0 ? static_cast<double>(m_nValue) * 360.0 / m_nMax : 0.0;
    if (sweep >= 0.1) {
        cairo_pattern_t* gradient = nullptr;
        if (m_dwProgressForeColor2 != 0) {
            gradient = AngleGradient(m_rcItem, m_fForeColorAngle, m_dwProgressForeColor,
                                     m_dwProgressForeColor2);
            cairo_set_source(cr, gradient);
        } else {
            CRenderEngine::SetSourceColor(cr, m_dwProgressForeColor);
        }
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // Screen angles grow clockwise; -90 degrees is 12 o'clock.
        const double start = -M_PI / 2;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, radius, start, start + sweep * M_PI / 180.0);
        cairo_stroke(cr);
        if (gradient) cairo_pattern_destroy(gradient);
    }
    cairo_restore(cr);
}

}  // namespace DuiLib
