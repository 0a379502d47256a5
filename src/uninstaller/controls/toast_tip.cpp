// The self-hiding toast label.
#include "toast_tip.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
constexpr int kDefaultShowMs = 1000;
constexpr int kShortestShowMs = 100;
}  // namespace

CToastTipUI::CToastTipUI()
    : CUIAnimation(this), m_pShow(std::make_shared<CAnimationData>(kDefaultShowMs, 1, false)) {
    SetFloat(true);
    // The width follows the text.
    m_bAutoCalcWidth = true;
    SetGdiPlusTextDraw(true);
}

// Stops every animation so no timer fires on a destroyed label.
CToastTipUI::~CToastTipUI() { StopAnimation(0); }

LPCTSTR CToastTipUI::GetClass() const { return L"ToastTip"; }

LPVOID CToastTipUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"ToastTip") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

void CToastTipUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"toast") == 0) {
        SetToast(CompareNoCase(pstrValue, L"true") == 0);
    } else if (CompareNoCase(pstrName, L"toasttimer") == 0) {
        SetToastTimer(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

void CToastTipUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER) OnAnimationTimer(static_cast<int>(event.wParam));
    CLabelUI::DoEvent(event);
}

void CToastTipUI::StartShowing() {
    // Restarts the countdown only while visible, so calls that hide the label do nothing here.
    if (IsVisible()) StartAnimation(m_pShow);
}

void CToastTipUI::SetVisible(bool bVisible) {
    CLabelUI::SetVisible(bVisible);
    StartShowing();
}

void CToastTipUI::SetInternVisible(bool bVisible) {
    CLabelUI::SetInternVisible(bVisible);
    StartShowing();
}

void CToastTipUI::SetText(LPCTSTR pstrText) {
    CLabelUI::SetText(pstrText);
    // A new text resets the countdown only while toasting.
    if (m_bToast) StartShowing();
}

void CToastTipUI::SetToast(bool toast) {
    m_bToast = toast;
    if (toast) StartShowing();
}

void CToastTipUI::SetToastTimer(int elapse) {
    // Replaced rather than changed, so the id from ShowAnimationId changes; the old one is stopped
    // first so its timer cannot hide the label early.
    StopAnimation(m_pShow);
    // 50 becomes 100; 0, or text that is not a number, also gives 100.
    m_pShow = std::make_shared<CAnimationData>(std::max(elapse, kShortestShowMs), 1, false);
    StartShowing();
}

void CToastTipUI::OnAnimationStep(CAnimationDataPtr) {
    // The base setter is used so the override does not start the countdown again.
    if (IsVisible()) CLabelUI::SetVisible(false);
}

void CToastTipUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // With a parent, the requested rectangle is ignored: parent (0, 0, 200, 100) and an 80 by 20
    // size give a corner at (60, 40) before the text padding is applied.
    if (m_pParent) {
        const RECT parent = m_pParent->GetPos();
        const int width = GetFixedWidth();
        const int height = GetFixedHeight();
        const int left = parent.left + (parent.right - parent.left - width) / 2;
        const int top = parent.top + (parent.bottom - parent.top - height) / 2;
        rc = RECT{left - m_rcTextPadding.left, top + m_rcTextPadding.top,
                  left + width + m_rcTextPadding.right, top + height + m_rcTextPadding.bottom};
    }
    CLabelUI::SetPos(rc, bNeedInvalidate);
}

}  // namespace DuiLib
