// The progress bar: a value between a minimum and a maximum, shown by the
// fore image (or colour) over the part of the bar the value covers.
#pragma once

#include "duilib/UILabel.h"

namespace DuiLib {

class CProgressUI : public CLabelUI {
public:
    CProgressUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    virtual void SetValue(int nValue);
    DWORD GetForeColor() const { return m_dwForeColor; }
    void SetForeColor(DWORD dwColor);

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    // The fore image shows only the done part (drawn with the status image).
    void PaintForeImage(HDC hDC) override;

protected:
    bool m_bHorizontal = true;
    int m_nMax = 100;
    int m_nMin = 0;
    int m_nValue = 0;
    DWORD m_dwForeColor = 0;
};

}  // namespace DuiLib
