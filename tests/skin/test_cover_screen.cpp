// What a person sees when the main window asks its exit question on a screen
// without a compositing manager (a private Xvfb): the main window's skin with
// the program's own controls, the grey cover over it (translucent over the
// main window) and the exit question from "msg3.xml" on top. The main
// window's content stays visible, darkened by the cover, and no window has
// a shadow frame. The screen is also written to
// screenshots/cover_exit_question.png in the working folder.
#include <windows.h>

#include <cairo.h>
#include <duilib/UIlib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit_message_pump.h"
#include "../../platform/win32/src/display_internal.h"
#include "own_controls.h"
#include "private_x_server.h"
#include "standin_fixture.h"

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace DuiLib;

namespace {

// The browser's page is not part of the skin: a quiet placeholder with text.
class PagePlaceholder : public CControlUI {
public:
    PagePlaceholder() { SetBkColor(0xFFF5F7FA); }
    void PaintText(HDC hDC) override {
        RECT rc = m_rcItem;
        CRenderEngine::DrawText(hDC, m_pManager, rc, L"网页内容 Folioka办公", 0xFF3A6FD8, 2,
                                DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
};

class SkinWindow : public WindowImplBase {
public:
    explicit SkinWindow(std::wstring file) : file_(std::move(file)) {}
    bool initialized = false;
    CPaintManagerUI& Manager() { return m_PaintManager; }

    void InitWindow() override { initialized = true; }
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (CompareNoCase(pstrClass, L"CefBrowser") == 0) return new PagePlaceholder;
        return CreateOwnControl(pstrClass);
    }
    void OnFinalMessage(HWND) override {}

protected:
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return file_.c_str(); }
    LPCTSTR GetWindowClassName() const override { return L"CoverScreenWnd"; }
    UILIB_RESOURCETYPE GetResourceType() const override {
        return static_cast<UILIB_RESOURCETYPE>(-1);
    }

private:
    std::wstring file_;
};

bool PumpUntil(const std::function<bool()>& done) {
    return testsupport::PumpKitMessagesUntil(done, 20000);
}

// A part of the X screen as 0xRRGGBB pixels, read over a connection of the
// test's own.
struct Screen {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int sx, int sy) const {
        return pixels[static_cast<size_t>(sy - y) * width + (sx - x)];
    }
};

Screen Grab(int x, int y, int width, int height) {
    Screen shot;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return shot;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image) {
        shot = Screen{x, y, width, height, {}};
        shot.pixels.resize(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                shot.pixels[static_cast<size_t>(row) * width + col] =
                    static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
}

// A PNG file's pixels as 0xRRGGBB, placed at (x, y) of the screen.
Screen ReadPng(const std::string& path, int x, int y) {
    Screen shot;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        shot = Screen{
            x, y, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image), {}};
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int row = 0; row < shot.height; ++row)
            for (int col = 0; col < shot.width; ++col)
                shot.pixels.push_back(reinterpret_cast<const uint32_t*>(
                                          data + static_cast<size_t>(row) * stride)[col] &
                                      0xFFFFFF);
    }
    cairo_surface_destroy(image);
    return shot;
}

void WritePng(const Screen& shot, const std::string& path) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, shot.width, shot.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < shot.height; ++row)
        for (int col = 0; col < shot.width; ++col)
            reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride)[col] =
                shot.pixels[static_cast<size_t>(row) * shot.width + col];
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// The cover's colour (#66000000) over a pixel: each channel at 60 %.
bool Darkened(uint32_t before, uint32_t after) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int expected = static_cast<int>(((before >> shift) & 0xFF) * 153 / 255);
        if (std::abs(static_cast<int>((after >> shift) & 0xFF) - expected) > 2) return false;
    }
    return true;
}

bool Inside(const RECT& rc, int x, int y) {
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

class CoverScreenTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        // The display thread binds to DISPLAY once: a private server serves
        // it only when it starts first.
        static const bool ownServer =
            !win32::detail::DisplayRunning() && testsupport::UsePrivateXServer();
        if (!ownServer) GTEST_SKIP() << "no X server of this process's own";
        StandinTest::SetUp();
        HMODULE self = GetModuleHandleW(nullptr);
        HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
        ASSERT_NE(res, nullptr);
        CPaintManagerUI::SetInstance(self);
        CPaintManagerUI::SetResourceZip(LockResource(LoadResource(self, res)),
                                        SizeofResource(self, res));
        CWndShadow::Initialize(self);  // as start-up does
    }
    void TearDown() override {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if (IsWindow((*it)->GetHWND())) DestroyWindow((*it)->GetHWND());
        PumpUntil([] { return true; });
        windows_.clear();
        CPaintManagerUI::Term();
        StandinTest::TearDown();
    }

    SkinWindow& Open(const wchar_t* file, HWND owner, DWORD style, RECT place) {
        windows_.push_back(std::make_unique<SkinWindow>(file));
        SkinWindow& w = *windows_.back();
        EXPECT_NE(w.Create(owner, L"skin", style, 0, place.left, place.top,
                           place.right - place.left, place.bottom - place.top),
                  nullptr);
        EXPECT_TRUE(PumpUntil([&] { return w.initialized; }));
        return w;
    }

    std::vector<std::unique_ptr<SkinWindow>> windows_;
};

