// A floating label that shows itself for a while: it is centred in its
// parent, and once shown (or given a new text while toasting) it hides
// itself one "toasttimer" period later.
#pragma once

#include "ui_animation.h"

namespace DuiLib {

class CToastTipUI : public CLabelUI, public CUIAnimation {
public:
    CToastTipUI();
    ~CToastTipUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetText(LPCTSTR pstrText) override;
    // The fixed size centred in the parent, widened by the text padding.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

    void SetToast(bool toast);
    bool IsToast() const { return m_bToast; }
    // At least 100 ms.
    void SetToastTimer(int elapse);
    int GetToastTimer() const { return m_pShow->elapse; }
    int ShowAnimationId() const { return m_pShow->id; }

    void OnAnimationStep(CAnimationDataPtr data) override;

private:
    void StartShowing();

    bool m_bToast = false;
    CAnimationDataPtr m_pShow;
};

}  // namespace DuiLib
