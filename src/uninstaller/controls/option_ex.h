// An option with fore images for the selected and hot states and a badge:
// "bubbletext" in "bubblebkimage" (when given) or in a red rounded
// rectangle at the option's top-right corner. Its attribute names are
// compared exactly.
#pragma once

#include <duilib/UIlib.h>

namespace DuiLib {

class COptionExUI : public COptionUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

    const CDuiString& GetBubbleText() const { return m_sBubbleText; }
    DWORD GetBubbleTextColor() const { return m_dwBubbleTextColor; }
    int GetBubbleRadius() const { return m_nBubbleRadius; }

private:
    void PaintBubble(HDC hDC);

    CDuiString m_sSelectedForeImage;
    CDuiString m_sHotForeImageEx;
    CDuiString m_sBubbleBkImage;
    CDuiString m_sBubbleText;
    DWORD m_dwBubbleTextColor = 0;
    int m_iBubbleFont = 0;
    int m_nBubbleRadius = 4;
};

}  // namespace DuiLib
