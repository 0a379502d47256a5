// The program's revision of the window kit: drop shadows that follow their
// window, the computed shadow, the caption-exempt head button, the shared
// bitmap cache with its background attribute, smoothed label text, and the
// end of the process when a skin cannot be built.
#include <windows.h>

#include <cairo.h>
#include <duilib/UIlib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit_message_pump.h"
#include "standin_fixture.h"
#include "run_program.h"

extern char** environ;

using namespace DuiLib;

namespace {

// The skin lays the 200 x 150 window out in rows: a 40 px title bar holding the head button at x
// 0..40, the label at 40..100 and a gap filling the rest, then gdip at y 40..80, gdip2 at 80..90,
// the plain label at 90..120 and the smoothed one at 120..150; the two gdip controls name one
// bitmap with different case and separators.
const wchar_t kSkin[] =
    LR"(<Window size="200,150" caption="0,0,0,40" shadowimage="img\shadow.png" shadowcorner="7,7,7,7">
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout name="titlebar" height="40">
      <HeadButton name="head" width="40" height="40"/>
      <Label name="caplabel" width="60" height="40" text="T"/>
      <Control name="gap"/>
    </HorizontalLayout>
    <Control name="gdip" height="40" bkimagegdip="IMG\NINE.png"/>
    <Control name="gdip2" height="10" bkimagegdip="img/nine.PNG"/>
    <Label name="plain" height="30" text="Gdi 文字 text" textcolor="#FF000000"/>
    <Label name="smooth" height="30" text="Gdi 文字 text" textcolor="#FF000000" gditext="true"/>
  </VerticalLayout>
</Window>)";

// The head picture button of the program's main window.
class HeadButtonUI : public CButtonUI {
public:
    // Only the reported class name differs from CButtonUI here; the caption hit test expects a
    // point on this button to answer HTCLIENT although it lies inside the caption.
    LPCTSTR GetClass() const override { return L"ButtonHeadUI"; }
};

// A window built from the skin string handed to its constructor, exposing its shadow object and
// control lookup to the tests.
class EditsWindow : public WindowImplBase {
public:
    explicit EditsWindow(std::wstring skin) : skin_(std::move(skin)) {}
    CWndShadow* Shadow() { return m_pWndShadow; }
    CControlUI* Find(LPCTSTR name) { return m_PaintManager.FindControl(name); }
    // The builder asks here for tags it does not know; "HeadButton" becomes a HeadButtonUI, and
    // every other name gets nullptr.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (CDuiString(pstrClass) == L"HeadButton") return new HeadButtonUI;
        return nullptr;
    }

protected:
    // The skin is the constructor's string itself, so no folder is joined to it.
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return skin_; }
    LPCTSTR GetWindowClassName() const override { return L"KitEditsWnd"; }

private:
    std::wstring skin_;
};

// Pumps the kit's messages until done returns true or the limit of 10000 passes, and returns the
// helper's verdict.
bool PumpUntil(const std::function<bool()>& done) {
    return testsupport::PumpKitMessagesUntil(done, 10000);
}

// How many shadow windows the window owns.
int ShadowWindowsOf(HWND owner) {
    // The enumeration callback is a captureless lambda so it can convert to a function pointer;
    // owner and the running count reach it through LPARAM instead.
    struct Search {
        HWND owner;
        int count;
    } search{owner, 0};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            // Class names longer than 63 characters are cut by GetClassNameW and so never match.
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            // Only shadow windows owned by this window count; shadows of other windows are
            // skipped.
            if (std::wstring(name) == L"DuiShadowWnd" && GetWindow(hwnd, GW_OWNER) == s->owner)
                ++s->count;
            // TRUE keeps the enumeration going over every top-level window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.count;
}

// Screen rectangle as {left, top, right, bottom}, comparable with the expected vectors; a failed
// GetWindowRect leaves the zeroed rectangle.
std::vector<LONG> Rect(HWND hwnd) {
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    return {rc.left, rc.top, rc.right, rc.bottom};
}

class KitEditsTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        HMODULE self = GetModuleHandleW(nullptr);
        // The skin pictures come from a zip resource in the test executable; the locked resource
        // stays mapped for the module's lifetime, so the kit may keep the pointer.
        HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
        ASSERT_NE(res, nullptr);
        CPaintManagerUI::SetInstance(self);
        CPaintManagerUI::SetResourceZip(LockResource(LoadResource(self, res)),
                                        SizeofResource(self, res));
        CWndShadow::Initialize(self);  // once per process; later calls say false
        // Shadows are drawn where the screen composites.
        win32::OverrideComposition(true);
    }
    // The window is destroyed before the object is freed so the object still exists while its
    // window handles its destruction messages; tests that already destroyed it are skipped by the
    // IsWindow check.
    void TearDown() override {
        win32::OverrideComposition(std::nullopt);
        if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
        window_.reset();
        // Term releases the kit's process state, including the resource zip set in SetUp.
        CPaintManagerUI::Term();
        StandinTest::TearDown();
    }

    // A shown window at (100, 100), 200 x 150, painted once.
    EditsWindow& Open(const std::wstring& skin = kSkin) {
        window_ = std::make_unique<EditsWindow>(skin);
        // Size 0 x 0 is given: the skin's size attribute makes the window 200 x 150, as the move
        // test's 400, 300, 600, 450 shows.
        HWND hwnd = window_->Create(nullptr, L"edits", WS_POPUP | WS_VISIBLE, 0, 100, 100, 0, 0);
        EXPECT_NE(hwnd, nullptr);
        UpdateWindow(hwnd);
        // A condition that is met at once lets the pump handle what creation and painting queued.
        PumpUntil([] { return true; });
        return *window_;
    }

    // What the window presents, read back from a PNG (caller destroys it).
    cairo_surface_t* Render(HWND hwnd, const std::string& name) {
        // Each name gets its own file, so shots in one test do not overwrite each other.
        const std::string path = Scratch() + "/" + name + ".png";
        EXPECT_TRUE(win32::RenderWindowToPng(hwnd, win32::ToWindowsPath(path)));
        cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
        EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        // cairo wants a flush before its image data is read directly.
        cairo_surface_flush(image);
        return image;
    }
    // Rows are found through the stride because cairo may pad them; each pixel is one native
    // 32-bit word with alpha in the top byte. No bounds are checked, so callers keep x and y
    // inside the image.
    static uint32_t Argb(cairo_surface_t* image, int x, int y) {
        const unsigned char* row = cairo_image_surface_get_data(image) +
                                   static_cast<size_t>(y) * cairo_image_surface_get_stride(image);
        return reinterpret_cast<const uint32_t*>(row)[x];
    }

    // Held by the fixture so TearDown destroys the window even when an assertion ends the test
    // early.
    std::unique_ptr<EditsWindow> window_;
};

