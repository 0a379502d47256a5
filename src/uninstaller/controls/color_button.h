// A button with a filled rectangle over it: "ForeColor" (when its alpha is
// not zero) fills the button's rectangle shrunk by "ForeColorPadding".
#pragma once

#include <duilib/UIlib.h>

namespace DuiLib {

class CColorButtonUI : public CButtonUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

    DWORD GetForeColor() const { return m_dwForeColor; }
    RECT GetForeColorPadding() const { return m_rcForePadding; }

private:
    DWORD m_dwForeColor = 0;
    RECT m_rcForePadding{0, 0, 0, 0};
};

}  // namespace DuiLib
