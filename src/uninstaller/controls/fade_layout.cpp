// The fading container.
#include "fade_layout.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
// Timer period of each fade step in milliseconds, passed to both animations.
constexpr int kFadeStepMs = 25;
// Steps per fade: OnAnimationStep divides the alpha span by it, so the default span of 200 moves
// alpha by 20 per step.
constexpr int kFadeLastFrame = 10;

// Half-open test: a point on the right or bottom edge counts as outside.
bool Contains(const RECT& rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// Decimal text cut to its low eight bits, so "300" gives 44 and text that is not a number gives 0.
BYTE ParseByte(LPCTSTR value) { return static_cast<BYTE>(std::wcstol(value, nullptr, 10) & 0xFF); }
}  // namespace

CFadeLayoutUI::CFadeLayoutUI()
    : CUIAnimation(this),
      m_pFadeIn(std::make_shared<CAnimationData>(kFadeStepMs, kFadeLastFrame, false)),
      m_pFadeOut(std::make_shared<CAnimationData>(kFadeStepMs, kFadeLastFrame, false)) {}

// Stops every running animation (0 as the argument) so no timer step reaches a destroyed control.
CFadeLayoutUI::~CFadeLayoutUI() { StopAnimation(0); }

LPVOID CFadeLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, GetClass()) == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

void CFadeLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"alpha") == 0)
        SetAlpha(ParseByte(pstrValue));
    else if (CompareNoCase(pstrName, L"maxalpha") == 0)
        m_maxAlpha = ParseByte(pstrValue);
    else if (CompareNoCase(pstrName, L"minalpha") == 0)
        m_minAlpha = ParseByte(pstrValue);
    else if (CompareNoCase(pstrName, L"fadeenabled") == 0)
        m_bFadeEnabled = CompareNoCase(pstrValue, L"true") == 0;
    else
        CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CFadeLayoutUI::SetAlpha(BYTE alpha) {
    // An unchanged alpha skips the repaint, which happens when a step clamps at the end value.
    if (alpha == m_alpha) return;
    m_alpha = alpha;
    Invalidate();
}

void CFadeLayoutUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER) {
        // Timer ids go to the animation base, which calls OnAnimationStep and OnAnimationStop; the
        // event still reaches the container below.
        OnAnimationTimer(static_cast<int>(event.wParam));
    } else if (m_bFadeEnabled && event.Type == UIEVENT_MOUSEENTER) {
        // The opposite fade is stopped first so the two never step alpha at once; the fade-in
        // starts only while alpha is below the maximum.
        StopAnimation(m_pFadeOut);
        if (m_alpha < m_maxAlpha) StartAnimation(m_pFadeIn);
    } else if (m_bFadeEnabled && event.Type == UIEVENT_MOUSELEAVE) {
        // A leave whose point is still inside the rectangle comes from moving onto a child, so no
        // fade-out starts.
        if (Contains(m_rcItem, event.ptMouse)) {
            // Left for a child: still inside, so keep watching for the leave.
            if (m_pManager) m_pManager->AddMouseLeaveNeeded(this);
        } else {
            StopAnimation(m_pFadeIn);
            if (m_alpha > m_minAlpha) StartAnimation(m_pFadeOut);
        }
    }
    CContainerUI::DoEvent(event);
}

void CFadeLayoutUI::OnAnimationStep(CAnimationDataPtr data) {
    // Integer step from the span: max 200 and min 0 give 20; a span under 10 gives 0, so alpha
    // then changes only when the animation stops.
    const int step = (m_maxAlpha - m_minAlpha) / kFadeLastFrame;
    if (data == m_pFadeIn)
        SetAlpha(static_cast<BYTE>(std::min<int>(m_alpha + step, m_maxAlpha)));
    else if (data == m_pFadeOut)
        SetAlpha(static_cast<BYTE>(std::max<int>(m_alpha - step, m_minAlpha)));
}

void CFadeLayoutUI::OnAnimationStop(CAnimationDataPtr data) {
    // Snaps to the end value, so a span that does not divide evenly (205 reaches 200 after ten
    // steps of 20) still ends exactly on target.
    if (data == m_pFadeIn) SetAlpha(m_maxAlpha);
    if (data == m_pFadeOut) SetAlpha(m_minAlpha);
}

void CFadeLayoutUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT client{0, 0, 0, 0};
    // Without a manager or with an empty client area, the content is painted directly and fully
    // opaque.
    if (!m_pManager || !::GetClientRect(m_pManager->GetPaintWindow(), &client) ||
        client.right <= 0 || client.bottom <= 0) {
        CContainerUI::DoPaint(hDC, rcPaint);
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    // The bitmap covers the whole client area; the negative height makes it top-down, so its
    // pixels share client coordinates and children paint at their usual positions.
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = ::CreateCompatibleDC(hDC);
    HBITMAP bitmap = ::CreateDIBSection(hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // If either GDI object fails, the other is freed and painting falls back to opaque.
    if (!memory || !bitmap) {
        if (bitmap) ::DeleteObject(bitmap);
        if (memory) ::DeleteDC(memory);
        CContainerUI::DoPaint(hDC, rcPaint);
        return;
    }
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    CContainerUI::DoPaint(memory, rcPaint);
    // AC_SRC_ALPHA blends with the bitmap's per-pixel alpha, scaled by m_alpha.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, m_alpha, AC_SRC_ALPHA};
    // Only the part of the dirty rectangle inside this control is blended back.
    const RECT area{std::max(rcPaint.left, m_rcItem.left), std::max(rcPaint.top, m_rcItem.top),
                    std::min(rcPaint.right, m_rcItem.right),
                    std::min(rcPaint.bottom, m_rcItem.bottom)};
    if (area.right > area.left && area.bottom > area.top) {
        ::AlphaBlend(hDC, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     memory, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     blend);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
}

}  // namespace DuiLib
