// Containers and layouts.
#include "duilib/UIContainer.h"

#include <cairo.h>

#include <algorithm>
#include <functional>

namespace DuiLib {

// Keeps an ordered list of child controls, owned and deleted when m_bAutoDestroy is set. It keeps
// each child's manager, visibility and position in step with the container, and it hit-tests and
// paints children in list order. The base container stretches every child over the inset area less
// its padding. The vertical and horizontal layouts share LayoutLine, which gives fixed-size
// children their size and divides the space left among the others. The tab layout tracks one
// selected index in m_iCurSel and hides the other children as they are added or selected. Floating
// children skip layout and are placed at their fixed offset from the container's top-left corner.
CContainerUI::~CContainerUI() {
    if (m_bAutoDestroy)
        for (CControlUI* item : m_items) delete item;
    m_items.clear();
}

LPCTSTR CContainerUI::GetClass() const { return L"ContainerUI"; }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"IContainer") == 0) return static_cast<IContainerUI*>(this);
    if (CompareNoCase(pstrName, L"Container") == 0) return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    // Returns null for any index out of range instead of failing.
    if (iIndex < 0 || iIndex >= GetCount()) return nullptr;
    return m_items[static_cast<size_t>(iIndex)];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
    const int from = GetItemIndex(pControl);
    // The target must be an existing index. The child is erased and then inserted, so the index
    // counts in the resulting list: moving A to 2 in [A,B,C] gives [B,C,A].
    if (from < 0 || iIndex < 0 || iIndex >= GetCount()) return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!pControl || iIndex < 0 || iIndex > GetCount()) return false;
    // The child is attached to the manager, or at least given its parent, before it enters the
    // list.
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    m_items.insert(m_items.begin() + iIndex, pControl);
    // A new child takes on the container's current visibility.
    pControl->SetInternVisible(IsVisible());
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* pControl) {
    const int index = GetItemIndex(pControl);
    return index >= 0 && RemoveAt(index);
}

bool CContainerUI::RemoveAt(int iIndex) {
    CControlUI* control = GetItemAt(iIndex);
    if (!control) return false;
    // Erasing before the delete means the list never holds a pointer to a destroyed child.
    m_items.erase(m_items.begin() + iIndex);
    if (m_bAutoDestroy) delete control;
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    std::vector<CControlUI*> items;
    // Swapping first leaves m_items empty while the children are deleted.
    items.swap(m_items);
    if (m_bAutoDestroy)
        for (CControlUI* item : items) delete item;
    NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) {
    m_rcInset = rcInset;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding) {
    m_iChildPadding = iPadding;
    NeedUpdate();
}

void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    // Children receive the container's resulting visibility, not the requested flag.
    for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // Children are attached before the container itself.
    for (CControlUI* item : m_items) item->SetManager(pManager, this, bInit);
    CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    if ((uFlags & UIFIND_HITTEST) && !RectContains(m_rcItem, *static_cast<POINT*>(pData)))
        return nullptr;
    // With mouse handling of children disabled, a hit inside the container answers with the
    // container alone.
    if ((uFlags & UIFIND_HITTEST) && !m_bMouseChildEnabled)
        return CControlUI::FindControl(Proc, pData, uFlags);
    if (uFlags & UIFIND_ME_FIRST) {
        if (CControlUI* found = CControlUI::FindControl(Proc, pData, uFlags)) return found;
    }
    const RECT inner = InnerRect(m_rcItem);
    auto visit = [&](CControlUI* item) -> CControlUI* {
        CControlUI* found = item->FindControl(Proc, pData, uFlags);
        if (!found) return nullptr;
        // A non-floating child that matched counts only when the point is inside the inset area. A
        // floating child can be hit anywhere within the container.
        if ((uFlags & UIFIND_HITTEST) && !found->IsFloat() &&
            !RectContains(inner, *static_cast<POINT*>(pData)))
            return nullptr;
        return found;
    };
    if (uFlags & UIFIND_TOP_FIRST) {
        // Goes from last to first, so the child painted on top is found first.
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (CControlUI* found = visit(*it)) return found;
    } else {
        for (CControlUI* item : m_items)
            if (CControlUI* found = visit(item)) return found;
    }
    if (!(uFlags & UIFIND_ME_FIRST)) return CControlUI::FindControl(Proc, pData, uFlags);
    return nullptr;
}

