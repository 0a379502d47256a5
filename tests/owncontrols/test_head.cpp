// The round avatar: the picture clipped to the inscribed circle, the outline
// colour, the default picture while there is none, and picture paths that do
// not name a file.
#include <vector>

#include "controls_fixture.h"

using namespace DuiLib;

namespace owncontrols_test {
namespace {

const uint32_t kBar = 0x3060C0, kPicture = 0x00FF00, kRed = 0xFF0000;

class HeadTest : public ControlsTest {
protected:
    // A solid 40 x 40 picture file; returns its Windows path.
    std::wstring WritePicture() {
        const std::string path = Scratch() + "/avatar.png";
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
        return win32::ToWindowsPath(path);
    }
    CHeadUI* Head() {
        auto* head = Find<CHeadUI>(L"head");
        EXPECT_NE(head, nullptr);
        return head;
    }
};

TEST_F(HeadTest, PaintsTheRoundPictureWithItsOutline) {
    struct Case {
        const wchar_t* autoPen;
        uint32_t outline;
    };
    const Case cases[] = {
        {L"false", kRed},
        {L"true", kBar},  // the colour under the control's corner
        {L"True", kRed},  // only "true" exactly
    };
    Open();
    CHeadUI* head = Head();
    ASSERT_NE(head, nullptr);
    const std::wstring picture = WritePicture();
    head->SetBkImage(picture.c_str());
    EXPECT_STREQ(head->GetBkImage(), picture.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.autoPen));
        head->SetAttribute(L"autopencolor", c.autoPen);
        cairo_surface_t* image = Render();
        const RECT pos = head->GetPos();
        auto at = [&](int dx, int dy) { return Pixel(image, pos.left + dx, pos.top + dy); };
        EXPECT_EQ(at(20, 20), kPicture);
        EXPECT_EQ(at(3, 20), kPicture);
        // Corners lie outside the circle.
        for (auto [dx, dy] : {std::pair{1, 1}, {38, 1}, {1, 38}, {38, 38}})
            EXPECT_EQ(at(dx, dy), kBar) << dx << "," << dy;
        // The outline's inner half lines the circle.
        for (auto [dx, dy] : {std::pair{0, 20}, {20, 0}, {39, 20}, {20, 39}})
            EXPECT_TRUE(Near(at(dx, dy), c.outline, 60))
                << dx << "," << dy << " shows " << std::hex << at(dx, dy);
        cairo_surface_destroy(image);
    }
}

TEST_F(HeadTest, PathsThatNameNoFileAreOnlyRemembered) {
    Open();
    CHeadUI* head = Head();
    ASSERT_NE(head, nullptr);
    // Nothing is painted without a picture.
    cairo_surface_t* image = Render();
    const RECT pos = head->GetPos();
    EXPECT_EQ(Pixel(image, pos.left + 20, pos.top + 20), kBar);
    cairo_surface_destroy(image);

    const std::wstring picture = WritePicture();
    head->SetBkImage(picture.c_str());
    head->SetAttribute(L"bkimage", L"Head\\nothere.png");
    EXPECT_STREQ(head->GetBkImage(), picture.c_str());
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring expected = module;
    expected = expected.substr(0, expected.rfind(L'\\') + 1) + L"Head\\nothere.png";
    EXPECT_EQ(std::wstring(head->GetHeadImage()), expected);
    image = Render();
    EXPECT_EQ(Pixel(image, pos.left + 20, pos.top + 20), kPicture);
    cairo_surface_destroy(image);
}

// Signed in before the head picture has arrived: the default picture keeps
// the button from showing only its badge.
TEST_F(HeadTest, DefaultPictureStandsInWhileThereIsNone) {
    Open();
    CHeadUI* head = Head();
    ASSERT_NE(head, nullptr);
    const std::wstring picture = WritePicture();
    head->SetAttribute(L"defaultbkimage", picture.c_str());
    EXPECT_STREQ(head->GetDefaultBkImage(), picture.c_str());
    cairo_surface_t* image = Render();
    const RECT pos = head->GetPos();
    auto at = [&](int dx, int dy) { return Pixel(image, pos.left + dx, pos.top + dy); };
    EXPECT_EQ(at(20, 20), kPicture);
    EXPECT_EQ(at(1, 1), kBar);
    EXPECT_TRUE(Near(at(0, 20), kRed, 60)) << std::hex << at(0, 20);
    cairo_surface_destroy(image);
}

TEST(HeadClass, AnswersOnlyToItsExactName) {
    CHeadUI head;
    EXPECT_STREQ(head.GetClass(), L"ButtonHeadUI");
    EXPECT_EQ(head.GetInterface(L"ButtonHeadUI"), &head);
    EXPECT_EQ(head.GetInterface(L"buttonheadui"), nullptr);
    EXPECT_EQ(head.GetInterface(L"Button"), nullptr);
    EXPECT_EQ(head.GetInterface(L"Control"), static_cast<CControlUI*>(&head));
    // Attribute names are exact too.
    head.SetAttribute(L"PenWidth", L"7");
    EXPECT_EQ(head.GetPenWidth(), 2);
    head.SetAttribute(L"penwidth", L"7");
    EXPECT_EQ(head.GetPenWidth(), 7);
}

}  // namespace
}  // namespace owncontrols_test