TEST_F(KitEditsTest, ShadowFollowsItsWindow) {
    // SetUp already initialised the shadow class, so a second call must report false.
    EXPECT_FALSE(CWndShadow::Initialize(GetModuleHandleW(nullptr)));
    EditsWindow& w = Open();
    HWND parent = w.GetHWND();
    ASSERT_NE(w.Shadow(), nullptr);
    HWND shadow = w.Shadow()->GetHWND();
    ASSERT_TRUE(IsWindow(shadow));
    EXPECT_EQ(GetWindow(shadow, GW_OWNER), parent);
    EXPECT_EQ(ShadowWindowsOf(parent), 1);
    // Layered and transparent together: the shadow is drawn with per-pixel alpha and lets mouse
    // input through.
    EXPECT_EQ(GetWindowLongW(shadow, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT),
              WS_EX_LAYERED | WS_EX_TRANSPARENT);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool visible;
        std::vector<LONG> rect;  // empty: not checked
    };
    // The shadow spans the window plus the 7 px shadow corners on every side: created at (100,
    // 100) 200 x 150 gives 93..307 by 93..257; shrunk to 150 x 100 at (400, 300) gives 393..557 by
    // 293..407; grown to 250 x 200 gives 657 and 507.
    const Step steps[] = {
        {"created", [] {}, true, {93, 93, 307, 257}},
        {"moved",
         [&] { SetWindowPos(parent, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         true,
         {393, 293, 607, 457}},
        {"hidden", [&] { ShowWindow(parent, SW_HIDE); }, false, {}},
        {"shown again", [&] { ShowWindow(parent, SW_SHOWNA); }, true, {393, 293, 607, 457}},
        {"minimised", [&] { ShowWindow(parent, SW_MINIMIZE); }, false, {}},
        {"restored", [&] { ShowWindow(parent, SW_RESTORE); }, true, {393, 293, 607, 457}},
        {"maximised", [&] { ShowWindow(parent, SW_MAXIMIZE); }, false, {}},
        {"restored again", [&] { ShowWindow(parent, SW_RESTORE); }, true, {393, 293, 607, 457}},
        {"shrunk",
         [&] { SetWindowPos(parent, nullptr, 0, 0, 150, 100, SWP_NOMOVE | SWP_NOZORDER); },
         true,
         {393, 293, 557, 407}},
        {"grown",
         [&] {
             SetWindowPos(parent, nullptr, 0, 0, 250, 200, SWP_NOMOVE | SWP_NOZORDER);
             UpdateWindow(parent);
         },
         true,
         {393, 293, 657, 507}},
    };
    for (const Step& step : steps) {
        step.act();
        // Waits until visibility and rectangle both match, then checks each on its own so a
        // failure names the part that differed.
        EXPECT_TRUE(PumpUntil([&] {
            return (IsWindowVisible(shadow) != FALSE) == step.visible &&
                   (step.rect.empty() || Rect(shadow) == step.rect);
        })) << step.what;
        EXPECT_EQ(IsWindowVisible(shadow) != FALSE, step.visible) << step.what;
        if (!step.rect.empty()) {
            EXPECT_EQ(Rect(shadow), step.rect) << step.what;
        }
    }
    DestroyWindow(parent);
    // Windows destroys owned windows with their owner, so the shadow must be gone at once.
    EXPECT_FALSE(IsWindow(shadow));
}

// Answers WM_APP with 42 so the test can see that this procedure still receives the window's
// messages.
LRESULT CALLBACK AnswerApp(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_APP) return 42;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

TEST_F(KitEditsTest, WindowKeepsItsProcedureWhenTheShadowGoesFirst) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = AnswerApp;
    wc.lpszClassName = L"KitEditsPlain";
    RegisterClassW(&wc);
    HWND plain = CreateWindowExW(0, L"KitEditsPlain", L"plain", WS_POPUP | WS_VISIBLE, 10, 10, 50,
                                 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    // The shadow attaches to a plain window that is not the kit's, then is freed while that window
    // lives.
    auto shadow = std::make_unique<CWndShadow>();
    shadow->Create(plain);
    HWND shadowWnd = shadow->GetHWND();
    EXPECT_TRUE(IsWindowVisible(shadowWnd));
    EXPECT_EQ(SendMessageW(plain, WM_APP, 0, 0), 42);
    shadow.reset();
    EXPECT_EQ(SendMessageW(plain, WM_APP, 0, 0), 42);
    // The shadow window may be destroyed after the object is freed, so the test pumps until it is
    // gone.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(shadowWnd); }));
    DestroyWindow(plain);
}

// A screen that does not blend windows would show the shadow's translucent
// pixels as a solid dark frame: there is no shadow window there.
TEST_F(KitEditsTest, NoShadowWindowWhereTheScreenDoesNotComposite) {
    // Composition is switched off before the window opens, so the shadow is decided without it at
    // creation.
    win32::OverrideComposition(false);
    EditsWindow& w = Open();
    ASSERT_NE(w.Shadow(), nullptr);
    // The shadow object exists but owns no window.
    EXPECT_FALSE(IsWindow(w.Shadow()->GetHWND()));
    EXPECT_EQ(ShadowWindowsOf(w.GetHWND()), 0);
    // The window works as before: it moves, hides and shows.
    SetWindowPos(w.GetHWND(), nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(w.GetHWND(), SW_HIDE);
    ShowWindow(w.GetHWND(), SW_SHOWNA);
    // Moved to (400, 300) and still 200 x 150 after hiding and showing.
    EXPECT_EQ(Rect(w.GetHWND()), (std::vector<LONG>{400, 300, 600, 450}));
    EXPECT_EQ(ShadowWindowsOf(w.GetHWND()), 0);
}

TEST_F(KitEditsTest, ShadowPictureLeavesTheCentreEmpty) {
    EditsWindow& w = Open();
    ASSERT_NE(w.Shadow(), nullptr);
    HWND shadow = w.Shadow()->GetHWND();
    struct Case {
        const char* what;
        RECT hole;
        int x, y;
        uint32_t alpha;  // the picture is alpha 60 everywhere
    };
    // The shadow window is 214 x 164, the window plus 7 px a side; border pixels 0..6 carry the
    // picture's alpha and the centre runs from 7 to 206 across and 7 to 156 down. A hole of 3 a
    // side widens the border to pixels 0..9, so pixel 8 is still 60 and pixel 10 is empty.
    const Case cases[] = {
        {"corner", {0, 0, 0, 0}, 1, 1, 60},
        {"top edge", {0, 0, 0, 0}, 107, 3, 60},
        {"right edge", {0, 0, 0, 0}, 210, 82, 60},
        {"bottom edge", {0, 0, 0, 0}, 107, 160, 60},
        {"last border pixel", {0, 0, 0, 0}, 6, 6, 60},
        {"centre starts", {0, 0, 0, 0}, 7, 7, 0},
        {"centre", {0, 0, 0, 0}, 107, 82, 0},
        {"centre's far end", {0, 0, 0, 0}, 206, 156, 0},
        {"hole widens the border", {3, 3, 3, 3}, 8, 8, 60},
        {"hole's centre", {3, 3, 3, 3}, 10, 10, 0},
    };
    int shot = 0;
    for (const Case& c : cases) {
        // The picture is set again for every case so that case's hole takes effect; the corners
        // stay 7.
        ASSERT_TRUE(w.Shadow()->SetImage(L"img\\shadow.png", RECT{7, 7, 7, 7}, c.hole));
        cairo_surface_t* image = Render(shadow, "shadow" + std::to_string(shot++));
        EXPECT_EQ(cairo_image_surface_get_width(image), 214);
        EXPECT_EQ(cairo_image_surface_get_height(image), 164);
        // The top byte of the pixel word is its alpha.
        EXPECT_EQ(Argb(image, c.x, c.y) >> 24, c.alpha) << c.what;
        cairo_surface_destroy(image);
    }
    // A picture that cannot be loaded leaves the old one in place.
    EXPECT_FALSE(w.Shadow()->SetImage(L"img\\missing.png", RECT{7, 7, 7, 7}, RECT{}));
}

TEST_F(KitEditsTest, UnloadablePictureFallsBackToTheComputedShadow) {
    std::wstring skin = kSkin;
    // 14 is the length of "img\shadow.png", so exactly that name is replaced with one that does
    // not load.
    skin.replace(skin.find(L"img\\shadow.png"), 14, L"img\\missing.png");
    EditsWindow& w = Open(skin);
    ASSERT_NE(w.Shadow(), nullptr);
    // Default offsets (5, 5) and size 0: the window's own size, shifted.
    EXPECT_EQ(Rect(w.Shadow()->GetHWND()), (std::vector<LONG>{105, 105, 305, 255}));
    SetWindowPos(w.GetHWND(), nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Checked without pumping: the computed shadow's position follows within the move itself.
    EXPECT_EQ(Rect(w.Shadow()->GetHWND()), (std::vector<LONG>{25, 35, 225, 185}));
}

TEST_F(KitEditsTest, ComputedShadowSurroundsTheShape) {
    // A 40 x 30 rectangle; the buffer's rows run bottom-up.
    const int width = 40, height = 30;
    // Every one of the 30 rows covers x from 0 to 40, a plain rectangle.
    const std::vector<CWndShadow::RowSpan> shape(height, CWndShadow::RowSpan{0, width});
    const COLORREF colour = RGB(200, 100, 50);
    // A fresh shadow for every pixel keeps colour and offset from carrying over; row y sits at
    // buffer row 29 - y because the rows run bottom-up, so y 0 is read from the last row.
    auto pixel = [&](int offset, int x, int y) {
        CWndShadow shadow;
        shadow.SetColor(colour);
        shadow.SetPosition(offset, offset);
        std::vector<uint32_t> bits(static_cast<size_t>(width) * height, 0);
        shadow.MakeShadow(bits.data(), shape, RECT{0, 0, width, height});
        return bits[static_cast<size_t>(height - 1 - y) * width + x];
    };
    // Empty pixels are all zero; others put alpha in the top byte over the premultiplied colour,
    // for example alpha 100 gives 0x644E2713.
    auto expect = [&](int alpha) {
        return alpha == 0 ? 0u
                          : (static_cast<uint32_t>(alpha) << 24) |
                                CWndShadow::PreMultiply(colour, static_cast<unsigned char>(alpha));
    };
    struct Case {
        const char* what;
        int offset;
        int x, y;
        int alpha;
    };
    // Outside the eroded edge the alpha falls by 25 a pixel from 150: x 35 is 1 px out and gives
    // 125, x 38 is 4 px out and gives 50, and y 27 is 3 px below and gives 75.
    const Case cases[] = {
        // Offset 5: the window covers x < 35, y < 25; the soft edge fades
        // from the eroded shape's edge at x = 34 and y = 24.
        {"covered by the window", 5, 20, 10, 0},
        {"right edge, 1 px out", 5, 35, 12, 125},
        {"right edge, 2 px out", 5, 36, 12, 100},
        {"right edge, 4 px out", 5, 38, 12, 50},
        {"bottom edge, 3 px out", 5, 20, 27, 75},
        {"round far corner", 5, 39, 29, 0},
        {"above the shape's top", 5, 37, 0, 0},
        // Offset 10: the eroded inside shows at full darkness.
        {"full darkness inside", 10, 32, 15, 150},
        {"covered at offset 10", 10, 29, 19, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pixel(c.offset, c.x, c.y), expect(c.alpha)) << c.what;
    // Every value is the colour premultiplied by its alpha, blue lowest.
    EXPECT_EQ(CWndShadow::PreMultiply(RGB(255, 128, 10), 255), 0x00FF800Au);
    // Each channel is value * alpha / 255 cut down: 200 gives 78 (0x4E), 100 gives 39 (0x27) and
    // 50 gives 19 (0x13); the COLORREF's red-lowest order is turned round.
    EXPECT_EQ(CWndShadow::PreMultiply(RGB(200, 100, 50), 100), 0x004E2713u);
}

TEST_F(KitEditsTest, HeadButtonInTheCaptionStaysClickable) {
    EditsWindow& w = Open();
    RECT rc{};
    GetWindowRect(w.GetHWND(), &rc);
    struct Case {
        const char* where;
        int x, y;
        LRESULT hit;
    };
    // Offsets from the window's top-left: the head button covers x 0..40 and the caption y 0..40,
    // so the label at x 70 and the gap at x 150 drag the window and y 60 lies below the caption.
    const Case cases[] = {
        {"head button", 20, 20, HTCLIENT},
        {"label in caption", 70, 20, HTCAPTION},
        {"empty caption", 150, 20, HTCAPTION},
        {"below the caption", 20, 60, HTCLIENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            SendMessageW(w.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(rc.left + c.x, rc.top + c.y)),
            c.hit)
            << c.where;
}

TEST_F(KitEditsTest, BitmapCacheSharesOneBitmapPerName) {
    // The first request decodes the 20 x 8 picture from the resource zip.
    CGdiPlusBitmap* first = CPaintManagerUI::LoadGdiPlusBitmap(L"img\\bar.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetWidth(), 20);
    EXPECT_EQ(first->GetHeight(), 8);
    // Later requests read nothing: the zip is gone and the bitmap still comes.
    CPaintManagerUI::Term();
    // Case and separator differences reach the cached bitmap after the zip is gone.
    for (LPCTSTR name : {L"img\\bar.png", L"IMG/BAR.PNG", L"Img\\Bar.png"})
        EXPECT_EQ(CPaintManagerUI::LoadGdiPlusBitmap(name), first) << win32::ToUtf8(name);

    // A failed load keeps nothing: the file that appears later is read.
    std::vector<BYTE> png;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
    CPaintManagerUI::SetResourceZip(LockResource(LoadResource(self, res)),
                                    SizeofResource(self, res));
    // The zip is set again only to fetch the raw bytes of nine.png, then dropped so later names
    // are read from disk.
    ASSERT_TRUE(CPaintManagerUI::LoadZipFile(L"img/nine.png", png));
    CPaintManagerUI::Term();
    const std::wstring later = win32::ToWindowsPath(Scratch() + "/later.png");
    // The file does not exist yet, and a null name also gives no bitmap.
    EXPECT_EQ(CPaintManagerUI::LoadGdiPlusBitmap(later.c_str()), nullptr);
    EXPECT_EQ(CPaintManagerUI::LoadGdiPlusBitmap(nullptr), nullptr);
    testsupport::WriteFileBytes(Scratch() + "/later.png", std::string(png.begin(), png.end()));
    CGdiPlusBitmap* appeared = CPaintManagerUI::LoadGdiPlusBitmap(later.c_str());
    ASSERT_NE(appeared, nullptr);
    // The bytes written are nine.png, 30 px wide, proving the later file was decoded rather than
    // an empty entry kept.
    EXPECT_EQ(appeared->GetWidth(), 30);

    // Concurrent first requests for one name all get the same bitmap.
    testsupport::WriteFileBytes(Scratch() + "/shared.png", std::string(png.begin(), png.end()));
    const std::wstring shared = win32::ToWindowsPath(Scratch() + "/shared.png");
    // Each thread writes only its own slot, and all are joined before any slot is read.
    std::vector<CGdiPlusBitmap*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back(
            [&, i] { got[i] = CPaintManagerUI::LoadGdiPlusBitmap(shared.c_str()); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (CGdiPlusBitmap* bitmap : got) EXPECT_EQ(bitmap, got[0]);
}

TEST_F(KitEditsTest, StripKeepsRepeatedTilesOnce) {
    // Six 30 x 25 frames on one colour; a dot in rows 12 to 15 whose place
    // repeats every third frame: per frame width, the tile rows 0 and 2
    // are the same everywhere and row 1 comes in three kinds.
    const int frames = 6, width = 30, height = 25;
    // Six 30 px frames make a strip 180 x 25.
    cairo_surface_t* strip =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frames * width, height);
    cairo_t* cr = cairo_create(strip);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The dot starts at x = 30f + 5 + 5(f mod 3): frames 0 to 3 put it at 5, 40, 75 and 95, that
    // is 5, 10, 15 and again 5 within the frame.
    for (int f = 0; f < frames; ++f) cairo_rectangle(cr, f * width + 5 + 5 * (f % 3), 12, 4, 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    const std::string file = Scratch() + "/strip.png";
    ASSERT_EQ(cairo_surface_write_to_png(strip, file.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(strip);
    const std::wstring name = win32::ToWindowsPath(file);

    CGdiPlusBitmap* tiled = CPaintManagerUI::LoadGdiPlusStrip(name.c_str(), width);
    ASSERT_NE(tiled, nullptr);
    EXPECT_EQ(tiled->GetWidth(), frames * width);
    EXPECT_EQ(tiled->GetHeight(), height);
    // A strip keeps its tiles only, with no whole decoded image.
    EXPECT_EQ(tiled->GetImage(), nullptr);
    const size_t rowBytes = width * 4;
    // Read as tile rows 10 px high: row 0 is one kind, row 1 three kinds, and the short last row
    // of 5 one kind, so 4 * 10 * 120 + 5 * 120 = 5400 bytes instead of 180 * 25 * 4 = 18000.
    EXPECT_EQ(tiled->GetPixelBytes(), (1 + 3) * 10 * rowBytes + 5 * rowBytes);
    // A second strip request returns the cached bitmap.
    EXPECT_EQ(CPaintManagerUI::LoadGdiPlusStrip(name.c_str(), width), tiled);

    // A picture held whole is not decoded a second time for a strip.
    const std::string wholeFile = Scratch() + "/whole.png";
    testsupport::WriteFileBytes(wholeFile, testsupport::ReadFileBytes(file));
    const std::wstring wholeName = win32::ToWindowsPath(wholeFile);
    CGdiPlusBitmap* whole = CPaintManagerUI::LoadGdiPlusBitmap(wholeName.c_str());
    ASSERT_NE(whole, nullptr);
    // The strip request for a name already decoded whole returns that same bitmap object.
    EXPECT_EQ(CPaintManagerUI::LoadGdiPlusStrip(wholeName.c_str(), width), whole);
    EXPECT_EQ(CPaintManagerUI::LoadGdiPlusStrip(L"img\\missing.png", width), nullptr);
}

TEST_F(KitEditsTest, GdiPlusBackgroundAndTextPaint) {
    EditsWindow& w = Open();
    CControlUI* gdip = w.Find(L"gdip");  // (0, 40, 200, 80)
    ASSERT_NE(gdip->GetBkBitmap(), nullptr);
    // Names that differ in case and separator share one bitmap.
    EXPECT_EQ(w.Find(L"gdip2")->GetBkBitmap(), gdip->GetBkBitmap());
    // Without a paint manager the attribute clears the bitmap.
    CControlUI loose;
    // The loose control starts with a bitmap so the test can see the attribute clear it.
    loose.SetBkImage(gdip->GetBkBitmap());
    loose.SetAttribute(L"bkimagegdip", L"img\\nine.png");
    EXPECT_EQ(loose.GetBkBitmap(), nullptr);

    cairo_surface_t* image = Render(w.GetHWND(), "window");
    // The 30 x 30 nine-grid picture scaled to the control: red corners,
    // green edges, blue middle.
    EXPECT_EQ(Argb(image, 3, 42) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Argb(image, 100, 60) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Argb(image, 196, 78) & 0xFFFFFF, 0xFF0000u);

    // The same text, plain (y 90..120) and smoothed (y 120..150): the
    // smoothed label draws it twice over, so its soft edges are darker.
    auto ink = [&](int top) {
        long sum = 0;
        int left = 200, right = 0;
        for (int y = top; y < top + 30; ++y)
            for (int x = 0; x < 200; ++x) {
                const int darkness = 255 - static_cast<int>(Argb(image, x, y) & 0xFF);
                sum += darkness;
                if (darkness > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        return std::vector<long>{sum, left, right};
    };
    const std::vector<long> plain = ink(90);
    const std::vector<long> smooth = ink(120);
    EXPECT_GT(plain[0], 0);
    EXPECT_GT(smooth[0], plain[0]);
    // The smoothed text covers the same columns as the plain text while holding more ink.
    EXPECT_EQ(smooth[1], plain[1]);
    EXPECT_EQ(smooth[2], plain[2]);
    cairo_surface_destroy(image);
}

TEST_F(KitEditsTest, SmoothedLabelMeasuresAndTrimsItsText) {
    CPaintManagerUI manager;
    CLabelUI label;
    label.SetManager(&manager, nullptr, false);
    label.SetText(L"A rather long line of label text");
    // Name and value in other case than the skin's "gditext" still switch smoothed drawing on.
    label.SetAttribute(L"GdiText", L"TRUE");
    ASSERT_TRUE(label.IsGdiPlusTextDraw());
    // The bare text size in the default font, with no DC and no format flags.
    const SIZE text = CRenderEngine::GetTextSize(nullptr, &manager, label.GetText(), -1, 0);
    label.SetAttribute(L"textpadding", L"4,2,6,3");
    label.SetAttribute(L"autocalcwidth", L"true");
    const SIZE size = label.EstimateSize(SIZE{500, 500});
    // Padding left 4 and right 6 add 10 to the text width.
    EXPECT_EQ(size.cx, text.cx + 10);
    EXPECT_EQ(label.GetFixedWidth(), size.cx);
    EXPECT_EQ(label.GetGdiPlusMeasuredSize().cx, text.cx);

    // With "autocalcheight" a narrow label grows to the wrapped lines.
    CLabelUI tall;
    tall.SetManager(&manager, nullptr, false);
    tall.SetText(label.GetText());
    tall.SetAttribute(L"gditext", L"true");
    tall.SetAttribute(L"autocalcheight", L"true");
    // A width of 60 forces the long text to wrap.
    tall.SetPos(RECT{0, 0, 60, 10}, false);
    const SIZE wrapped = tall.EstimateSize(SIZE{60, 500});
    // More than two line heights tall, so the text wrapped onto at least three lines.
    EXPECT_GT(wrapped.cy, 2 * text.cy);
    EXPECT_EQ(tall.GetFixedHeight(), wrapped.cy);
}

// A label sized to its text ("正在下载 0%" growing to "正在下载 100%") gets
// its row laid out again when the text changes, so the longer text is not
// cut at the old width; a fixed-width label only repaints.
TEST_F(KitEditsTest, SelfSizingLabelHasItsRowLaidOutAgainOnNewText) {
    CPaintManagerUI manager;
    for (const bool autoWidth : {true, false}) {
        SCOPED_TRACE(autoWidth);
        CHorizontalLayoutUI row;
        row.SetManager(&manager, nullptr, false);
        auto* label = new CLabelUI;
        row.Add(label);
        // Width 120 is fixed unless autocalcwidth sizes the label to its text.
        label->SetAttribute(L"width", L"120");
        if (autoWidth) label->SetAttribute(L"autocalcwidth", L"true");
        label->SetText(L"正在下载 0%");
        row.SetPos(RECT{0, 0, 250, 48}, false);
        // After layout nothing is pending, so the flag read next comes from the new text alone.
        ASSERT_FALSE(row.IsUpdateNeeded());
        const LONG before = label->GetPos().right - label->GetPos().left;

        label->SetText(L"正在下载 100%");
        // Only the self-sizing label marks its row for layout.
        EXPECT_EQ(row.IsUpdateNeeded(), autoWidth);
        // Laying the row out again at its own rectangle lets the label take its new width.
        row.SetPos(row.GetPos(), false);
        const LONG after = label->GetPos().right - label->GetPos().left;
        if (autoWidth) {
            EXPECT_GT(after, before);
        } else {
            EXPECT_EQ(after, 120);
        }
    }
}

TEST_F(KitEditsTest, SkinThatCannotBeBuiltEndsTheProgram) {
    const std::string helper = testsupport::HelperPath("kit_missing_skin");
    const std::string errors = Scratch() + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard error goes to a fresh file that is read after it exits.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Without a display the message box answers at once.
    std::vector<std::string> env = testsupport::EnvironmentWithout("DISPLAY");
    std::vector<char*> envp = testsupport::Pointers(env);
    char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns 0 on success and an error number otherwise.
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The helper must end by exiting with status 1, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string shown = testsupport::ReadFileBytes(errors);
    // The message box text and its caption are both expected on standard error.
    EXPECT_NE(shown.find("加载资源文件失败"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Duilib"), std::string::npos) << shown;
}

}  // namespace