RECT CContainerUI::InnerRect(RECT rc) const {
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    // Insets larger than the rectangle collapse it to zero size instead of negative: {0,0,10,10}
    // with 8 on each side gives left 8 and right 2, so right becomes 8.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* item = GetItemAt(iIndex);
    if (!item || !item->IsVisible() || !item->IsFloat()) return;
    const SIZE xy = item->GetFixedXY();
    int width = item->GetFixedWidth();
    int height = item->GetFixedHeight();
    RECT rc;
    // The offset counts from the outer rectangle, not the inset one. A width of 0 or less
    // stretches to the container's right edge: left 0, right 200 and offset 50 give width 150.
    rc.left = m_rcItem.left + xy.cx;
    rc.top = m_rcItem.top + xy.cy;
    if (width <= 0) width = std::max<int>(0, m_rcItem.right - rc.left);
    if (height <= 0) height = std::max<int>(0, m_rcItem.bottom - rc.top);
    rc.right = rc.left + width;
    rc.bottom = rc.top + height;
    item->SetPos(rc, false);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    const RECT inner = InnerRect(m_rcItem);
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[static_cast<size_t>(i)];
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        const RECT pad = item->GetPadding();
        item->SetPos(RECT{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                          inner.bottom - pad.bottom},
                     false);
    }
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT rcTemp;
    // Nothing is painted when the paint area misses the container.
    if (!IntersectRects(&rcTemp, rcPaint, m_rcItem)) return;
    CControlUI::DoPaint(hDC, rcPaint);
    if (m_items.empty()) return;
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (cr) {
        cairo_save(cr);
        // Clips to the overlap so that children cannot paint outside the container.
        cairo_rectangle(cr, rcTemp.left, rcTemp.top, rcTemp.right - rcTemp.left,
                        rcTemp.bottom - rcTemp.top);
        cairo_clip(cr);
    }
    for (CControlUI* item : m_items) {
        if (!item->IsVisible()) continue;
        RECT rcChild;
        // Skips children outside the overlap. The whole overlap, not the child's share, is passed
        // on as the paint area.
        if (!IntersectRects(&rcChild, rcTemp, item->GetPos())) continue;
        item->DoPaint(hDC, rcTemp);
    }
    if (cr) cairo_restore(cr);
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    if (name == L"inset")
        SetInset(ParseRect(pstrValue));
    else if (name == L"childpadding")
        SetChildPadding(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"mousechild")
        SetMouseChildEnabled(ParseBool(pstrValue));
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

