// Painting without a screen: WM_PAINT into window surfaces, child windows
// composited at their places, window DCs, DC state, memory DCs with DIB
// sections, layered windows and translucent windows, all read back from
// rendered PNG files.
#include <windows.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../platform/win32/src/display_internal.h"
#include "standin_fixture.h"

namespace {

// Make records each window's color, and tests change it before forcing a repaint.
std::map<HWND, uint32_t> g_fill;  // 0xRRGGBB each window paints on WM_PAINT
std::map<HWND, double> g_alpha;   // its opacity, when not opaque
// Every rcPaint returned by BeginPaint, in order; tests read back() for the latest paint.
std::vector<RECT> g_paintRects;

// Splits 0xRRGGBB into channels scaled to 0..1; for example 0xff0000 gives (1, 0, 0).
void Fill(cairo_t* cr, uint32_t rgb, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Windows listed in g_alpha are painted with one translucent color over the whole surface. Other
// windows get a 1000x1000 fill, which covers every probe window.
LRESULT CALLBACK Painter(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        g_paintRects.push_back(ps.rcPaint);
        // Fill the whole client area: the DC must clip to rcPaint itself.
        cairo_t* cr = win32::CairoFromDC(hdc);
        if (g_alpha.count(hwnd)) {
            const uint32_t rgb = g_fill[hwnd];
            // SOURCE writes the RGBA as given instead of blending, so black at 0.4 stays at alpha
            // 0.4 regardless of earlier contents.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                  (rgb & 0xff) / 255.0, g_alpha[hwnd]);
            cairo_paint(cr);
        } else {
            Fill(cr, g_fill[hwnd], 0, 0, 1000, 1000);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class PaintingTest : public testsupport::StandinTest {
protected:
    // The class is registered in each SetUp and unregistered in TearDown, so registration never
    // meets a duplicate. The globals are cleared so handles and colors from an earlier test cannot
    // leak in.
    void SetUp() override {
        StandinTest::SetUp();
        win32::detail::EnsureDisplayBackend();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Painter;
        wc.lpszClassName = L"PaintProbe";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        g_fill.clear();
        g_alpha.clear();
        g_paintRects.clear();
    }
    void TearDown() override {
        // Destroyed in reverse creation order, so children go before their parents. IsWindow skips
        // windows a test has already destroyed.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        UnregisterClassW(L"PaintProbe", nullptr);
        StandinTest::TearDown();
    }
    // A parent makes the window a child, otherwise it is a popup. RECT is turned into x, y, width
    // and height. The color is recorded before Pump dispatches the first WM_PAINT.
    HWND Make(uint32_t rgb, RECT r, HWND parent = nullptr, DWORD exStyle = 0) {
        const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
        HWND h =
            CreateWindowExW(exStyle, L"PaintProbe", L"probe", style, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        g_fill[h] = rgb;
        made_.push_back(h);
        return h;
    }
    // Drains every queued message, WM_PAINT included, until the queue is empty.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Renders the window to a PNG and reads it back.
    cairo_surface_t* Render(HWND hwnd) {
        // shots_ gives each render its own file name, so earlier images are never overwritten.
        const std::string path = Scratch() + "/shot" + std::to_string(shots_++) + ".png";
        EXPECT_TRUE(win32::RenderWindowToPng(hwnd, win32::ToWindowsPath(path)));
        cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
        images_.push_back(image);
        return image;
    }
    // 0xAARRGGBB, premultiplied as stored.
    static uint32_t Pixel(cairo_surface_t* image, int x, int y) {
        // Flush before reading raw data. The pixel sits at row offset y*stride plus 4 bytes per x.
        cairo_surface_flush(image);
        const unsigned char* row =
            cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
        uint32_t value;
        std::memcpy(&value, row + x * 4, 4);
        return value;
    }
    // Frees every surface that Render created.
    ~PaintingTest() override {
        for (cairo_surface_t* image : images_) cairo_surface_destroy(image);
    }
    std::vector<HWND> made_;
    std::vector<cairo_surface_t*> images_;
    int shots_ = 0;
};

TEST_F(PaintingTest, PaintedWindowRendersWithItsChildAtItsPlace) {
    // In top's coordinates the child covers (10,10)-(40,30) and the grandchild (15,15)-(25,25).
    // The cases probe both sides of each edge: (40,30) and (25,25) fall just outside, because
    // right and bottom are exclusive.
    HWND top = Make(0xff0000, {100, 100, 200, 160});
    HWND child = Make(0x00ff00, {10, 10, 40, 30}, top);
    Make(0x0000ff, {5, 5, 15, 15}, child);
    Pump();

    cairo_surface_t* image = Render(top);
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 100);
    EXPECT_EQ(cairo_image_surface_get_height(image), 60);
    struct Case {
        int x, y;
        uint32_t expected;
    } cases[] = {
        {0, 0, 0xffff0000},   {99, 59, 0xffff0000}, {9, 9, 0xffff0000},
        {10, 10, 0xff00ff00}, {39, 29, 0xff00ff00}, {40, 30, 0xffff0000},
        {15, 15, 0xff0000ff}, {24, 24, 0xff0000ff}, {25, 25, 0xff00ff00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pixel(image, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;

    // A child renders on its own too, with its own child.
    cairo_surface_t* alone = Render(child);
    // Rendered alone, the child is 30 wide and its grandchild sits at (5,5), so (6,6) is blue.
    EXPECT_EQ(cairo_image_surface_get_width(alone), 30);
    EXPECT_EQ(Pixel(alone, 6, 6), 0xff0000ffu);

    // A hidden child leaves its parent's pixels; a moved one shows elsewhere.
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(Pixel(Render(top), 15, 15), 0xffff0000u);
    ShowWindow(child, SW_SHOW);
    // The child now covers (60,30)-(90,50) and its grandchild starts at (65,35). So (66,36) is
    // blue and (15,15) reverts to the parent's red.
    MoveWindow(child, 60, 30, 30, 20, TRUE);
    Pump();
    cairo_surface_t* moved = Render(top);
    EXPECT_EQ(Pixel(moved, 15, 15), 0xffff0000u);
    EXPECT_EQ(Pixel(moved, 61, 31), 0xff00ff00u);
    EXPECT_EQ(Pixel(moved, 66, 36), 0xff0000ffu);
}

TEST_F(PaintingTest, BeginPaintClipsToTheUpdateAreaAndKeepsTheRest) {
    HWND top = Make(0xff0000, {0, 0, 80, 50});
    Pump();
    ASSERT_FALSE(g_paintRects.empty());
    // The first paint after creation covers the whole 80x50 client area.
    EXPECT_EQ(g_paintRects.back().right, 80);
    EXPECT_EQ(g_paintRects.back().bottom, 50);

    g_fill[top] = 0x0000ff;
    RECT part{10, 5, 30, 25};
    // Erase is FALSE. Painter fills the whole client, but only the invalid part may change.
    InvalidateRect(top, &part, FALSE);
    Pump();
    const RECT got = g_paintRects.back();
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.top, 5);
    EXPECT_EQ(got.right, 30);
    EXPECT_EQ(got.bottom, 25);
    RECT left{};
    // The paint validated the area, so no update region remains.
    EXPECT_FALSE(GetUpdateRect(top, &left, FALSE));

    cairo_surface_t* image = Render(top);
    EXPECT_EQ(Pixel(image, 10, 5), 0xff0000ffu);
    EXPECT_EQ(Pixel(image, 29, 24), 0xff0000ffu);
    // (30,25) lies just past the exclusive right and bottom edges of the invalidated rect.
    EXPECT_EQ(Pixel(image, 30, 25), 0xffff0000u);
    EXPECT_EQ(Pixel(image, 9, 4), 0xffff0000u);
}

TEST_F(PaintingTest, WindowDcPresentsOnRelease) {
    HWND top = Make(0xffffff, {0, 0, 40, 40});
    Pump();
    HDC hdc = GetDC(top);
    ASSERT_NE(hdc, nullptr);
    Fill(win32::CairoFromDC(hdc), 0x00ff00, 0, 0, 40, 40);
    // Drawing through a window DC does not show until ReleaseDC presents it.
    EXPECT_EQ(Pixel(Render(top), 20, 20), 0xffffffffu) << "shown before ReleaseDC";
    EXPECT_EQ(ReleaseDC(top, hdc), 1);
    EXPECT_EQ(Pixel(Render(top), 20, 20), 0xff00ff00u);
    // After release, the DC no longer maps to a cairo context, and a second release returns 0.
    EXPECT_EQ(win32::CairoFromDC(hdc), nullptr);
    EXPECT_EQ(ReleaseDC(top, hdc), 0);
}

TEST_F(PaintingTest, ViewportOriginAndSavedStates) {
    HWND top = Make(0xffffff, {0, 0, 40, 40});
    Pump();
    HDC hdc = GetDC(top);
    POINT old{-1, -1};
    ASSERT_TRUE(SetViewportOrgEx(hdc, 10, 5, &old));
    EXPECT_EQ(old.x, 0);
    EXPECT_EQ(old.y, 0);
    Fill(win32::CairoFromDC(hdc), 0xff0000, 0, 0, 2, 2);  // lands at (10,5)

    // Save levels count from 1. Level 0, level 3 (deeper than the two saved) and -3 (more than are
    // saved) are all refused. Restoring level 1 drops both, bringing back the (10,5) origin.
    const int first = SaveDC(hdc);
    EXPECT_EQ(first, 1);
    SetViewportOrgEx(hdc, 20, 20, nullptr);
    EXPECT_EQ(SaveDC(hdc), 2);
    SetViewportOrgEx(hdc, 30, 30, nullptr);
    struct Bad {
        int level;
    } bad[] = {{0}, {3}, {-3}};
    for (const Bad& b : bad) EXPECT_FALSE(RestoreDC(hdc, b.level)) << b.level;
    ASSERT_TRUE(RestoreDC(hdc, first));  // pops both levels
    POINT now{};
    ASSERT_TRUE(GetViewportOrgEx(hdc, &now));
    EXPECT_EQ(now.x, 10);
    EXPECT_EQ(now.y, 5);
    // The saved stack is now empty, so a relative restore of -1 fails.
    EXPECT_FALSE(RestoreDC(hdc, -1));
    // Drawn at (20,20) with the (10,5) origin still in effect, so it lands at (30,25).
    Fill(win32::CairoFromDC(hdc), 0x0000ff, 20, 20, 2, 2);  // lands at (30,25)
    ReleaseDC(top, hdc);

    cairo_surface_t* image = Render(top);
    EXPECT_EQ(Pixel(image, 10, 5), 0xffff0000u);
    EXPECT_EQ(Pixel(image, 30, 25), 0xff0000ffu);
    EXPECT_EQ(Pixel(image, 9, 4), 0xffffffffu);
}

TEST_F(PaintingTest, LayeredWindowShowsDibPixelsWithTheirAlpha) {
    struct Case {
        LONG width;
        LONG height;  // positive: bottom-up rows
        // A negative height gives top-down rows, so the first row in memory is image row 0. A
        // positive height stores rows bottom-up, so the first row in memory is the last image row,
        // rows-1.
        int firstRowAt;
    } cases[] = {
        {30, -20, 0},
        {30, 20, 19},
        // Large enough for pixels in pages mapped for the bitmap alone.
        {300, -200, 0},
        {300, 200, 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const LONG rows = c.height < 0 ? -c.height : c.height;
        // Created at 10x10; UpdateLayeredWindow later resizes it to the bitmap and moves it to
        // dst.
        HWND layered = Make(0, {0, 0, 10, 10}, nullptr, WS_EX_LAYERED);
        HDC mem = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = c.width;
        bi.bmiHeader.biHeight = c.height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        ASSERT_NE(bits, nullptr);
        HGDIOBJ before = SelectObject(mem, dib);
        ASSERT_NE(before, nullptr);
        // The first row in memory: half-transparent white, premultiplied.
        auto* px = static_cast<uint32_t*>(bits);
        // Alpha 0x80 with each channel 0x80 is white at half opacity in premultiplied form.
        for (int x = 0; x < c.width; ++x) px[x] = 0x80808080u;
        // Drawn through the DC at the logical top-left: opaque blue.
        cairo_t* cr = win32::CairoFromDC(mem);
        // Flush, then mark_dirty, so cairo takes in the direct writes to bits before it draws on
        // top.
        cairo_surface_flush(cairo_get_target(cr));
        cairo_surface_mark_dirty(cairo_get_target(cr));
        // Logical (0,0) is the image's top-left whatever the row order, so (1,1) reads opaque
        // blue.
        Fill(cr, 0x0000ff, 0, 0, 2, 2);

        POINT dst{50, 60};
        SIZE size{c.width, rows};
        POINT src{0, 0};
        // Constant alpha 255 with AC_SRC_ALPHA leaves each pixel's own alpha in charge.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ASSERT_TRUE(
            UpdateLayeredWindow(layered, nullptr, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA));
        RECT place{};
        GetWindowRect(layered, &place);
        EXPECT_EQ(place.left, 50);
        EXPECT_EQ(place.top, 60);
        EXPECT_EQ(place.right, 50 + c.width);
        EXPECT_EQ(place.bottom, 60 + rows);

        // Painting does not replace layered content.
        InvalidateRect(layered, nullptr, TRUE);
        Pump();

        cairo_surface_t* image = Render(layered);
        ASSERT_EQ(cairo_image_surface_get_width(image), c.width);
        ASSERT_EQ(cairo_image_surface_get_height(image), rows);
        EXPECT_EQ(Pixel(image, 10, c.firstRowAt), 0x80808080u);
        EXPECT_EQ(Pixel(image, 1, 1), 0xff0000ffu);
        // A new bitmap's pixels are zero: transparent.
        EXPECT_EQ(Pixel(image, 10, 10), 0x00000000u);
        // A mid-height pixel on the last column, away from both written areas.
        EXPECT_EQ(Pixel(image, c.width - 1, rows / 2), 0x00000000u);

        // The previous bitmap is selected back before deletion. A second DeleteObject on the same
        // handle fails.
        SelectObject(mem, before);
        EXPECT_TRUE(DeleteObject(dib));
        EXPECT_FALSE(DeleteObject(dib));
        EXPECT_TRUE(DeleteDC(mem));
    }
}

TEST_F(PaintingTest, TranslucentWindowRendersOverTheWindowItCovers) {
    // The cover sits 10 pixels left of the window below. Cover pixel (50,30) lies over below's
    // (60,30), while (5,30) is at screen x 95, left of below.
    HWND below = Make(0xff0000, {100, 100, 200, 160});
    HWND cover = Make(0x000000, {90, 100, 190, 160});
    g_alpha[cover] = 0.4;
    ASSERT_TRUE(win32::SetTranslucentOver(cover, below));
    Pump();
    struct Case {
        bool composited;
        uint32_t overBelow;  // premultiplied 0xAARRGGBB
        uint32_t beside;     // where the window below does not reach
    } cases[] = {
        // Without a compositor the screen would show the pixels as they are:
        // the window is drawn over a copy of the window below, darkening it.
        {false, 0xff990000, 0x66000000},
        // A compositor blends the window's own translucent pixels.
        {true, 0x66000000, 0x66000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.composited);
        win32::OverrideComposition(c.composited);
        // Started at the opposite value, so the check shows DwmIsCompositionEnabled actually wrote
        // it.
        BOOL composited = !c.composited;
        EXPECT_EQ(DwmIsCompositionEnabled(&composited), S_OK);
        EXPECT_EQ(composited != FALSE, c.composited);
        cairo_surface_t* image = Render(cover);
        EXPECT_EQ(Pixel(image, 50, 30), c.overBelow);
        EXPECT_EQ(Pixel(image, 5, 30), c.beside);
    }
    // nullopt ends the override.
    win32::OverrideComposition(std::nullopt);

    // What the window below shows now shows through.
    g_fill[below] = 0x0000ff;
    InvalidateRect(below, nullptr, TRUE);
    Pump();
    // The window below is now blue, so 0.6 of its 255 shows as 0x99 blue under the black cover.
    EXPECT_EQ(Pixel(Render(cover), 50, 30), 0xff000099u);

    // Opaque again: painted on white.
    ASSERT_TRUE(win32::SetTranslucentOver(cover, nullptr));
    InvalidateRect(cover, nullptr, TRUE);
    Pump();
    // Over white, each channel keeps 0.6*255 = 0x99, fully opaque.
    EXPECT_EQ(Pixel(Render(cover), 50, 30), 0xff999999u);

    // Only a top-level window can be translucent, over another window.
    HWND child = Make(0x00ff00, {0, 0, 10, 10}, below);
    // Refused in three cases: a child window, a window over itself, and a handle that names no
    // window.
    EXPECT_FALSE(win32::SetTranslucentOver(child, below));
    EXPECT_FALSE(win32::SetTranslucentOver(cover, cover));
    EXPECT_FALSE(win32::SetTranslucentOver(cover, reinterpret_cast<HWND>(0x7777)));
}

TEST_F(PaintingTest, ScreenDcMeasuresTextAndBadHandlesFail) {
    // A screen DC from GetDC(nullptr) can back a Pango layout for measuring text, and releasing it
    // returns 1.
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    PangoLayout* layout = pango_cairo_create_layout(win32::CairoFromDC(screen));
    pango_layout_set_text(layout, "精品办公 Folioka", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    EXPECT_GT(width, 20);
    EXPECT_GT(height, 5);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // After DestroyWindow the handle is dead, so BeginPaint, GetDC and rendering all fail on it.
    HWND gone = Make(0, {0, 0, 10, 10});
    DestroyWindow(gone);
    PAINTSTRUCT ps{};
    SetLastError(0);
    EXPECT_EQ(BeginPaint(gone, &ps), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(GetDC(gone), nullptr);
    EXPECT_FALSE(win32::RenderWindowToPng(gone, L"C:\\x.png"));
    // A value that was never a DC maps to no cairo context.
    EXPECT_EQ(win32::CairoFromDC(reinterpret_cast<HDC>(0x1234)), nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = 4;
    bi.bmiHeader.biBitCount = 24;
    // With this header (24 bits, biPlanes left 0) and no bits out pointer, the call returns null.
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

}  // namespace
