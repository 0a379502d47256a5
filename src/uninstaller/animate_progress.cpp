// The gliding progress bar.
#include "animate_progress.h"

#include <algorithm>

namespace DuiLib {

namespace {
// Each glide frame lasts 20 ms.
constexpr int kGlideFrameMs = 20;
// The glide runs up to frame 10, so a full glide takes about 200 ms.
constexpr int kGlideLastFrame = 10;
}  // namespace

// One animation record, made once with the control, serves every glide: each SetValue restarts
// this same record.
CAnimateProgressUI::CAnimateProgressUI()
    : CUIAnimation(this),
      m_pGlide(std::make_shared<CAnimationData>(kGlideFrameMs, kGlideLastFrame, false)) {}

CAnimateProgressUI::~CAnimateProgressUI() { StopAnimation(0); }

LPCTSTR CAnimateProgressUI::GetClass() const { return L"AnimateProgressUI"; }

LPVOID CAnimateProgressUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, L"AnimateProgressUI") == 0) return this;
    return CProgressUI::GetInterface(pstrName);
}

void CAnimateProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (CompareNoCase(pstrName, L"animate") == 0) {
        m_bAnimate = CompareNoCase(pstrValue, L"true") == 0;
        return;
    }
    CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CAnimateProgressUI::DoEvent(TEventUI& event) {
    if (!m_pManager) return;
    // Timer messages drive the glide frames. The event then goes to the label's handler, not to
    // CProgressUI's.
    if (event.Type == UIEVENT_TIMER) OnAnimationTimer(static_cast<int>(event.wParam));
    CLabelUI::DoEvent(event);
}

void CAnimateProgressUI::SetValue(int nValue) {
    if (!m_bAnimate || !m_pManager) {
        CProgressUI::SetValue(nValue);
        return;
    }
    // The glide starts from the value shown now, so a SetValue arriving mid-glide continues from
    // the intermediate value rather than jumping back.
    m_nGlideStart = m_nValue;
    // The target is clamped to the range: with min 0 and max 100, SetValue(150) glides to 100.
    m_nGlideTarget = std::max(std::min(nValue, m_nMax), m_nMin);
    StartAnimation(m_pGlide);
}

void CAnimateProgressUI::SetShownValue(int value) {
    CProgressUI::SetValue(value);
    // Mapping the value into the manager's value map keeps bound text in step with every frame.
    if (m_pManager) m_pManager->MapValue(this);
}

void CAnimateProgressUI::OnAnimationStep(CAnimationDataPtr data) {
    // Example: start 20, target 80, frame 5 gives share 0.5 and shows 50. The cast truncates
    // toward zero.
    const double share = static_cast<double>(data->frame) / kGlideLastFrame;
    SetShownValue(static_cast<int>(m_nGlideStart + share * (m_nGlideTarget - m_nGlideStart)));
}

// The glide always lands exactly on the target, whatever frame the animation reached.
void CAnimateProgressUI::OnAnimationStop(CAnimationDataPtr) { SetShownValue(m_nGlideTarget); }

}  // namespace DuiLib