namespace {

int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Lays the children out along one axis: fixed sizes first, the rest shared
// evenly by the children without a size in that direction (the last one
// takes what the division leaves).
void LayoutLine(std::vector<CControlUI*>& items, const RECT& inner, int childPadding, bool vertical,
                const std::function<void(int)>& placeFloat) {
    // The main axis length is the one divided up; cross is what a child fills by default.
    const int avail = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    const int cross = vertical ? inner.right - inner.left : inner.bottom - inner.top;
    const SIZE szAvailable{inner.right - inner.left, inner.bottom - inner.top};
    int adjustables = 0, fixedTotal = 0, counted = 0;
    for (CControlUI* item : items) {
        if (!item->IsVisible() || item->IsFloat()) continue;
        const SIZE sz = item->EstimateSize(szAvailable);
        const RECT pad = item->GetPadding();
        const int main = vertical ? sz.cy : sz.cx;
        // An estimated size of 0 along the main axis marks a child that takes a share of the space
        // left.
        if (main == 0) {
            ++adjustables;
        } else {
            fixedTotal += vertical ? Clamp(main, item->GetMinHeight(), item->GetMaxHeight())
                                   : Clamp(main, item->GetMinWidth(), item->GetMaxWidth());
        }
        // Padding counts for every child, the adjustable ones included.
        fixedTotal += vertical ? pad.top + pad.bottom : pad.left + pad.right;
        ++counted;
    }
    // Gaps go only between the counted children. With 300 available, one fixed child of 100, two
    // adjustable ones and a padding of 10: fixedTotal is 120, spare is 180, and each adjustable
    // child gets 90.
    if (counted > 1) fixedTotal += (counted - 1) * childPadding;
    // When the fixed parts already exceed the space, spare is 0, and adjustable children get 0
    // before their minimum is applied.
    const int spare = std::max(0, avail - fixedTotal);
    const int expand = adjustables > 0 ? spare / adjustables : 0;
    // The last adjustable child gets the part the division leaves: a spare of 181 over 3 gives 60,
    // 60 and 61.
    const int remainder = adjustables > 0 ? spare - expand * adjustables : 0;
    int seenAdjustables = 0;
    int pos = vertical ? inner.top : inner.left;
    for (size_t i = 0; i < items.size(); ++i) {
        CControlUI* item = items[i];
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            placeFloat(static_cast<int>(i));
            continue;
        }
        const RECT pad = item->GetPadding();
        // EstimateSize is called again here, so it must give the same answer as in the first pass
        // for the totals to add up.
        const SIZE est = item->EstimateSize(szAvailable);
        int main = vertical ? est.cy : est.cx;
        if (main == 0) {
            ++seenAdjustables;
            main = expand + (seenAdjustables == adjustables ? remainder : 0);
        }
        // Clamping can make the sum differ from the available length; the difference is not shared
        // out again.
        main = vertical ? Clamp(main, item->GetMinHeight(), item->GetMaxHeight())
                        : Clamp(main, item->GetMinWidth(), item->GetMaxWidth());
        int side = vertical ? est.cx : est.cy;
        const int padCross = vertical ? pad.left + pad.right : pad.top + pad.bottom;
        // A child without a size across the axis fills the cross length less its padding on that
        // axis.
        if (side == 0) side = cross - padCross;
        side = vertical ? Clamp(side, item->GetMinWidth(), item->GetMaxWidth())
                        : Clamp(side, item->GetMinHeight(), item->GetMaxHeight());
        RECT rc;
        if (vertical) {
            rc.left = inner.left + pad.left;
            rc.top = pos + pad.top;
            rc.right = rc.left + side;
            rc.bottom = rc.top + main;
            // The next child starts after this child's trailing padding and one childPadding gap.
            pos = rc.bottom + pad.bottom + childPadding;
        } else {
            rc.left = pos + pad.left;
            rc.top = inner.top + pad.top;
            rc.right = rc.left + main;
            rc.bottom = rc.top + side;
            pos = rc.right + pad.right + childPadding;
        }
        item->SetPos(rc, false);
    }
}

}  // namespace

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"VerticalLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    LayoutLine(m_items, InnerRect(m_rcItem), m_iChildPadding, true,
               [this](int i) { SetFloatPos(i); });
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"HorizontalLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    LayoutLine(m_items, InnerRect(m_rcItem), m_iChildPadding, false,
               [this](int i) { SetFloatPos(i); });
}

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"TabLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    // The first visible child added while nothing is selected becomes the selection. Every other
    // added child is hidden.
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else {
        // Inserting at or before the selection moves it up by one: with 2 selected, an insert at 1
        // makes it 3.
        if (m_iCurSel >= iIndex && m_iCurSel != -1 && GetItemIndex(pControl) <= m_iCurSel)
            ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
    const int index = GetItemIndex(pControl);
    if (index < 0) return false;
    if (!CContainerUI::RemoveAt(index)) return false;
    if (m_iCurSel == index) {
        // Resetting to -1 first keeps SelectItem from returning early on an unchanged index. The
        // child that moved into the removed slot is selected, or the new last child: removing the
        // selected C from [A,B,C] selects B.
        m_iCurSel = -1;
        if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1));
    } else if (m_iCurSel > index) {
        // Removing a child before the selection moves the selection down by one.
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // The selection is reset before the children go, so it never names an index that no longer
    // exists.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex) {
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    // Selecting the current child succeeds without any visibility change or notification.
    if (iIndex == m_iCurSel) return true;
    const int old = m_iCurSel;
    m_iCurSel = iIndex;
    // Every child's visibility is set, so only the chosen one stays visible.
    for (int i = 0; i < GetCount(); ++i) m_items[static_cast<size_t>(i)]->SetVisible(i == iIndex);
    NeedParentUpdate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel),
                               static_cast<LPARAM>(old));
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
    const int index = GetItemIndex(pControl);
    return index >= 0 && SelectItem(index);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    const RECT inner = InnerRect(m_rcItem);
    // Unlike the base SetPos, hidden children are given positions too, so a page already has a
    // layout when it is selected.
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[static_cast<size_t>(i)];
        if (item->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        const RECT pad = item->GetPadding();
        item->SetPos(RECT{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                          inner.bottom - pad.bottom},
                     false);
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CDuiString(pstrName) == L"selectedid")
        SelectItem(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else
        CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
