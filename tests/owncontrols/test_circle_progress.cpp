// The ring progress: the glide to new values and the painted ring.
#include <vector>

#include "controls_fixture.h"

using namespace DuiLib;

namespace owncontrols_test {
namespace {

class CircleProgressTest : public ControlsTest {
protected:
    RingProbe* Ring() {
        auto* ring = Find<RingProbe>(L"ring");
        EXPECT_NE(ring, nullptr);
        return ring;
    }
    // The glide's id while it runs, else 0.
    static int GlideId(RingProbe* ring) {
        return ring->IsAnimationRunning(ring->GlideId()) ? ring->GlideId() : 0;
    }
};

TEST_F(CircleProgressTest, GlidesToNewValuesInElevenTicks) {
    struct Step {
        int set;
        int ticks;
    };
    struct Case {
        const char* what;
        bool animate;
        std::vector<Step> steps;
        std::vector<int> shown;  // the value after each tick
    };
    const Case cases[] = {
        {"0 to 100", true, {{100, 12}}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}},
        {"above the maximum", true, {{150, 11}}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        // A new value mid-glide starts from the value shown at that moment.
        {"restarted",
         true,
         {{100, 3}, {50, 11}},
         {0, 10, 20, 20, 23, 26, 29, 32, 35, 38, 41, 44, 47, 50}},
        {"not animated", false, {{100, 0}}, {}},
    };
    Open();
    RingProbe* ring = Ring();
    ASSERT_NE(ring, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ring->SetAnimate(false);
        ring->SetValue(0);
        ring->SetAnimate(c.animate);
        std::vector<int> shown;
        for (const Step& step : c.steps) {
            ring->SetValue(step.set);
            const int id = GlideId(ring);
            EXPECT_EQ(id != 0, c.animate);
            if (c.animate) {
                EXPECT_EQ(ring->GetValue(), shown.empty() ? 0 : shown.back());
            }
            for (int i = 0; i < step.ticks; ++i) {
                Tick(ring, id);
                shown.push_back(ring->GetValue());
            }
        }
        EXPECT_EQ(shown, c.shown);
        if (c.animate && c.steps.back().ticks >= 11) {
            EXPECT_EQ(GlideId(ring), 0);
        }
        if (!c.animate) {
            EXPECT_EQ(ring->GetValue(), 100);
        }
    }
}

TEST_F(CircleProgressTest, GlideStepsTruncateTowardZero) {
    Open();
    RingProbe* ring = Ring();
    ASSERT_NE(ring, nullptr);
    ring->SetMinValue(-100);
    ring->SetAnimate(false);
    ring->SetValue(0);
    ring->SetAnimate(true);
    ring->SetValue(-7);
    const int id = GlideId(ring);
    ASSERT_NE(id, 0);
    std::vector<int> shown;
    for (int i = 0; i < 11; ++i) {
        Tick(ring, id);
        shown.push_back(ring->GetValue());
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, -1, -2, -2, -3, -4, -4, -5, -6, -7}));
}

TEST_F(CircleProgressTest, PaintsTheRingAndTheArcFromTwelveOClock) {
    const uint32_t kWhite = 0xFFFFFF, kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF;
    struct Probe {
        int dx, dy;  // from the control's top-left corner
        uint32_t colour;
    };
    struct Case {
        const char* what;
        const wchar_t* attributes;
        int value;
        std::vector<Probe> probes;
    };
    // 45 x 45 with width 2: ring of diameter 39 centred at (22.5, 22.5),
    // its stroke covering radii 18.5 to 20.5.
    const Case cases[] = {
        {"half arc",
         L"pos=\"10,10,55,55\" progresswidth=\"2\"",
         50,
         {{22, 2, kRed},    // 12 o'clock
          {42, 22, kRed},   // 3 o'clock
          {2, 22, kGreen},  // 9 o'clock: background ring
          {3, 22, kGreen},
          {22, 22, kWhite},  // centre
          {5, 22, kWhite},   // inside the stroke
          {0, 22, kWhite},   // outside it
          {44, 22, kWhite}}},
        {"no arc at 0",
         L"pos=\"10,10,55,55\" progresswidth=\"2\"",
         0,
         {{42, 22, kGreen}, {22, 2, kGreen}}},
        // min(w, h) - 4 below twice the width: nothing at all.
        {"too small",
         L"pos=\"10,10,33,33\" progresswidth=\"10\"",
         50,
         {{11, 1, kWhite}, {11, 6, kWhite}, {1, 11, kWhite}, {18, 11, kWhite}}},
        // Gradient at 0 degrees runs left to right, at 90 top to bottom.
        {"gradient across",
         L"pos=\"10,10,55,55\" progresswidth=\"2\" progressforecolor2=\"#FF0000FF\" "
         L"forecolorangle=\"0\"",
         100,
         {{2, 22, kRed}, {42, 22, kBlue}}},
        {"gradient down",
         L"pos=\"10,10,55,55\" progresswidth=\"2\" progressforecolor2=\"#FF0000FF\" "
         L"forecolorangle=\"90\"",
         100,
         {{22, 2, kRed}, {22, 42, kBlue}}},
    };
    Open();
    RingProbe* ring = Ring();
    ASSERT_NE(ring, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ring->ApplyAttributeList(
            L"animate=\"false\" progressbkcolor=\"#FF00FF00\" progressforecolor=\" #FFFF0000\" "
            L"progressforecolor2=\"0\"");
        ring->ApplyAttributeList(c.attributes);
        ring->SetValue(c.value);
        cairo_surface_t* image = Render();
        const RECT pos = ring->GetPos();
        for (const Probe& p : c.probes) {
            const uint32_t got = Pixel(image, pos.left + p.dx, pos.top + p.dy);
            // Gradient ends are mixed a little with the other colour.
            EXPECT_TRUE(Near(got, p.colour, 70))
                << p.dx << "," << p.dy << " shows " << std::hex << got;
        }
        cairo_surface_destroy(image);
    }
}

TEST_F(CircleProgressTest, AnswersToItsClassName) {
    Open();
    RingProbe* ring = Ring();
    ASSERT_NE(ring, nullptr);
    EXPECT_STREQ(ring->GetClass(), L"CircleProgressUI");
    EXPECT_EQ(ring->GetInterface(L"circleprogressui"), ring);
    EXPECT_EQ(ring->GetInterface(L"Progress"), static_cast<CProgressUI*>(ring));
    // Outside a window a value is set at once.
    CCircleProgressUI fresh;
    fresh.SetValue(40);
    EXPECT_EQ(fresh.GetValue(), 40);
}

}  // namespace
}  // namespace owncontrols_test
