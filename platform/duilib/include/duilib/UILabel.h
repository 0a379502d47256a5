// Text controls: the label (one text in a font, colour and alignment) and the
// text control, whose "{a}...{/a}" links send "link".
#pragma once

#include <vector>

#include "duilib/UIControl.h"

namespace DuiLib {

class CLabelUI : public CControlUI {
public:
    CLabelUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true);

    // A label that sizes itself to its text has its parent laid out again
    // when the text changes; any other label only repaints.
    void SetText(LPCTSTR pstrText) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;

    // "gditext": the text is measured and drawn by the smoothed text path
    // (placed by its own alignment rules and drawn twice over itself).
    void SetGdiPlusTextDraw(bool bGdiPlus);
    bool IsGdiPlusTextDraw() const { return m_bGdiPlusText; }
    SIZE GdiPlusEstimateSize(SIZE szAvailable);
    void GdiPlusPaintText(HDC hDC);
    SIZE GetGdiPlusMeasuredSize() const { return m_szGdiPlusMeasured; }

protected:
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{0, 0, 0, 0};
    bool m_bShowHtml = false;
    bool m_bAutoCalcWidth = false;
    bool m_bAutoCalcHeight = false;
    bool m_bGdiPlusText = false;
    SIZE m_szGdiPlusMeasured{0, 0};
};

class CTextUI : public CLabelUI {
public:
    CTextUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    CDuiString* GetLinkContent(int iIndex);
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }

    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintText(HDC hDC) override;

protected:
    struct Link {
        CDuiString sTarget;
        std::vector<RECT> rects;
    };
    std::vector<Link> m_links;
    int m_nHoverLink = -1;
};

}  // namespace DuiLib
