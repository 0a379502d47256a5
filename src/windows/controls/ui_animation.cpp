// Frame animations on the kit's control timers.
#include "ui_animation.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace DuiLib {

namespace {

// Shared by every record in the process. Being atomic, concurrent NewId calls never get the same
// value; the first record gets 16384 and the next 16385.
std::atomic<uint64_t> g_nextAnimationId{16384};

}  // namespace

CAnimationData::CAnimationData(int elapse_, int total_, bool loop_)
    : id(NewId()), elapse(elapse_), total(total_), loop(loop_) {}

int CAnimationData::NewId() {
    // Only the low 32 bits of the counter name a timer.
    return static_cast<int>(static_cast<uint32_t>(g_nextAnimationId.fetch_add(1)));
}

CUIAnimation::CUIAnimation(CControlUI* owner) : m_pOwner(owner) {}

CUIAnimation::~CUIAnimation() { m_animations.clear(); }

// A linear scan in start order. It returns a shared reference, so the caller keeps the record
// alive even if it leaves the list meanwhile.
CAnimationDataPtr CUIAnimation::FindAnimation(int id) const {
    for (const CAnimationDataPtr& data : m_animations)
        if (data->id == id) return data;
    return nullptr;
}

bool CUIAnimation::StartAnimation(CAnimationDataPtr data) {
    // A period or frame count of 0 or below is refused before the owner is touched, so a failed
    // start leaves the list and the timers unchanged.
    if (!data || data->elapse <= 0 || data->total <= 0) return false;
    if (!m_pOwner || !m_pOwner->GetManager()) return false;
    // Restarting a record with the same id kills its timer and drops the old entry, so the list
    // never holds one id twice.
    if (IsAnimationRunning(data->id)) StopAnimation(data->id);
    data->frame = 0;
    // The timer is set before the push: if SetTimer fails, the record is not listed and the caller
    // gets false.
    if (!m_pOwner->GetManager()->SetTimer(m_pOwner, static_cast<UINT>(data->id),
                                          static_cast<UINT>(data->elapse)))
        return false;
    m_animations.push_back(std::move(data));
    return true;
}

void CUIAnimation::StopAnimation(int id) {
    if (!m_pOwner) return;
    CPaintManagerUI* manager = m_pOwner->GetManager();
    if (!manager) return;
    // Id 0 means all: the list is moved out and emptied before any timer is killed.
    if (id == 0) {
        const std::vector<CAnimationDataPtr> running = std::move(m_animations);
        m_animations.clear();
        for (const CAnimationDataPtr& data : running)
            manager->KillTimer(m_pOwner, static_cast<UINT>(data->id));
        return;
    }
    auto it = std::find_if(m_animations.begin(), m_animations.end(),
                           [id](const CAnimationDataPtr& data) { return data->id == id; });
    if (it == m_animations.end()) return;
    m_animations.erase(it);
    manager->KillTimer(m_pOwner, static_cast<UINT>(id));
}

void CUIAnimation::StopAnimation(CAnimationDataPtr data) {
    // A null record or an id of 0 or below is ignored, so this overload never reaches the stop-all
    // path of id 0.
    if (data && data->id > 0) StopAnimation(data->id);
}

bool CUIAnimation::IsAnimationRunning(int id) { return FindAnimation(id) != nullptr; }

bool CUIAnimation::IsAnimationRunning(CAnimationDataPtr data) {
    return data && IsAnimationRunning(data->id);
}

int CUIAnimation::GetCurrentFrame(int id) {
    const CAnimationDataPtr data = FindAnimation(id);
    return data ? data->frame : -1;
}

bool CUIAnimation::SetCurrentFrame(int frame, int id) {
    const CAnimationDataPtr data = FindAnimation(id);
    // Frames 0 to total inclusive are accepted. With total 10, the value 10 is allowed and 11 is
    // refused.
    if (!data || frame < 0 || frame > data->total) return false;
    data->frame = frame;
    return true;
}

void CUIAnimation::OnAnimationStart(CAnimationDataPtr) {}

void CUIAnimation::OnAnimationStep(CAnimationDataPtr) {}

void CUIAnimation::OnAnimationStop(CAnimationDataPtr) {}

// Worked example with total 2 and loop false: tick 1 sees frame 0, calls start and step, and moves
// to frame 1. Tick 2 steps and moves to frame 2. Tick 3 steps, sees 2 >= 2, calls stop and ends
// the record. A pass therefore takes total + 1 ticks.
void CUIAnimation::OnAnimationTimer(int timerId) {
    if (!m_pOwner) return;
    // Held here so that a callback that stops the record does not free it.
    const CAnimationDataPtr data = FindAnimation(timerId);
    if (!data) return;
    // The frame is read before the callbacks, so a SetCurrentFrame inside a callback does not
    // change which branch this tick takes.
    const int frame = data->frame;
    if (frame == 0) {
        OnAnimationStart(data);
        data->first = false;
    }
    OnAnimationStep(data);
    // Comparing the pointer, not just the id, also catches a callback that stopped the record and
    // started another one with the same id.
    if (FindAnimation(timerId) != data) return;  // stopped by a callback
    if (frame >= data->total) {
        OnAnimationStop(data);
        if (FindAnimation(timerId) != data) return;
        if (data->loop) {
            // The rewind skips the increment below, so the next tick sees frame 0 and calls
            // OnAnimationStart again.
            data->frame = 0;
        } else {
            StopAnimation(timerId);
            if (FindAnimation(timerId) == data) {
                // No manager to kill the timer with: still leave the list.
                m_animations.erase(std::find(m_animations.begin(), m_animations.end(), data));
            }
            return;
        }
    }
    ++data->frame;
}

}  // namespace DuiLib
