// The gliding progress bar of the uninstaller: a new value is reached in ten
// 20 ms frames, and each frame maps the value into the window's value map
// (the text beside the bar follows the bar).
#pragma once

#include "ui_animation.h"

namespace DuiLib {

class CAnimateProgressUI : public CProgressUI, public CUIAnimation {
public:
    CAnimateProgressUI();
    ~CAnimateProgressUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;

    // Glides from the shown value to the new one (limited to the range)
    // when animating inside a window; otherwise sets it at once.
    void SetValue(int nValue) override;
    bool IsAnimate() const { return m_bAnimate; }
    // True while a glide is under way.
    bool IsGliding() { return IsAnimationRunning(m_pGlide); }

    void OnAnimationStep(CAnimationDataPtr data) override;
    void OnAnimationStop(CAnimationDataPtr data) override;

private:
    void SetShownValue(int value);

    bool m_bAnimate = true;
    CAnimationDataPtr m_pGlide;
    int m_nGlideStart = 0;
    int m_nGlideTarget = 0;
};

}  // namespace DuiLib
