// Frame animations driven by the window kit's control timers. A control that
// animates derives from CUIAnimation as a second base, hands its timer events
// to OnAnimationTimer and overrides the start, step and stop callbacks.
#pragma once

#include <duilib/UIlib.h>

#include <memory>
#include <vector>

namespace DuiLib {

// One animation. Its id doubles as the kit timer id of the owner control.
class CAnimationData {
public:
    // Takes a fresh id; frame 0, first step still to come.
    CAnimationData(int elapse, int total, bool loop);

    // The next id of the process-wide counter (16384 for the first record).
    static int NewId();

    int id;
    int elapse;  // timer period in ms
    int total;   // number of the last frame: a pass steps frames 0 to total
    int frame = 0;
    bool loop;
    bool first = true;
};

using CAnimationDataPtr = std::shared_ptr<CAnimationData>;

class IUIAnimation {
public:
    virtual ~IUIAnimation() = default;
    virtual bool StartAnimation(CAnimationDataPtr data) = 0;
    virtual void StopAnimation(int id) = 0;
    virtual void StopAnimation(CAnimationDataPtr data) = 0;
    virtual bool IsAnimationRunning(int id) = 0;
    virtual int GetCurrentFrame(int id) = 0;
    virtual bool SetCurrentFrame(int frame, int id) = 0;
    virtual void OnAnimationStart(CAnimationDataPtr data) = 0;
    virtual void OnAnimationStep(CAnimationDataPtr data) = 0;
    virtual void OnAnimationStop(CAnimationDataPtr data) = 0;
    virtual void OnAnimationTimer(int timerId) = 0;
    virtual bool IsAnimationRunning(CAnimationDataPtr data) = 0;
};

class CUIAnimation : public IUIAnimation {
public:
    explicit CUIAnimation(CControlUI* owner);
    // Forgets the running records without touching the owner, which is
    // already partly destroyed here: an owner stops its timers in its own
    // destructor (StopAnimation(0)).
    ~CUIAnimation() override;
    CUIAnimation(const CUIAnimation&) = delete;
    CUIAnimation& operator=(const CUIAnimation&) = delete;

    // Needs a record with elapse and total above 0 and an owner with a paint
    // manager. A running record with the same id is stopped first; the record
    // restarts at frame 0.
    bool StartAnimation(CAnimationDataPtr data) override;
    // Id 0 stops every running record.
    void StopAnimation(int id) override;
    void StopAnimation(CAnimationDataPtr data) override;
    bool IsAnimationRunning(int id) override;
    int GetCurrentFrame(int id) override;
    bool SetCurrentFrame(int frame, int id) override;
    void OnAnimationStart(CAnimationDataPtr data) override;
    void OnAnimationStep(CAnimationDataPtr data) override;
    void OnAnimationStop(CAnimationDataPtr data) override;
    // One tick of the record with this id: start (on frame 0), step, and on
    // the last frame stop, then rewind (loop) or end the record.
    void OnAnimationTimer(int timerId) override;
    bool IsAnimationRunning(CAnimationDataPtr data) override;

protected:
    CAnimationDataPtr FindAnimation(int id) const;

    CControlUI* m_pOwner;
    std::vector<CAnimationDataPtr> m_animations;  // running records, in start order
};

}  // namespace DuiLib