TEST_F(CoverScreenTest, ExitQuestionOverTheCoverKeepsTheMainWindowVisibleWithoutAFrame) {
    BOOL composited = TRUE;
    ASSERT_EQ(DwmIsCompositionEnabled(&composited), S_OK);
    ASSERT_FALSE(composited) << "the private screen has no compositing manager";

    const RECT main{40, 40, 40 + 1045, 40 + 726};
    const int margin = 12;  // beyond a shadow's reach (7 pixels)
    const Screen desktop =
        Grab(main.left - margin, main.top - margin, main.right - main.left + 2 * margin,
             main.bottom - main.top + 2 * margin);
    ASSERT_FALSE(desktop.pixels.empty());

    SkinWindow& frame = Open(L"Main.xml", nullptr, WS_POPUP | WS_VISIBLE, main);
    const HWND mainWnd = frame.GetHWND();
    // Signed in without a head picture: the head button shows its placeholder.
    for (const wchar_t* name : {L"personal", L"member"})
        if (CControlUI* c = frame.Manager().FindControl(name)) c->SetVisible(false);
    for (const wchar_t* name : {L"personalHead", L"username"})
        if (CControlUI* c = frame.Manager().FindControl(name)) c->SetVisible(true);
    if (CControlUI* c = frame.Manager().FindControl(L"username")) c->SetText(L"ID: 10086");

    // The main window alone: what it presents, and the screen showing it.
    UpdateWindow(mainWnd);
    const std::string presentedPath = Scratch() + "/main.png";
    ASSERT_TRUE(win32::RenderWindowToPng(mainWnd, win32::ToWindowsPath(presentedPath)));
    const Screen alone = ReadPng(presentedPath, main.left, main.top);
    ASSERT_EQ(alone.width, main.right - main.left);
    Screen seen;
    const bool shown = PumpUntil([&] {
        seen = Grab(main.left, main.top, main.right - main.left, main.bottom - main.top);
        return seen.pixels == alone.pixels;
    });
    mkdir("screenshots", 0755);
    if (!shown && !seen.pixels.empty()) WritePng(seen, "screenshots/cover_main_alone.png");
    ASSERT_TRUE(shown);

    // The cover over the main window: disabled, translucent over it.
    SkinWindow& cover =
        Open(L"Cover.xml", mainWnd, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, main);
    ASSERT_TRUE(cover.Manager().SetTranslucentOver(mainWnd));
    EnableWindow(cover.GetHWND(), FALSE);
    ShowWindow(cover.GetHWND(), SW_SHOW);

    // The exit question on top, owned by the cover, centred over the main
    // window.
    const int dw = 352, dh = 164;
    const int dx = main.left + (main.right - main.left - dw) / 2;
    const int dy = main.top + (main.bottom - main.top - dh) / 2;
    const RECT dialogRect{dx, dy, dx + dw, dy + dh};
    SkinWindow& dialog = Open(L"msg3.xml", cover.GetHWND(), WS_POPUP | WS_VISIBLE, dialogRect);
    if (CControlUI* text = dialog.Manager().FindControl(L"MessageText"))
        text->SetText(L"确定退出Folioka办公吗？");

    std::string problem;
    const bool settled = PumpUntil([&] {
        seen = Grab(desktop.x, desktop.y, desktop.width, desktop.height);
        if (seen.pixels.empty()) return false;
        for (int y = seen.y; y < seen.y + seen.height; ++y) {
            for (int x = seen.x; x < seen.x + seen.width; ++x) {
                const uint32_t now = seen.At(x, y);
                if (Inside(dialogRect, x, y)) continue;
                if (!Inside(main, x, y)) {
                    // Around the main window: the desktop, no shadow frame.
                    if (now != desktop.At(x, y)) {
                        problem =
                            "desktop changed at " + std::to_string(x) + "," + std::to_string(y);
                        return false;
                    }
                } else if (!Darkened(alone.At(x, y), now)) {
                    problem = "not the darkened main window at " + std::to_string(x) + "," +
                              std::to_string(y);
                    return false;
                }
            }
        }
        // The question itself is on top, not darkened: its white face.
        if (seen.At(dx + 20, dy + 150) != 0xFFFFFF) {
            problem = "no exit question on top";
            return false;
        }
        return true;
    });
    WritePng(seen, "screenshots/cover_exit_question.png");
    EXPECT_TRUE(settled) << problem;
    EXPECT_EQ(FindWindowW(L"DuiShadowWnd", nullptr), nullptr);
}

}  // namespace
