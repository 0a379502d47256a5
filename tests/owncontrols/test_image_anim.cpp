// The image strip: frame advance and end of the passes, restarts that keep
// the shown frame, showing and hiding, and the painted frame.
#include <chrono>
#include <string>
#include <vector>

#include "wait_for_state.h"

#include "controls_fixture.h"

using namespace DuiLib;

namespace owncontrols_test {
namespace {

// The strip picture: four 10 x 10 frames side by side.
const uint32_t kFrames[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
const uint32_t kWhite = 0xFFFFFF;

class ImageAnimTest : public ControlsTest {
protected:
    CImageAnimUI* Strip() {
        auto* strip = Find<CImageAnimUI>(L"strip");
        EXPECT_NE(strip, nullptr);
        return strip;
    }
    static bool Running(CImageAnimUI* strip) {
        return strip->IsAnimationRunning(strip->GetAnimationData());
    }
    static void TickStrip(CImageAnimUI* strip) {
        ASSERT_NE(strip->GetAnimationData(), nullptr);
        Tick(strip, strip->GetAnimationData()->id);
    }
    static bool WaitDecoded(CImageAnimUI* strip) {
        return testsupport::WaitForState([strip] { return !strip->IsDecoding(); },
                                         std::chrono::seconds(60));
    }
};

TEST_F(ImageAnimTest, AdvancesOneFramePerTickAndEndsWherePassesBegan) {
    struct Case {
        const wchar_t* attributes;
        int maxTicks;
        int advances;  // ticks delivered while playing
        int finalIndex;
        bool playingAfter;
    };
    const Case cases[] = {
        {L"framecount=\"12\" loop=\"true\"", 30, 30, 6, true},
        {L"framecount=\"12\" loop=\"false\" loopcount=\"2\"", 40, 24, 0, false},
        {L"framecount=\"4\" loop=\"false\" loopcount=\"1\"", 10, 4, 0, false},
        {L"framecount=\"4\" loop=\"false\" loopcount=\"0\"", 10, 0, 0, false},
        {L"framecount=\"1\" loop=\"true\"", 10, 0, 0, false},
    };
    Open();
    CImageAnimUI* strip = Strip();
    ASSERT_NE(strip, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.attributes));
        strip->StopAndRewind();
        strip->ApplyAttributeList(c.attributes);
        strip->ResetAnimation(true);
        std::vector<int> shown;
        for (int i = 0; i < c.maxTicks && Running(strip); ++i) {
            TickStrip(strip);
            shown.push_back(strip->GetFrameIndex());
        }
        EXPECT_EQ(static_cast<int>(shown.size()), c.advances);
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i], static_cast<int>((i + 1) % strip->GetFrameCount())) << i;
        EXPECT_EQ(strip->GetFrameIndex(), c.finalIndex);
        EXPECT_EQ(Running(strip), c.playingAfter);
        if (strip->GetAnimationData()) {
            EXPECT_EQ(TakeTimer(strip, strip->GetAnimationData()->id), c.playingAfter);
        }
    }
}

TEST_F(ImageAnimTest, RestartKeepsTheShownFrame) {
    Open();
    CImageAnimUI* strip = Strip();
    ASSERT_NE(strip, nullptr);
    ASSERT_FALSE(Running(strip));
    EXPECT_EQ(strip->GetInterval(), 35);
    strip->ResetAnimation(true);
    TickStrip(strip);
    TickStrip(strip);
    ASSERT_EQ(strip->GetFrameIndex(), 2);
    const int firstId = strip->GetAnimationData()->id;

    // A running strip restarts with a new record, from the frame it shows.
    strip->ResetAnimation(false);
    EXPECT_TRUE(Running(strip));
    EXPECT_NE(strip->GetAnimationData()->id, firstId);
    EXPECT_FALSE(TakeTimer(strip, firstId));
    EXPECT_EQ(strip->GetFrameIndex(), 2);
    TickStrip(strip);
    EXPECT_EQ(strip->GetFrameIndex(), 3);

    // The single-pass switch of the splash: ends where the pass began.
    strip->SetLoopCount(1);
    strip->SetLoop(false);
    strip->ResetAnimation(true);
    EXPECT_EQ(strip->GetFrameIndex(), 3);
    int ticks = 0;
    while (Running(strip) && ticks < 10) {
        TickStrip(strip);
        ++ticks;
    }
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(strip->GetFrameIndex(), 3);

    strip->ResetAnimation(true);
    TickStrip(strip);
    strip->StopAndRewind();
    EXPECT_FALSE(Running(strip));
    EXPECT_EQ(strip->GetFrameIndex(), 0);
}

