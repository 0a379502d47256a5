// A window built from the test skin (resource "ZIPRES" 130) holding one of
// each own control, plus a recording control for the animation engine.
// Timer ticks are delivered by hand: the tests never pump messages after the
// window is up, so the real timers never fire and time plays no part.
#pragma once

#include <windows.h>

#include <cairo.h>
#include <duilib/UIlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "circle_progress.h"
#include "head_ui.h"
#include "image_anim.h"
#include "standin_fixture.h"
#include "ui_animation.h"

namespace owncontrols_test {

// Writes its callbacks as a trace: "B" start, the frame number for a step,
// "E" stop.
class Recorder : public DuiLib::CControlUI, public DuiLib::CUIAnimation {
public:
    Recorder() : CUIAnimation(this) {}
    ~Recorder() override { StopAnimation(0); }
    LPCTSTR GetClass() const override { return L"RecorderUI"; }
    void DoEvent(DuiLib::TEventUI& event) override {
        if (event.Type == DuiLib::UIEVENT_TIMER) OnAnimationTimer(static_cast<int>(event.wParam));
        CControlUI::DoEvent(event);
    }
    void OnAnimationStart(DuiLib::CAnimationDataPtr) override { trace += "B "; }
    void OnAnimationStep(DuiLib::CAnimationDataPtr data) override {
        trace += std::to_string(data->frame) + " ";
        if (onStep) onStep(data);
    }
    void OnAnimationStop(DuiLib::CAnimationDataPtr) override { trace += "E "; }

    std::string trace;
    std::function<void(DuiLib::CAnimationDataPtr)> onStep;
};

// The ring with its glide record's id in view.
class RingProbe : public DuiLib::CCircleProgressUI {
public:
    int GlideId() const { return m_pGlide->id; }
};

class ControlsWindow : public DuiLib::WindowImplBase {
public:
    bool initialised = false;
    DuiLib::CPaintManagerUI& Manager() { return m_PaintManager; }

    void Notify(DuiLib::TNotifyUI& msg) override {
        if (msg.sType == L"windowinit") initialised = true;
        WindowImplBase::Notify(msg);
    }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override {
        using DuiLib::CompareNoCase;
        if (CompareNoCase(pstrClass, L"CircleProgress") == 0) return new RingProbe;
        if (CompareNoCase(pstrClass, L"ImageAnim") == 0) return new DuiLib::CImageAnimUI;
        if (CompareNoCase(pstrClass, L"CHeadUI") == 0) return new CHeadUI;
        if (CompareNoCase(pstrClass, L"Recorder") == 0) return new Recorder;
        return nullptr;
    }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"controls.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"OwnControlsTestWnd"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_FILE; }
};

class ControlsTest : public testsupport::StandinTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the window and waits (pumping) until it has been built.
    ControlsWindow& Open();
    template <typename T>
    T* Find(LPCTSTR name) {
        return dynamic_cast<T*>(window_->Manager().FindControl(name));
    }
    // One timer tick for the control, as the kit delivers it.
    static void Tick(DuiLib::CControlUI* control, int timerId);
    // Whether the kit holds a timer of the control with this id (the probe
    // kills that timer).
    bool TakeTimer(DuiLib::CControlUI* control, int timerId);
    // Lays out, paints and renders the window; the caller destroys the image.
    cairo_surface_t* Render();
    static uint32_t Pixel(cairo_surface_t* image, int x, int y);

    std::unique_ptr<ControlsWindow> window_;
    int renders_ = 0;
};

// Colour distance per channel (0x00RRGGBB values).
bool Near(uint32_t a, uint32_t b, int tolerance = 24);

}  // namespace owncontrols_test
