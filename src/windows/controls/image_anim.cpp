// The image-strip animation control.
#include "image_anim.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cwchar>
#include <string>

#include "win32/heap.h"
#include "win32/threads.h"

namespace DuiLib {

CImageAnimUI::CImageAnimUI(LPCTSTR pstrClassName)
    : CUIAnimation(this), m_sClassName(pstrClassName) {}

CImageAnimUI::~CImageAnimUI() { StopAnimation(0); }

LPCTSTR CImageAnimUI::GetClass() const { return m_sClassName; }

LPVOID CImageAnimUI::GetInterface(LPCTSTR pstrName) {
    if (CompareNoCase(pstrName, m_sClassName) == 0) return static_cast<CImageAnimUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

void CImageAnimUI::StopCurrent() {
    if (m_pAnimation) StopAnimation(m_pAnimation);
}

void CImageAnimUI::ResetAnimation(bool play) {
    if (m_nFrameCount <= 1) {
        m_nFrameIndex = 0;
        StopCurrent();
        return;
    }
    const bool wasRunning = IsAnimationRunning(m_pAnimation);
    if (wasRunning) StopAnimation(m_pAnimation);
    // A looping strip runs on; otherwise the passes end where they began.
    const long long passes = static_cast<long long>(m_nLoopCount) * m_nFrameCount - 1;
    const int total =
        m_bLoop ? m_nFrameCount : static_cast<int>(std::clamp<long long>(passes, INT_MIN, INT_MAX));
    m_pAnimation = std::make_shared<CAnimationData>(m_nInterval, total, m_bLoop);
    if (wasRunning || play) StartAnimation(m_pAnimation);
}

void CImageAnimUI::StopAndRewind() {
    StopCurrent();
    m_nFrameIndex = 0;
    Invalidate();
}

void CImageAnimUI::SetLoop(bool bLoop) {
    if (m_bLoop == bLoop) return;
    m_bLoop = bLoop;
    ResetAnimation(false);
}

void CImageAnimUI::SetLoopCount(int nLoopCount) {
    if (m_nLoopCount == nLoopCount) return;
    m_nLoopCount = nLoopCount;
    ResetAnimation(false);
}

bool CImageAnimUI::SetStripImage(LPCTSTR pstrImage) {
    if (!pstrImage || !*pstrImage) return false;
    // An earlier picture still being decoded is settled first, so a later
    // picture that fails leaves that one, as if both were taken in turn.
    TakeDecodedStrip();
    const std::wstring name = pstrImage;
    const int frameWidth = static_cast<int>(m_szFrame.cx);
    // Kept as distinct tiles a frame wide: frames that repeat one another
    // share their pixels (a splash strip holds 74 frames of 300 x 300).
    m_pendingStrip = std::async(std::launch::async, [name, frameWidth] {
                         // Nothing waits for it (paints go on without it),
                         // so it gives way to the rest of the start-up.
                         ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
                         CGdiPlusBitmap* strip =
                             CPaintManagerUI::LoadGdiPlusStrip(name.c_str(), frameWidth);
                         // The whole picture's decoding is over: the free
                         // memory it leaves goes back to the system.
                         ::HeapCompact(::GetProcessHeap(), 0);
                         return strip;
                     }).share();
    m_sPendingImage = pstrImage;
    Invalidate();
    return true;
}

void CImageAnimUI::TakeDecodedStrip() {
    if (!m_pendingStrip.valid()) return;
    CGdiPlusBitmap* strip = m_pendingStrip.get();
    m_pendingStrip = {};
    if (!strip || strip->GetWidth() <= 0 || strip->GetHeight() <= 0) return;
    m_pStrip = strip;
    m_sStripImage = m_sPendingImage;
}

void CImageAnimUI::ShownChanged() {
    if (IsVisible())
        ResetAnimation(!m_bTrigPlay);
    else
        StopCurrent();
}

void CImageAnimUI::SetVisible(bool bVisible) {
    CLabelUI::SetVisible(bVisible);
    ShownChanged();
}

void CImageAnimUI::SetInternVisible(bool bVisible) {
    CLabelUI::SetInternVisible(bVisible);
    ShownChanged();
}

void CImageAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](LPCTSTR key) { return CompareNoCase(pstrName, key) == 0; };
    const wchar_t* value = pstrValue ? pstrValue : L"";
    if (is(L"autoplay")) {
        const bool autoPlay = ParseBool(value);
        if (autoPlay == m_bAutoPlay) return;
        m_bAutoPlay = autoPlay;
        ResetAnimation(autoPlay);
    } else if (is(L"trigplay")) {
        const bool trigPlay = ParseBool(value);
        if (trigPlay == m_bTrigPlay) return;
        m_bTrigPlay = trigPlay;
        if (trigPlay) StopCurrent();
    } else if (is(L"framesize")) {
        m_szFrame = ParseSize(value);
        NeedUpdate();
    } else if (is(L"framecount") || is(L"interval")) {
        int& field = is(L"framecount") ? m_nFrameCount : m_nInterval;
        const int number = static_cast<int>(std::wcstol(value, nullptr, 10));
        if (number <= 0 || number == field) return;
        field = number;
        ResetAnimation(false);
    } else if (is(L"loop")) {
        SetLoop(ParseBool(value));
    } else if (is(L"loopcount")) {
        SetLoopCount(static_cast<int>(std::wcstol(value, nullptr, 10)));
    } else if (is(L"bkimage")) {
        SetStripImage(value);
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

bool CImageAnimUI::IsDecoding() const {
    return m_pendingStrip.valid() &&
           m_pendingStrip.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void CImageAnimUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER && event.wParam == kDecodedTimerId) {
        if (!IsDecoding()) {
            if (m_pManager) m_pManager->KillTimer(this, kDecodedTimerId);
            Invalidate();
        }
        return;
    }
    if (event.Type == UIEVENT_TIMER) OnAnimationTimer(static_cast<int>(event.wParam));
    CLabelUI::DoEvent(event);
}

void CImageAnimUI::OnAnimationStep(CAnimationDataPtr) {
    m_nFrameIndex = m_nFrameCount > 0 ? (m_nFrameIndex + 1) % m_nFrameCount : 0;
    Invalidate();
}

void CImageAnimUI::OnAnimationStop(CAnimationDataPtr) {}

void CImageAnimUI::PaintBkImage(HDC hDC) {
    // A strip still being decoded is not waited for: until it is ready the
    // control shows the earlier strip, or what lies behind it, and a timer
    // looks for it.
    if (IsDecoding()) {
        if (m_pManager) m_pManager->SetTimer(this, kDecodedTimerId, kDecodedPollMs);
    } else {
        TakeDecodedStrip();
    }
    if (!m_pStrip) {
        CLabelUI::PaintBkImage(hDC);
        return;
    }
    const int width = std::min(GetWidth(), static_cast<int>(m_szFrame.cx));
    const int height = std::min(static_cast<int>(m_szFrame.cy), GetHeight());
    if (width <= 0 || height <= 0) return;
    // The shown frame's left edge lies at the control's left; what falls
    // outside the strip stays transparent.
    m_pStrip->DrawPart(hDC, m_rcItem.left, m_rcItem.top, width, height,
                       m_nFrameIndex * static_cast<int>(m_szFrame.cx), 0);
}

void CImageAnimUI::PaintStatusImage(HDC) {}

}  // namespace DuiLib