TEST_F(ImageAnimTest, ShowingPlaysUnlessTriggeredAndHidingStops) {
    struct Case {
        const wchar_t* what;
        bool trigPlay;
        std::function<void(CImageAnimUI*)> act;
        bool playingAfter;
    };
    const Case cases[] = {
        {L"shown", false, [](CImageAnimUI* s) { s->SetVisible(true); }, true},
        {L"shown, triggered only", true, [](CImageAnimUI* s) { s->SetVisible(true); }, false},
        {L"parent shown", false, [](CImageAnimUI* s) { s->SetInternVisible(true); }, true},
        {L"hidden", false, [](CImageAnimUI* s) { s->SetVisible(false); }, false},
        {L"parent hidden", false, [](CImageAnimUI* s) { s->SetInternVisible(false); }, false},
        {L"autoplay", false, [](CImageAnimUI* s) { s->SetAttribute(L"AutoPlay", L"TRUE"); }, true},
        {L"trigplay while playing", false,
         [](CImageAnimUI* s) { s->SetAttribute(L"trigplay", L"true"); }, false},
    };
    Open();
    CImageAnimUI* strip = Strip();
    ASSERT_NE(strip, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.what));
        strip->SetAttribute(L"trigplay", c.trigPlay ? L"true" : L"false");
        strip->SetAttribute(L"autoplay", L"false");
        strip->SetVisible(true);
        strip->SetInternVisible(true);
        strip->ResetAnimation(true);
        if (c.trigPlay) strip->StopAndRewind();
        c.act(strip);
        EXPECT_EQ(Running(strip), c.playingAfter);
    }
}

TEST_F(ImageAnimTest, PaintsTheShownFrameAndNothingOutsideThePicture) {
    struct Probe {
        int dx, dy;
        uint32_t colour;
    };
    struct Case {
        const char* what;
        const wchar_t* attributes;
        int index;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // One 10 x 10 frame in the 20 x 20 control's top-left corner.
        {"frame 0", L"", 0, {{5, 5, kFrames[0]}, {15, 5, kWhite}, {5, 15, kWhite}}},
        {"frame 1", L"", 1, {{0, 0, kFrames[1]}, {9, 9, kFrames[1]}, {10, 5, kWhite}}},
        {"frame 3", L"", 3, {{5, 5, kFrames[3]}}},
        // More frames than the picture holds: those frames show nothing.
        {"past the picture", L"framecount=\"6\"", 4, {{5, 5, kWhite}}},
        {"last, past the picture", L"framecount=\"6\"", 5, {{5, 5, kWhite}}},
        // Frames larger than the picture and than the control.
        {"large frames",
         L"framesize=\"50,50\"",
         0,
         {{5, 5, kFrames[0]}, {15, 5, kFrames[1]}, {5, 15, kWhite}, {25, 5, kWhite}}},
        {"missing picture keeps the strip",
         L"bkimage=\"img/missing.png\"",
         2,
         {{5, 5, kFrames[2]}}},
    };
    Open();
    CImageAnimUI* strip = Strip();
    ASSERT_NE(strip, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strip->ApplyAttributeList(L"framecount=\"4\" framesize=\"10,10\" loop=\"true\"");
        strip->ApplyAttributeList(c.attributes);
        ASSERT_TRUE(WaitDecoded(strip));
        strip->StopAndRewind();
        strip->ResetAnimation(true);
        for (int i = 0; i < c.index; ++i) TickStrip(strip);
        ASSERT_EQ(strip->GetFrameIndex(), c.index);
        cairo_surface_t* image = Render();
        const RECT pos = strip->GetPos();
        for (const Probe& p : c.probes)
            EXPECT_EQ(Pixel(image, pos.left + p.dx, pos.top + p.dy), p.colour)
                << p.dx << "," << p.dy;
        cairo_surface_destroy(image);
    }
}

// A large picture (a splash strip) is decoded while the window goes on: a
// paint does not wait for it but shows the earlier strip and sets a timer to
// look again; once the picture is ready the control shows its frames.
TEST_F(ImageAnimTest, PaintsDoNotWaitForAPictureBeingDecoded) {
    constexpr uint32_t kLarge = 0x336699;
    const std::string large = Scratch() + "/large_strip.png";
    {
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20000, 600);
        cairo_t* cr = cairo_create(picture);
        cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(picture, large.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(picture);
    }
    Open();
    CImageAnimUI* strip = Strip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(WaitDecoded(strip));
    strip->StopAndRewind();

    strip->SetAttribute(L"bkimage", win32::ToWindowsPath(large).c_str());
    ASSERT_TRUE(strip->IsDecoding());
    cairo_surface_t* image = Render();
    EXPECT_TRUE(strip->IsDecoding()) << "the paint waited for the picture";
    const RECT pos = strip->GetPos();
    EXPECT_EQ(Pixel(image, pos.left + 5, pos.top + 5), kFrames[0]);
    cairo_surface_destroy(image);
    EXPECT_TRUE(TakeTimer(strip, CImageAnimUI::kDecodedTimerId));

    ASSERT_TRUE(WaitDecoded(strip));
    image = Render();
    EXPECT_EQ(Pixel(image, pos.left + 5, pos.top + 5), kLarge);
    cairo_surface_destroy(image);
}

TEST(ImageAnimClass, NameIsChosenAtConstruction) {
    CImageAnimUI main;
    CImageAnimUI variant(L"ImageAnimUI");
    EXPECT_STREQ(main.GetClass(), L"CImageAnimUIName");
    EXPECT_EQ(main.GetInterface(L"cimageanimuiname"), &main);
    EXPECT_EQ(main.GetInterface(L"ImageAnimUI"), nullptr);
    EXPECT_EQ(variant.GetInterface(L"imageanimui"), &variant);
    EXPECT_EQ(variant.GetInterface(L"Label"), static_cast<CLabelUI*>(&variant));
}

}  // namespace
}  // namespace owncontrols_test
