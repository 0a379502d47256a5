// A container painted translucent: its content is drawn into a memory
// bitmap and blended onto the window with the alpha "alpha". With
// "fadeenabled", the mouse entering fades it in to "maxalpha" and leaving
// fades it out to "minalpha", in ten 25 ms steps.
#pragma once

#include "ui_animation.h"

namespace DuiLib {

class CFadeLayoutUI : public CContainerUI, public CUIAnimation {
public:
    CFadeLayoutUI();
    ~CFadeLayoutUI() override;

    // Its class name is the container's, and it answers to that name.
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

    BYTE GetAlpha() const { return m_alpha; }
    void SetAlpha(BYTE alpha);
    BYTE GetMaxAlpha() const { return m_maxAlpha; }
    BYTE GetMinAlpha() const { return m_minAlpha; }
    bool IsFadeEnabled() const { return m_bFadeEnabled; }
    int FadeInId() const { return m_pFadeIn->id; }
    int FadeOutId() const { return m_pFadeOut->id; }

    void OnAnimationStep(CAnimationDataPtr data) override;
    void OnAnimationStop(CAnimationDataPtr data) override;

private:
    BYTE m_alpha = 0;
    BYTE m_maxAlpha = 200;
    BYTE m_minAlpha = 0;
    bool m_bFadeEnabled = true;
    CAnimationDataPtr m_pFadeIn;
    CAnimationDataPtr m_pFadeOut;
};

}  // namespace DuiLib
