// The sliding tab layout.
#include "animation_tab_layout.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
// Each slide step is 25 ms apart.
constexpr int kSlideStepMs = 25;
// Six frames halve the distance each time. Whatever is still left when the slide ends is closed by
// OnAnimationStop.
constexpr int kSlideLastFrame = 6;

// A page number, or -1 for "*"; false for anything else.
bool ParsePage(const std::wstring& text, int& page) {
    // "*" alone means any page. Digits only are accepted, so "-3", "+1", "" and " 2" all fail.
    if (text == L"*") {
        page = -1;
        return true;
    }
    if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
    page = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
    return true;
}
}  // namespace

CAnimationTabLayoutUI::CAnimationTabLayoutUI()
    : CUIAnimation(this),
      m_pSlide(std::make_shared<CAnimationData>(kSlideStepMs, kSlideLastFrame, false)) {}

CAnimationTabLayoutUI::~CAnimationTabLayoutUI() { StopAnimation(0); }

LPCTSTR CAnimationTabLayoutUI::GetClass() const { return L"AnimationTabLayout"; }

LPVOID CAnimationTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"AnimationTabLayout") == 0) return this;
    return CTabLayoutUI::GetInterface(pstrName);
}

void CAnimationTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"animate") == 0)
        m_bAnimate = CompareNoCase(pstrValue, L"true") == 0;
    else if (CompareNoCase(pstrName, L"horizontal") == 0)
        m_bHorizontal = CompareNoCase(pstrValue, L"true") == 0;
    else if (CompareNoCase(pstrName, L"noanimatepath") == 0)
        m_noAnimatePath = pstrValue;
    else
        CTabLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CAnimationTabLayoutUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER) OnAnimationTimer(static_cast<int>(event.wParam));
    CTabLayoutUI::DoEvent(event);
}

bool CAnimationTabLayoutUI::IsSlideExcluded(const std::wstring& path, int from, int to) {
    size_t start = 0;
    // Using <= lets the text after the last ';' be read even when it is empty. An empty entry
    // fails ParsePage and is skipped. An empty path therefore excludes nothing.
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring entry = path.substr(start, end - start);
        start = end + 1;
        const size_t dash = entry.find(L'-');
        int a = 0, b = 0;
        if (dash == std::wstring::npos) {
            // A bare number n excludes every move into or out of page n. A bare "*" excludes
            // nothing.
            if (ParsePage(entry, a) && a >= 0 && (a == from || a == to)) return true;
            continue;
        }
        // The entry is split only at its first dash, so "1-2-3" fails on "2-3" and is skipped.
        if (!ParsePage(entry.substr(0, dash), a) || !ParsePage(entry.substr(dash + 1), b)) continue;
        if (a < 0 && b < 0) continue;  // "*-*" excludes nothing
        // Example: path "2;0-3". A move from 0 to 3 matches the second entry, so it switches at
        // once. "1-*" excludes every move out of page 1.
        if ((a < 0 || a == from) && (b < 0 || b == to)) return true;
    }
    return false;
}

bool CAnimationTabLayoutUI::SelectItem(int iIndex) { return Select(iIndex, true); }

bool CAnimationTabLayoutUI::SelectItem(CControlUI* pControl) {
    const int index = GetItemIndex(pControl);
    // A control that is not one of the pages gives index -1 and the call returns false.
    return index >= 0 && Select(index, false);
}

