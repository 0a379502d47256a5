// The ring progress indicator: a background ring and an arc from 12 o'clock
// clockwise over the value's share of the maximum; new values glide in.
#pragma once

#include "ui_animation.h"

namespace DuiLib {

class CCircleProgressUI : public CProgressUI, public CUIAnimation {
public:
    CCircleProgressUI();
    ~CCircleProgressUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Glides from the shown value to the new one (limited to the range) when
    // animating inside a window; otherwise sets it at once.
    void SetValue(int nValue) override;

    bool IsAnimate() const { return m_bAnimate; }
    void SetAnimate(bool bAnimate);
    DWORD GetProgressBkColor() const { return m_dwProgressBkColor; }
    void SetProgressBkColor(DWORD color);
    DWORD GetProgressForeColor() const { return m_dwProgressForeColor; }
    void SetProgressForeColor(DWORD color);
    DWORD GetProgressForeColor2() const { return m_dwProgressForeColor2; }
    void SetProgressForeColor2(DWORD color);
    double GetForeColorAngle() const { return m_fForeColorAngle; }
    void SetForeColorAngle(double angle);
    int GetProgressWidth() const { return m_nProgressWidth; }
    void SetProgressWidth(int width);

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC hDC) override;

    void OnAnimationStep(CAnimationDataPtr data) override;
    void OnAnimationStop(CAnimationDataPtr data) override;

protected:
    bool m_bAnimate = true;
    DWORD m_dwProgressBkColor = 0xFFFFFFFF;
    DWORD m_dwProgressForeColor = 0xFF8080FF;
    DWORD m_dwProgressForeColor2 = 0;
    double m_fForeColorAngle = 135.0;
    int m_nProgressWidth = 10;
    CAnimationDataPtr m_pGlide;
    int m_nGlideStart = 0;
    int m_nGlideTarget = 0;
};

}  // namespace DuiLib
