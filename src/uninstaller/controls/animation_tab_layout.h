// A tab layout that slides between its pages: the new page comes in from
// the right (or from below) when moving to a higher page, from the left (or
// from above) when moving to a lower one, each 25 ms step covering half the
// remaining way. "noanimatepath" lists the moves that switch at once.
#pragma once

#include <string>

#include "ui_animation.h"

namespace DuiLib {

class CAnimationTabLayoutUI : public CTabLayoutUI, public CUIAnimation {
public:
    CAnimationTabLayoutUI();
    ~CAnimationTabLayoutUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

    // By index: slides unless "noanimatepath" excludes the move.
    bool SelectItem(int iIndex) override;
    // By control: slides whatever "noanimatepath" says.
    bool SelectItem(CControlUI* pControl) override;

    bool IsSliding() { return IsAnimationRunning(m_pSlide); }
    int SlideId() const { return m_pSlide->id; }

    // True when `path` ("a-b;n;...", "*" for any page) excludes sliding
    // from page `from` to page `to`.
    static bool IsSlideExcluded(const std::wstring& path, int from, int to);

    void OnAnimationStep(CAnimationDataPtr data) override;
    void OnAnimationStop(CAnimationDataPtr data) override;

private:
    bool Select(int index, bool consultPath);
    // Moves a page by dx, dy.
    static void Shift(CControlUI* page, int dx, int dy);

    bool m_bAnimate = true;
    bool m_bHorizontal = true;
    std::wstring m_noAnimatePath;
    CAnimationDataPtr m_pSlide;
    int m_oldSel = -1;
    int m_remaining = 0;  // pixels the pages still have to travel
    int m_direction = 1;  // +1: the new page comes from the right / below
};

}  // namespace DuiLib