bool CAnimationTabLayoutUI::Select(int index, bool consultPath) {
    const int old = m_iCurSel;
    // A slide needs a visible layout inside a window, a real change between two valid pages, and
    // no exclusion. Anything else switches at once.
    const bool slide = m_bAnimate && IsVisible() && m_pManager && index != old && old >= 0 &&
                       index >= 0 && index < GetCount() &&
                       !(consultPath && IsSlideExcluded(m_noAnimatePath, old, index));
    if (!slide) {
        // Switching at once during a slide stops it and hides the page that was leaving, unless
        // that page is the new target.
        if (IsSliding()) {
            StopAnimation(m_pSlide);
            if (m_oldSel >= 0 && m_oldSel != index && m_oldSel < GetCount())
                GetItemAt(m_oldSel)->SetVisible(false);
        }
        return CTabLayoutUI::SelectItem(index);
    }
    // A running slide is finished first, so its page is hidden and its tabselect is sent before
    // the new slide begins.
    if (IsSliding()) OnAnimationStop(m_pSlide);
    StopAnimation(m_pSlide);
    const RECT inner = InnerRect(m_rcItem);
    const int extent = m_bHorizontal ? inner.right - inner.left : inner.bottom - inner.top;
    m_direction = index > old ? 1 : -1;
    m_oldSel = old;
    // The selection is set here without the base SelectItem. The slide's tabselect notification
    // comes from OnAnimationStop.
    m_iCurSel = index;
    for (int i = 0; i < GetCount(); ++i) {
        if (i != index && i != old) GetItemAt(i)->SetVisible(false);
    }
    CControlUI* page = GetItemAt(index);
    page->SetVisible(true);
    RECT start = inner;
    // Example: a width of 400 and a move from page 1 to 3 gives direction +1, so the new page
    // starts 400 pixels right, just outside the inner rectangle.
    const int offset = m_direction * extent;
    if (m_bHorizontal) {
        start.left += offset;
        start.right += offset;
    } else {
        start.top += offset;
        start.bottom += offset;
    }
    page->SetPos(start, false);
    GetItemAt(old)->SetPos(inner, false);
    m_remaining = extent;
    StartAnimation(m_pSlide);
    Invalidate();
    return true;
}

void CAnimationTabLayoutUI::Shift(CControlUI* page, int dx, int dy) {
    RECT rc = page->GetPos();
    rc.left += dx;
    rc.right += dx;
    rc.top += dy;
    rc.bottom += dy;
    page->SetPos(rc, false);
}

void CAnimationTabLayoutUI::OnAnimationStep(CAnimationDataPtr data) {
    if (data != m_pSlide || m_remaining <= 0) return;
    const RECT inner = InnerRect(m_rcItem);
    const int extent = m_bHorizontal ? inner.right - inner.left : inner.bottom - inner.top;
    // After frame f the pages have covered 1/2 + 1/4 + ... + 1/2^(f+1) of
    // the way: this step is the last of those halves, at least one pixel.
    const double share = 1.0 / static_cast<double>(2 << data->frame);
    // Example: extent 400 moves 200 at frame 0, then 100, then 50. The move is at least 1 pixel
    // and never more than what remains.
    const int move = std::min(m_remaining, std::max(1, static_cast<int>(share * extent)));
    m_remaining -= move;
    // Direction +1 moves both pages left or up, toward the incoming side.
    const int delta = -m_direction * move;
    // Both pages shift by the same amount, so they stay edge to edge.
    for (CControlUI* page : {GetItemAt(m_oldSel), GetItemAt(m_iCurSel)}) {
        if (page) Shift(page, m_bHorizontal ? delta : 0, m_bHorizontal ? 0 : delta);
    }
    Invalidate();
}

void CAnimationTabLayoutUI::OnAnimationStop(CAnimationDataPtr data) {
    if (data != m_pSlide) return;
    const int old = m_oldSel;
    m_remaining = 0;
    // The old page is hidden unless it became the current page again.
    if (old >= 0 && old < GetCount() && old != m_iCurSel) GetItemAt(old)->SetVisible(false);
    // Snapping to the inner rectangle covers any distance the halving steps left over.
    if (CControlUI* page = GetItemAt(m_iCurSel)) page->SetPos(InnerRect(m_rcItem), false);
    m_oldSel = -1;
    Invalidate();
    // Listeners receive the new index and then the old one.
    if (m_pManager) m_pManager->SendNotify(this, L"tabselect", m_iCurSel, old);
}

void CAnimationTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // While the pages slide, they keep the places the slide gives them.
    if (IsSliding()) {
        CControlUI::SetPos(rc, bNeedInvalidate);
        return;
    }
    CTabLayoutUI::SetPos(rc, bNeedInvalidate);
}

}  // namespace DuiLib
