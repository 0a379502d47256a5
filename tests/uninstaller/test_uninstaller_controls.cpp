// The uninstaller's control factory and the controls whose behaviour is an
// algorithm: the sliding tab layout, the toast, the fading layout and the
// image digits. The controls live in a silent uninstaller window (never
// shown); timer ticks are delivered by hand, so time plays no part.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation_tab_layout.h"
#include "control_factory.h"
#include "fade_layout.h"
#include "image_digit.h"
#include "removal_sandbox.h"
#include "toast_tip.h"
#include "uninstaller_wnd.h"
#include "win32/text.h"

namespace {

using namespace DuiLib;

// Gives each test a window in silent mode, which is created but never shown. Its root holds a
// floating 300×200 host that the controls are added to.
class UninstallerControlsTest : public RemovalSandboxTest {
protected:
    void SetUp() override {
        RemovalSandboxTest::SetUp();
        // Set before Create, since the paint manager needs the module instance to build the
        // window.
        CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        window_ = std::make_unique<CUninstallerWnd>(ProgramWindows() + L"Unins.dat", true);
        ASSERT_TRUE(window_->Create(nullptr, L"controls", WS_POPUP, 0));
        // The window's root must be a container, or host_ could not be added.
        root_ = dynamic_cast<CContainerUI*>(window_->GetPaintManager().GetRoot());
        ASSERT_NE(nullptr, root_);
        // Owned by root_ once added, so the fixture never deletes it.
        host_ = new CContainerUI;
        root_->Add(host_);
        host_->SetFloat(true);
        host_->SetPos(RECT{0, 0, 300, 200});
    }
    // The window is destroyed first. The message queue is then drained so nothing posted here
    // reaches the next test, and only then is the sandbox removed.
    void TearDown() override {
        if (window_) {
            ::DestroyWindow(window_->GetHWND());
            window_.reset();
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        RemovalSandboxTest::TearDown();
    }
    // Hands ownership of the control to host_ and returns it for further setup.
    template <typename T>
    T* Add(T* control) {
        host_->Add(control);
        return control;
    }
    // Delivers a timer event straight to the control with the timer id in wParam. Each call is
    // exactly one animation step, independent of real time.
    static void Tick(CControlUI* control, int id) {
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = control;
        event.wParam = static_cast<WPARAM>(id);
        control->DoEvent(event);
    }
    // Delivers a mouse event at pt directly to the control without going through the window.
    static void Mouse(CControlUI* control, int type, POINT pt) {
        TEventUI event;
        event.Type = type;
        event.pSender = control;
        event.ptMouse = pt;
        control->DoEvent(event);
    }

    std::unique_ptr<CUninstallerWnd> window_;
    CContainerUI* root_ = nullptr;
    CContainerUI* host_ = nullptr;
};

// Element names match in any case. A class name such as "ImageAnimUI", an unknown, empty or null
// name gives no control. The FADELAYOUT element reports the class ContainerUI.
TEST(UninstallerControlFactoryTest, ElementsInAnyCaseBuildTheirControls) {
    const struct {
        const wchar_t* element;
        const wchar_t* className;
    } cases[] = {
        {L"ImageAnim", L"ImageAnimUI"},
        {L"toasttip", L"ToastTip"},
        {L"FADELAYOUT", L"ContainerUI"},
        {L"ImageCursor", L"ImageCursor"},
        {L"wndadapter", L"WndAdapterUI"},
        {L"OptionEx", L"OptionEx"},
        {L"animationTabLayout", L"AnimationTabLayout"},
        {L"ColorButton", L"ColorButtonUI"},
        {L"circleprogress", L"CircleProgressUI"},
        {L"ImageDigit", L"ImageDigit"},
        {L"AnimateProgress", L"AnimateProgressUI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.element));
        std::unique_ptr<CControlUI> control(CDialogBuilderCallback::CreateControl(c.element));
        ASSERT_NE(nullptr, control);
        EXPECT_STREQ(c.className, control->GetClass());
        EXPECT_NE(nullptr, control->GetInterface(c.className));
    }
    for (const wchar_t* unknown : {L"Button", L"ImageAnimUI", L"", L"Toast"})
        EXPECT_EQ(nullptr, CDialogBuilderCallback::CreateControl(unknown))
            << win32::ToUtf8(unknown);
    EXPECT_EQ(nullptr, CDialogBuilderCallback::CreateControl(nullptr));
}

// Items are separated by ";". "a-b" excludes only a move from a to b, "*" stands for any page on
// one side, and a lone index excludes moves to or from it. "*-*" and malformed items exclude
// nothing.
TEST(UninstallerTabSlideTest, NoAnimatePathExcludesItsMoves) {
    const struct {
        const wchar_t* path;
        int from, to;
        bool excluded;
    } cases[] = {
        {L"", 0, 1, false},    {L"0-2", 0, 2, true},   {L"0-2", 2, 0, false},
        {L"0-2", 0, 1, false}, {L"*-2", 1, 2, true},   {L"1-*", 1, 0, true},
        {L"*-*", 0, 1, false}, {L"1", 1, 2, true},     {L"1", 2, 1, true},
        {L"1", 0, 2, false},   {L"0-1;2", 3, 2, true}, {L"x-1;;-", 0, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.excluded, CAnimationTabLayoutUI::IsSlideExcluded(c.path, c.from, c.to))
            << win32::ToUtf8(c.path) << " " << c.from << "->" << c.to;
    }
}

// The page slides from 300 by 150, 75, 38, 20, 11 and 7 to 0 in seven ticks. The first tick also
// moves the old page to -150.
TEST_F(UninstallerControlsTest, TabPagesSlideHalfTheRemainingWayEachStep) {
    auto* tab = Add(new CAnimationTabLayoutUI);
    std::vector<CControlUI*> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(new CControlUI);
        tab->Add(pages.back());
    }
    tab->SetPos(RECT{0, 0, 300, 200});
    // Excludes only the index move from page 1 to page 0.
    tab->SetAttribute(L"noanimatepath", L"1-0");
    ASSERT_EQ(0, tab->GetCurSel());

    // To a higher page: it comes in from the right, the old page goes left.
    ASSERT_TRUE(tab->SelectItem(2));
    ASSERT_TRUE(tab->IsSliding());
    EXPECT_EQ(300, pages[2]->GetPos().left);
    EXPECT_FALSE(pages[1]->IsVisible());
    std::vector<int> lefts;
    for (int tick = 0; tick < 7; ++tick) {
        Tick(tab, tab->SlideId());
        lefts.push_back(pages[2]->GetPos().left);
        if (tick == 0) {
            EXPECT_EQ(-150, pages[0]->GetPos().left);
        }
    }
    EXPECT_EQ((std::vector<int>{150, 75, 38, 20, 11, 7, 0}), lefts);
    EXPECT_FALSE(tab->IsSliding());
    EXPECT_FALSE(pages[0]->IsVisible());
    EXPECT_TRUE(pages[2]->IsVisible());

    // To a lower page: it comes in from the left.
    ASSERT_TRUE(tab->SelectItem(1));
    EXPECT_EQ(-300, pages[1]->GetPos().left);
    Tick(tab, tab->SlideId());
    EXPECT_EQ(-150, pages[1]->GetPos().left);
    EXPECT_EQ(150, pages[2]->GetPos().left);
    for (int tick = 0; tick < 6; ++tick) Tick(tab, tab->SlideId());
    EXPECT_EQ(0, pages[1]->GetPos().left);

    // "1-0" switches at once by index, but a selection by control slides.
    ASSERT_TRUE(tab->SelectItem(0));
    EXPECT_FALSE(tab->IsSliding());
    EXPECT_EQ(0, tab->GetCurSel());
    EXPECT_FALSE(pages[1]->IsVisible());
    ASSERT_TRUE(tab->SelectItem(1));
    for (int tick = 0; tick < 7; ++tick) Tick(tab, tab->SlideId());
    ASSERT_TRUE(tab->SelectItem(pages[0]));
    EXPECT_TRUE(tab->IsSliding());

    // With animate off every selection is immediate.
    for (int tick = 0; tick < 7; ++tick) Tick(tab, tab->SlideId());
    tab->SetAttribute(L"animate", L"false");
    ASSERT_TRUE(tab->SelectItem(2));
    EXPECT_FALSE(tab->IsSliding());
    EXPECT_TRUE(pages[2]->IsVisible());
}

// The fixed size and text padding decide where the toast places itself; the zero rectangle passed
// in does not.
TEST_F(UninstallerControlsTest, ToastHidesItselfOneElapseAfterShowing) {
    auto* toast = Add(new CToastTipUI);
    toast->SetVisible(false);
    toast->SetFixedWidth(100);
    toast->SetFixedHeight(40);
    toast->SetAttribute(L"textpadding", L"5,6,7,8");
    toast->SetPos(RECT{0, 0, 0, 0});
    const RECT pos = toast->GetPos();
    EXPECT_EQ(95, pos.left);
    EXPECT_EQ(86, pos.top);
    EXPECT_EQ(207, pos.right);
    EXPECT_EQ(128, pos.bottom);

    toast->SetAttribute(L"toasttimer", L"20");
    // A timer value of 20 reads back as 100.
    EXPECT_EQ(100, toast->GetToastTimer());
    EXPECT_FALSE(toast->IsAnimationRunning(toast->ShowAnimationId()));
    toast->SetVisible(true);
    ASSERT_TRUE(toast->IsAnimationRunning(toast->ShowAnimationId()));
    // One tick of the show animation hides the toast, since time plays no part.
    Tick(toast, toast->ShowAnimationId());
    EXPECT_FALSE(toast->IsVisible());

    // A new text while toasting shows it for another elapse; without the
    // toast flag a text changes nothing.
    toast->CLabelUI::SetVisible(true);
    toast->StopAnimation(0);
    toast->SetText(L"已复制");
    EXPECT_FALSE(toast->IsAnimationRunning(toast->ShowAnimationId()));
    // The flag value matches in any case; setting it on a visible toast starts the hiding
    // animation again.
    toast->SetAttribute(L"toast", L"TRUE");
    ASSERT_TRUE(toast->IsAnimationRunning(toast->ShowAnimationId()));
    Tick(toast, toast->ShowAnimationId());
    EXPECT_FALSE(toast->IsVisible());
}

// Alpha moves in steps of 15 between 50 and 200. Ten ticks reach 200, the eleventh keeps it, and
// the fade-in stops.
TEST_F(UninstallerControlsTest, FadeStepsAlphaTowardsItsEnd) {
    auto* fade = Add(new CFadeLayoutUI);
    fade->SetFloat(true);
    fade->SetPos(RECT{10, 10, 110, 110});
    fade->SetAttribute(L"maxalpha", L"200");
    fade->SetAttribute(L"minalpha", L"50");
    fade->SetAttribute(L"alpha", L"50");
    Mouse(fade, UIEVENT_MOUSEENTER, POINT{20, 20});
    ASSERT_TRUE(fade->IsAnimationRunning(fade->FadeInId()));
    std::vector<int> alphas;
    for (int tick = 0; tick < 11; ++tick) {
        Tick(fade, fade->FadeInId());
        alphas.push_back(fade->GetAlpha());
    }
    EXPECT_EQ((std::vector<int>{65, 80, 95, 110, 125, 140, 155, 170, 185, 200, 200}), alphas);
    EXPECT_FALSE(fade->IsAnimationRunning(fade->FadeInId()));

    // Leaving for a point still inside (a child) does not fade out.
    Mouse(fade, UIEVENT_MOUSELEAVE, POINT{50, 50});
    EXPECT_FALSE(fade->IsAnimationRunning(fade->FadeOutId()));
    Mouse(fade, UIEVENT_MOUSELEAVE, POINT{150, 150});
    ASSERT_TRUE(fade->IsAnimationRunning(fade->FadeOutId()));
    // Two fade-out ticks take 200 down to 170.
    Tick(fade, fade->FadeOutId());
    Tick(fade, fade->FadeOutId());
    EXPECT_EQ(170, fade->GetAlpha());
    // Entering again stops the fade-out where it is and fades in from there.
    Mouse(fade, UIEVENT_MOUSEENTER, POINT{20, 20});
    EXPECT_FALSE(fade->IsAnimationRunning(fade->FadeOutId()));
    Tick(fade, fade->FadeInId());
    EXPECT_EQ(185, fade->GetAlpha());

    // Without fading the mouse changes nothing.
    fade->StopAnimation(0);
    fade->SetAttribute(L"fadeenabled", L"false");
    Mouse(fade, UIEVENT_MOUSELEAVE, POINT{150, 150});
    EXPECT_FALSE(fade->IsAnimationRunning(fade->FadeOutId()));
}

// The default format shows two decimals. The number comes from the "value" attribute or from the
// text, and any format that does not take exactly one floating-point number shows an empty string.
TEST(UninstallerImageDigitTest, TextIsTheValueFormatFilledWithTheValue) {
    const struct {
        const wchar_t* format;
        const wchar_t* value;  // attribute "value", or null
        const wchar_t* text;   // control text, or null
        const wchar_t* shown;
    } cases[] = {
        {nullptr, L"3.14159", nullptr, L"3.14"},
        {L"%.0f", L"42", nullptr, L"42"},
        {L"%.1f%%", nullptr, L"7.25", L"7.2%"},
        {L"%05.1f", L"-1.5", nullptr, L"-01.5"},
        // A format that does not take one number shows nothing.
        {L"%s", L"1", nullptr, L""},
        {L"%d", L"1", nullptr, L""},
        {L"%f %f", L"1", nullptr, L""},
    };
    for (const auto& c : cases) {
        // A control that is in no window, so formatting needs no paint manager.
        CImageDigitUI digit;
        if (c.format) digit.SetAttribute(L"valueformat", c.format);
        if (c.value) digit.SetAttribute(L"value", c.value);
        if (c.text) digit.SetText(c.text);
        EXPECT_EQ(std::wstring(c.shown), digit.GetDigitText())
            << win32::ToUtf8(c.format ? c.format : L"(default)");
    }
}

}  // namespace
