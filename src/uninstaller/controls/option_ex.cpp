// The option with fore images and a badge.
#include "option_ex.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
// Fill and border colour of the drawn badge.
constexpr DWORD kBubbleRed = 0xFFFF0000;
}  // namespace

LPCTSTR COptionExUI::GetClass() const { return L"OptionEx"; }

LPVOID COptionExUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"OptionEx") == 0) return this;
    return COptionUI::GetInterface(pstrName);
}

void COptionExUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Compared exactly, so "SelectedForeImage" falls through to the base option.
    const CDuiString name = pstrName;
    if (name == L"selectedforeimage") {
        m_sSelectedForeImage = pstrValue;
    } else if (name == L"hotforeimage") {
        m_sHotForeImageEx = pstrValue;
    } else if (name == L"bubblebkimage") {
        m_sBubbleBkImage = pstrValue;
    } else if (name == L"bubbletext") {
        m_sBubbleText = pstrValue;
    } else if (name == L"bubbletextcolor") {
        // Hexadecimal digits after the first character ("#" or any other).
        m_dwBubbleTextColor =
            *pstrValue ? static_cast<DWORD>(std::wcstoul(pstrValue + 1, nullptr, 16)) : 0;
    } else if (name == L"bubblefont") {
        m_iBubbleFont = static_cast<int>(std::wcstol(pstrValue, nullptr, 10));
    } else if (name == L"bubbleradius") {
        m_nBubbleRadius = static_cast<int>(std::wcstol(pstrValue, nullptr, 10));
    } else {
        COptionUI::SetAttribute(pstrName, pstrValue);
        // Base attributes return here; each attribute handled above causes a repaint.
        return;
    }
    Invalidate();
}

void COptionExUI::PaintStatusImage(HDC hDC) {
    COptionUI::PaintStatusImage(hDC);
    const CDuiString* fore = &m_sForeImage;
    // The selected image outranks the hot one; with neither set, the plain fore image is used.
    if (IsSelected() && !m_sSelectedForeImage.IsEmpty())
        fore = &m_sSelectedForeImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImageEx.IsEmpty())
        fore = &m_sHotForeImageEx;
    // A state image that fails to draw falls back to the plain fore image, if there is one.
    if (!fore->IsEmpty() && !DrawImage(hDC, *fore) && fore != &m_sForeImage &&
        !m_sForeImage.IsEmpty()) {
        DrawImage(hDC, m_sForeImage);
    }
    // Drawn last, so the badge lies over every image.
    PaintBubble(hDC);
}

void COptionExUI::PaintBubble(HDC hDC) {
    // No text means no badge, even with a background image.
    if (m_sBubbleText.IsEmpty() || !m_pManager) return;
    RECT box;
    if (!m_sBubbleBkImage.IsEmpty()) {
        const TImageInfo* image = m_pManager->GetImageEx(m_sBubbleBkImage);
        // An image that cannot be loaded draws no badge at all; a loaded one makes the box its own
        // size at the control's top-left.
        if (!image) return;
        box =
            RECT{m_rcItem.left, m_rcItem.top, m_rcItem.left + image->nX, m_rcItem.top + image->nY};
        DrawImage(hDC, m_sBubbleBkImage);
    } else {
        // A radius of at least 1 keeps the division below defined.
        const int radius = std::max(1, m_nBubbleRadius);
        const SIZE text = CRenderEngine::GetTextSize(hDC, m_pManager, m_sBubbleText, m_iBubbleFont,
                                                     DT_SINGLELINE);
        // Whole radii, at least two.
        const int width = std::max(2, (static_cast<int>(text.cx) + radius - 1) / radius) * radius;
        // Right-aligned, starting one pixel above the control and two radii tall.
        box = RECT{m_rcItem.right - width, m_rcItem.top - 1, m_rcItem.right,
                   m_rcItem.top - 1 + 2 * radius};
        CRenderEngine::DrawColor(hDC, box, kBubbleRed);
        // A filled rectangle first, then a rounded border in the same colour with corners of the
        // radius.
        CRenderEngine::DrawRoundRect(hDC, box, 1, radius, radius, kBubbleRed);
    }
    // Centred in the box, with an ellipsis when the text does not fit.
    CRenderEngine::DrawText(hDC, m_pManager, box, m_sBubbleText, m_dwBubbleTextColor, m_iBubbleFont,
                            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace DuiLib
