// An image strip played frame by frame: the frames lie side by side in the
// "bkimage" picture, each "framesize" big; a timer advances the shown frame.
#pragma once

#include <future>

#include "ui_animation.h"

namespace DuiLib {

class CImageAnimUI : public CLabelUI, public CUIAnimation {
public:
    // The class name is also the name GetInterface answers to.
    explicit CImageAnimUI(LPCTSTR pstrClassName = L"CImageAnimUIName");
    ~CImageAnimUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Makes a new animation record for the current settings and starts it
    // when one was running or when play is true. The shown frame is kept.
    void ResetAnimation(bool play);
    // Stops playing and shows the first frame.
    void StopAndRewind();
    bool IsLoop() const { return m_bLoop; }
    void SetLoop(bool bLoop);
    int GetLoopCount() const { return m_nLoopCount; }
    void SetLoopCount(int nLoopCount);
    bool IsAutoPlay() const { return m_bAutoPlay; }
    bool IsTrigPlay() const { return m_bTrigPlay; }
    SIZE GetFrameSize() const { return m_szFrame; }
    int GetFrameCount() const { return m_nFrameCount; }
    int GetInterval() const { return m_nInterval; }
    int GetFrameIndex() const { return m_nFrameIndex; }
    CAnimationDataPtr GetAnimationData() const { return m_pAnimation; }
    // Takes the strip from the kit's shared bitmap cache (as distinct tiles
    // a frame wide, CPaintManagerUI::LoadGdiPlusStrip); a picture that
    // cannot be loaded leaves the earlier strip. The picture is decoded on
    // a worker thread of low priority while the caller goes on (a splash's
    // strip is large); paints do not wait for it: until it is ready the
    // control shows the earlier strip, or what lies behind it, and is
    // painted again once it is. False only for an empty name.
    bool SetStripImage(LPCTSTR pstrImage);
    // True while a picture given to SetStripImage is still being decoded.
    bool IsDecoding() const;

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkImage(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

    void OnAnimationStep(CAnimationDataPtr data) override;
    void OnAnimationStop(CAnimationDataPtr data) override;

    // The timer a paint sets while the picture is being decoded, to paint
    // again once it is ready (animation timers use ids from 16384 on).
    static constexpr UINT kDecodedTimerId = 1;

protected:
    static constexpr UINT kDecodedPollMs = 10;

    void StopCurrent();
    void ShownChanged();
    // Takes the strip decoded on the worker thread, waiting for it when
    // it is not ready yet.
    void TakeDecodedStrip();

    CDuiString m_sClassName;
    bool m_bAutoPlay = false;
    bool m_bTrigPlay = false;
    SIZE m_szFrame{24, 24};
    int m_nFrameCount = 1;
    int m_nInterval = 1000;
    bool m_bLoop = true;
    int m_nLoopCount = 1;
    CDuiString m_sStripImage;
    CGdiPlusBitmap* m_pStrip = nullptr;  // owned by the kit's cache; drawn in place per frame
    std::shared_future<CGdiPlusBitmap*> m_pendingStrip;  // being decoded
    CDuiString m_sPendingImage;
    CAnimationDataPtr m_pAnimation;
    int m_nFrameIndex = 0;
};

}  // namespace DuiLib
