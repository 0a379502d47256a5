// Windows on a real X display (the test script's Xvfb): painted pixels on
// screen at the window's place, layered alpha, translucent windows with and
// without a compositing manager, the visual that follows the compositing
// manager, the z-order kept on the X server, windows mapped first at their
// place, window state mirrored by the display, and synthesized pointer
// input arriving as window messages.
// Skipped when DISPLAY is not set.
#include <windows.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/win32/src/display_internal.h"
#include "display_thread_call.h"
#include "private_x_server.h"
#include "run_program.h"
#include "screen_stack.h"
#include "standin_fixture.h"

namespace {

using win32::detail::DisplayedWindow;

// Generous guard against hangs; conditions are awaited, never timed.
constexpr auto kGuard = std::chrono::seconds(60);

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> g_received;
std::map<HWND, uint32_t> g_fill;
std::map<HWND, double> g_alpha;  // opacity of a window's fill, when not opaque
int g_captionHeight = 0;         // top rows that answer HTCAPTION

LRESULT CALLBACK Probe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            cairo_t* cr = win32::CairoFromDC(hdc);
            const uint32_t rgb = g_fill[hwnd];
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                  (rgb & 0xff) / 255.0, g_alpha.count(hwnd) ? g_alpha[hwnd] : 1.0);
            cairo_paint(cr);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NCHITTEST: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &pt);
            return pt.y < g_captionHeight ? HTCAPTION : HTCLIENT;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_NCLBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_MOUSEWHEEL:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            g_received.push_back({hwnd, message, wParam, lParam});
            return 0;
        case WM_ACTIVATE:
            g_received.push_back({hwnd, message, wParam, lParam});
            return DefWindowProcW(hwnd, message, wParam, lParam);
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Synthesized pointer and key input through the XTest extension, on the X
// server named (the one the display thread shows the windows on).
class FakePointer {
public:
    explicit FakePointer(const std::string& server) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11_ || !xtst_) return;
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
        flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
            dlsym(xtst_, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            dlsym(xtst_, "XTestFakeButtonEvent"));
        key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            dlsym(xtst_, "XTestFakeKeyEvent"));
        keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(
            dlsym(x11_, "XKeysymToKeycode"));
        if (open && flush_ && close_ && motion_ && button_ && key_ && keycode_)
            display_ = open(server.c_str());
    }
    ~FakePointer() {
        if (display_) close_(display_);
    }
    bool ok() const { return display_ != nullptr; }
    void MoveTo(int x, int y) {
        motion_(display_, 0, x, y, 0);
        flush_(display_);
    }
    void Button(bool press, unsigned button = 1) {
        button_(display_, button, press ? 1 : 0, 0);
        flush_(display_);
    }
    void Click(unsigned button) {
        Button(true, button);
        Button(false, button);
    }
    void Type(unsigned long keysym) {
        const unsigned code = keycode_(display_, keysym);
        key_(display_, code, 1, 0);
        key_(display_, code, 0, 0);
        flush_(display_);
    }

private:
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* display_ = nullptr;
    int (*flush_)(void*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
    int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    unsigned char (*keycode_)(void*, unsigned long) = nullptr;
};

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A compositing manager (xcompmgr) on this process's own X server while it
// lives.
class Compositor {
public:
    Compositor() {
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Compositor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

private:
    pid_t pid_ = -1;
};

bool Composited() {
    BOOL composited = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&composited)) && composited;
}

// Each channel of two 0xRRGGBB colours within one step of the other.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xff),
                  y = static_cast<int>((b >> shift) & 0xff);
        if (std::abs(x - y) > 1) return false;
    }
    return true;
}

// Gives a layered window a 40 x 40 picture whose pixels (premultiplied
// 0xAARRGGBB, row by row) `pixel` computes from their index, and shows it
// without activating it.
bool ShowLayered(HWND hwnd, POINT at, uint32_t (*pixel)(int)) {
    HDC mem = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 40;
    bi.bmiHeader.biHeight = -40;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool updated = false;
    if (dib) {
        HGDIOBJ before = SelectObject(mem, dib);
        auto* px = static_cast<uint32_t*>(bits);
        for (int i = 0; i < 40 * 40; ++i) px[i] = pixel(i);
        POINT src{0, 0};
        SIZE size{40, 40};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        updated = UpdateLayeredWindow(hwnd, nullptr, &at, &size, mem, &src, 0, &blend, ULW_ALPHA);
        SelectObject(mem, before);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    if (updated) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return updated;
}

class DisplayTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        // A server of this process's own serves the display only when the
        // display thread starts after it (it binds to DISPLAY once).
        static const bool ownServer =
            !win32::detail::DisplayRunning() && testsupport::UsePrivateXServer();
        privateServer_ = ownServer;
        StandinTest::SetUp();
        win32::detail::EnsureDisplayBackend();
        ASSERT_TRUE(WaitFor([] { return win32::detail::DisplayRunning(); }));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Probe;
        wc.lpszClassName = L"DisplayProbe";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        g_received.clear();
        g_fill.clear();
        g_alpha.clear();
        g_captionHeight = 0;
    }
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        UnregisterClassW(L"DisplayProbe", nullptr);
        StandinTest::TearDown();
    }
    HWND Make(uint32_t rgb, RECT r, HWND parent = nullptr, DWORD exStyle = 0) {
        const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
        HWND h =
            CreateWindowExW(exStyle, L"DisplayProbe", L"显示 probe", style, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        g_fill[h] = rgb;
        made_.push_back(h);
        return h;
    }
    // A popup window owned by `owner` (hidden until shown).
    HWND MakeOwned(uint32_t rgb, RECT r, HWND owner) {
        HWND h =
            CreateWindowExW(0, L"DisplayProbe", L"owned", WS_POPUP, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, owner, nullptr, nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        g_fill[h] = rgb;
        made_.push_back(h);
        return h;
    }
    // Pumps this thread's messages until `done` holds (or the guard ends).
    static bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Runs `work` on the display thread and waits for its answer.
    template <class T>
    static T OnDisplay(std::function<T()> work) {
        const std::optional<T> answer = testsupport::CallOnDisplayThread(std::move(work), kGuard);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(T{});
    }
    // The X server the display thread shows the windows on.
    static std::string Server() {
        return OnDisplay<std::string>(
            [] { return std::string(gdk_display_get_name(gdk_display_get_default())); });
    }
    static DisplayedWindow Shown(HWND hwnd) {
        return OnDisplay<DisplayedWindow>([hwnd] {
            DisplayedWindow out;
            win32::detail::QueryDisplayedWindow(hwnd, &out);
            return out;
        });
    }
    // 0xRRGGBB of the screen (the X root window) at a point.
    static uint32_t ScreenPixel(int x, int y) {
        return OnDisplay<uint32_t>([x, y] {
            GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
            if (!pb) return 0xdeadbeefu;
            const guchar* p = gdk_pixbuf_get_pixels(pb);
            const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            g_object_unref(pb);
            return rgb;
        });
    }
    // Alpha of a window's own pixel as the X server holds it (-1: no alpha).
    static int WindowAlpha(HWND hwnd, int x, int y) {
        return OnDisplay<int>([hwnd, x, y] {
            GtkWidget* fixed = win32::detail::DisplayContainerFor(hwnd);
            GdkWindow* gw = fixed ? gtk_widget_get_window(gtk_widget_get_toplevel(fixed)) : nullptr;
            GdkPixbuf* pb = gw ? gdk_pixbuf_get_from_window(gw, x, y, 1, 1) : nullptr;
            if (!pb) return -1;
            const int alpha = gdk_pixbuf_get_has_alpha(pb) ? gdk_pixbuf_get_pixels(pb)[3] : -1;
            g_object_unref(pb);
            return alpha;
        });
    }
    static bool Got(HWND hwnd, UINT message, LPARAM lParam) {
        for (const Received& r : g_received)
            if (r.hwnd == hwnd && r.message == message && r.lParam == lParam) return true;
        return false;
    }
    static const Received* Find(HWND hwnd, UINT message, WPARAM wParam) {
        for (const Received& r : g_received)
            if (r.hwnd == hwnd && r.message == message && r.wParam == wParam) return &r;
        return nullptr;
    }
    std::vector<HWND> made_;
    bool privateServer_ = false;
};

TEST_F(DisplayTest, ShownWindowHoldsItsPaintedPixelsAtItsPlace) {
    HWND top = Make(0xff0000, {200, 150, 320, 230});
    Make(0x00ff00, {20, 20, 60, 50}, top);
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    EXPECT_TRUE(WaitFor([] {
        return ScreenPixel(200 + 100, 150 + 70) == 0xff0000 &&
               ScreenPixel(200 + 25, 150 + 25) == 0x00ff00 &&
               ScreenPixel(200 + 70, 150 + 5) == 0xff0000;
    })) << std::hex
        << ScreenPixel(300, 220) << " " << ScreenPixel(225, 175);

    // Moving the window moves its pixels.
    MoveWindow(top, 500, 400, 120, 80, TRUE);
    EXPECT_TRUE(WaitFor([] {
        return ScreenPixel(500 + 100, 400 + 70) == 0xff0000 &&
               ScreenPixel(500 + 25, 400 + 25) == 0x00ff00;
    }));

    // Each new painting reaches the screen.
    for (const uint32_t rgb : {0x0000ffu, 0xffff00u, 0x808080u}) {
        g_fill[top] = rgb;
        InvalidateRect(top, nullptr, TRUE);
        UpdateWindow(top);
        EXPECT_TRUE(WaitFor([rgb] { return ScreenPixel(500 + 100, 400 + 70) == rgb; }))
            << std::hex << rgb;
    }
}

// A layered window's per-pixel alpha reaches the screen's compositing
// manager; without one the screen shows its opaque pixels as they are.
TEST_F(DisplayTest, LayeredWindowKeepsPerPixelAlpha) {
    HWND layered = Make(0, {100, 100, 140, 140}, nullptr, WS_EX_LAYERED);
    ASSERT_TRUE(ShowLayered(layered, {100, 100},
                            [](int i) { return i < 40 * 20 ? 0x80000080u : 0xff0000ffu; }));
    EXPECT_TRUE(WaitFor([] { return ScreenPixel(110, 130) == 0x0000ff; }))
        << std::hex << ScreenPixel(110, 130);
    if (!privateServer_ || !InPath("xcompmgr")) GTEST_SKIP() << "no compositing manager";
    Compositor compositor;
    ASSERT_TRUE(WaitFor([] { return Composited(); }));
    EXPECT_TRUE(WaitFor([&] {
        return WindowAlpha(layered, 10, 30) == 255 && WindowAlpha(layered, 10, 5) == 0x80;
    })) << WindowAlpha(layered, 10, 5);
}

// A translucent window (black at 40 %) over a red window, then a blue one:
// without a compositor the layer draws it over a copy of the window below,
// with one the compositor blends the window's own translucent pixels; either
// way the window below shows through, darkened. Under the compositor a
// layered window (what a drop shadow is) blends with what lies beneath too.
TEST_F(DisplayTest, TranslucentWindowShowsTheWindowBelowWithOrWithoutACompositor) {
    HWND below = Make(0xff0000, {200, 150, 400, 300});
    ShowWindow(below, SW_SHOWNOACTIVATE);
    HWND cover = Make(0x000000, {200, 150, 400, 300}, nullptr);
    g_alpha[cover] = 0.4;
    ASSERT_TRUE(win32::SetTranslucentOver(cover, below));
    ShowWindow(cover, SW_SHOWNOACTIVATE);
    EXPECT_FALSE(Composited());
    EXPECT_TRUE(WaitFor([] { return Near(ScreenPixel(300, 220), 0x990000); }))
        << std::hex << ScreenPixel(300, 220);

    // The window below repaints: the copy under the translucent one follows.
    g_fill[below] = 0x0000ff;
    InvalidateRect(below, nullptr, TRUE);
    EXPECT_TRUE(WaitFor([] { return Near(ScreenPixel(300, 220), 0x000099); }))
        << std::hex << ScreenPixel(300, 220);

    if (!privateServer_ || !InPath("xcompmgr")) GTEST_SKIP() << "no compositing manager";
    {
        Compositor compositor;
        ASSERT_TRUE(WaitFor([] { return Composited(); }));
        // The window's own pixels stay translucent; the compositor blends them.
        EXPECT_TRUE(WaitFor([&] {
            return WindowAlpha(cover, 100, 70) == 0x66 && Near(ScreenPixel(300, 220), 0x000099);
        })) << WindowAlpha(cover, 100, 70)
            << " " << std::hex << ScreenPixel(300, 220);

        // A layered window, as a drop shadow is made, blends the same way:
        // black at half alpha over a green window.
        HWND green = Make(0x00ff00, {500, 150, 560, 210});
        ShowWindow(green, SW_SHOWNOACTIVATE);
        HWND shade = Make(0, {500, 150, 540, 190}, nullptr, WS_EX_LAYERED);
        ASSERT_TRUE(ShowLayered(shade, {500, 150}, [](int) { return 0x80000000u; }));
        EXPECT_TRUE(WaitFor([] { return Near(ScreenPixel(520, 170), 0x007f00); }))
            << std::hex << ScreenPixel(520, 170);
    }
    EXPECT_TRUE(WaitFor([] { return !Composited(); }));
    EXPECT_TRUE(WaitFor([] { return Near(ScreenPixel(300, 220), 0x000099); }));
}

TEST_F(DisplayTest, WindowStateIsMirrored) {
    HWND owner = Make(0xffffff, {50, 50, 150, 150});
    HWND top = CreateWindowExW(WS_EX_TOPMOST, L"DisplayProbe", L"状态", WS_POPUP, 60, 60, 80, 40,
                               owner, nullptr, nullptr, nullptr);
    made_.push_back(top);
    ShowWindow(owner, SW_SHOW);
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(WaitFor([&] { return Shown(top).mapped; }));
    const DisplayedWindow first = Shown(top);
    EXPECT_EQ(first.transientFor, owner);
    EXPECT_TRUE(first.keepAbove);
    EXPECT_EQ(first.title, "状态");

    struct Step {
        std::function<void()> act;
        std::function<bool(const DisplayedWindow&)> seen;
        const char* what;
    } steps[] = {
        {[&] { ShowWindow(top, SW_HIDE); }, [](auto& d) { return !d.mapped; }, "hide"},
        {[&] { ShowWindow(top, SW_SHOW); }, [](auto& d) { return d.mapped; }, "show"},
        {[&] { ShowWindow(top, SW_MINIMIZE); }, [](auto& d) { return d.iconified; }, "minimise"},
        {[&] { ShowWindow(top, SW_RESTORE); }, [](auto& d) { return !d.iconified; }, "restore"},
        {[&] { MoveWindow(top, 300, 310, 90, 50, TRUE); },
         [](auto& d) {
             return d.rect.left == 300 && d.rect.top == 310 && d.rect.right == 390 &&
                    d.rect.bottom == 360;
         },
         "move"},
        {[&] { EnableWindow(top, FALSE); }, [](auto& d) { return !d.sensitive; }, "disable"},
        {[&] { SetWindowTextW(top, L"新标题"); }, [](auto& d) { return d.title == "新标题"; },
         "title"},
        {[&] { SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
         [](auto& d) { return !d.keepAbove; }, "not topmost"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(WaitFor([&] { return step.seen(Shown(top)); })) << step.what;
    }
    DestroyWindow(top);
    EXPECT_TRUE(WaitFor([&] { return win32::detail::DisplayContainerFor(top) == nullptr; }));
}

TEST_F(DisplayTest, PointerAndKeysArriveAsMessages) {
    FakePointer pointer(Server());
    if (!pointer.ok()) GTEST_SKIP() << "no XTest";
    HWND top = Make(0xffffff, {300, 200, 400, 300});
    HWND child = Make(0x0000ff, {50, 60, 90, 90}, top);
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    ASSERT_TRUE(WaitFor([] { return ScreenPixel(300 + 60, 200 + 70) == 0x0000ff; }));

    struct Case {
        POINT screen;
        unsigned button;
        HWND target;
        POINT client;
        UINT down, up;
        WPARAM key;
    } cases[] = {
        {{330, 250}, 1, top, {30, 50}, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
        {{360, 275}, 1, child, {10, 15}, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
        {{310, 210}, 3, top, {10, 10}, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON},
    };
    for (const Case& c : cases) {
        g_received.clear();
        pointer.MoveTo(c.screen.x, c.screen.y);
        pointer.Click(c.button);
        const LPARAM at = MAKELPARAM(c.client.x, c.client.y);
        EXPECT_TRUE(WaitFor([&] { return Got(c.target, c.down, at) && Got(c.target, c.up, at); }))
            << c.screen.x << "," << c.screen.y;
        for (const Received& r : g_received) {
            if (r.message == c.down) {
                EXPECT_EQ(r.wParam, c.key);
            }
            if (r.message == c.up) {
                EXPECT_EQ(r.wParam, 0u);
            }
        }
        POINT cursor{};
        GetCursorPos(&cursor);
        EXPECT_EQ(cursor.x, c.screen.x);
        EXPECT_EQ(cursor.y, c.screen.y);
    }

    // The wheel: one notch up and one down, at screen coordinates.
    g_received.clear();
    pointer.MoveTo(320, 220);
    pointer.Click(4);
    pointer.Click(5);
    const LPARAM screenAt = MAKELPARAM(320, 220);
    EXPECT_TRUE(WaitFor([&] {
        return Find(top, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA)) &&
               Find(top, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)));
    }));
    for (const Received& r : g_received) {
        if (r.message == WM_MOUSEWHEEL) {
            EXPECT_EQ(r.lParam, screenAt);
        }
    }

    // Keys go to the top-level window: key codes and typed characters.
    g_received.clear();
    pointer.Type(0x61);    // a
    pointer.Type(0xff0d);  // Return
    EXPECT_TRUE(WaitFor([&] {
        return Find(top, WM_KEYDOWN, 'A') && Find(top, WM_CHAR, L'a') && Find(top, WM_KEYUP, 'A') &&
               Find(top, WM_KEYDOWN, VK_RETURN) && Find(top, WM_CHAR, 13);
    }));
    if (const Received* up = Find(top, WM_KEYUP, 'A')) {
        EXPECT_EQ(static_cast<DWORD>(up->lParam) >> 30, 3u);  // was down, released
    }
}

// A loop that translates its key messages, as every window kit loop does,
// still gets each typed character once: the display already delivered the
// characters of its keys.
TEST_F(DisplayTest, TypedCharactersArriveOnceThroughATranslatingLoop) {
    FakePointer pointer(Server());
    if (!pointer.ok()) GTEST_SKIP() << "no XTest";
    HWND top = Make(0xffffff, {300, 200, 400, 300});
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    ASSERT_TRUE(WaitFor([&] { return Shown(top).mapped; }));
    pointer.MoveTo(350, 250);
    g_received.clear();
    pointer.Type(0x61);    // a
    pointer.Type(0x31);    // 1
    pointer.Type(0xff0d);  // Return
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (!Find(top, WM_KEYUP, VK_RETURN) && std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::wstring typed;
    for (const Received& r : g_received)
        if (r.message == WM_CHAR) typed += static_cast<wchar_t>(r.wParam);
    EXPECT_EQ(typed, L"a1\r");
}

// Work queued behind an item that runs a nested main loop (a modal dialog
// shown from the display thread) runs while that loop lasts, not after it.
TEST_F(DisplayTest, WorkQueuedBehindANestedMainLoopRunsInsideIt) {
    auto outcome = std::make_shared<std::promise<bool>>();  // the later work ran inside the loop
    std::future<bool> ranInside = outcome->get_future();
    // Both are queued from the display thread, so one dispatch finds them together.
    OnDisplay<bool>([outcome] {
        std::shared_ptr<GMainLoop> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
        auto laterRan = std::make_shared<bool>(false);
        win32::detail::RunOnDisplayThread([outcome, loop, laterRan] {
            // A loop that nothing ends stops by itself, so the test fails instead of hanging.
            const guint guard = g_timeout_add_seconds(
                kGuard.count(),
                +[](gpointer nested) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(nested));
                    return G_SOURCE_REMOVE;
                },
                loop.get());
            g_main_loop_run(loop.get());
            if (*laterRan) g_source_remove(guard);
            outcome->set_value(*laterRan);
        });
        win32::detail::RunOnDisplayThread([loop, laterRan] {
            *laterRan = true;
            g_main_loop_quit(loop.get());
        });
        return true;
    });
    ASSERT_EQ(ranInside.wait_for(2 * kGuard), std::future_status::ready);
    EXPECT_TRUE(ranInside.get());
}

TEST_F(DisplayTest, CaptionDragMovesTheWindow) {
    FakePointer pointer(Server());
    if (!pointer.ok()) GTEST_SKIP() << "no XTest";
    g_captionHeight = 20;
    HWND top = Make(0xffffff, {600, 300, 700, 400});
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(WaitFor([&] { return Shown(top).mapped; }));

    pointer.MoveTo(610, 305);
    pointer.Button(true);
    ASSERT_TRUE(WaitFor([&] {
        return Got(top, WM_NCLBUTTONDOWN, MAKELPARAM(610, 305)) && Shown(top).moveDragStarted;
    }));
    for (int step = 1; step <= 10; ++step) {
        pointer.MoveTo(610 + step * 8, 305 + step * 5);
        WaitFor([] { return true; });
    }
    EXPECT_TRUE(WaitFor([&] {
        const RECT r = Shown(top).rect;
        return r.left == 680 && r.top == 350;
    })) << Shown(top).rect.left
        << "," << Shown(top).rect.top;
    pointer.Button(false);
    for (const Received& r : g_received) EXPECT_NE(r.message, WM_LBUTTONDOWN);
}

uint64_t Handle(HWND hwnd) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)); }

// The depth of the X window that shows a window (0 when it has none).
int XDepth(testsupport::ScreenStack& stack, HWND hwnd) {
    for (const testsupport::StackedWindow& w : stack.Windows())
        if (w.hwnd == Handle(hwnd) && w.mapped) return w.depth;
    return 0;
}

// Windows over other windows reach the screen: without a compositing
// manager every window has the screen's own visual (an RGBA window mapped
// over another one does not reliably reach the screen then), and the root
// window shows each window's own pixels, a translucent one's included. A
// compositing manager that starts gives the windows the RGBA visual; one
// that is killed takes it away again, and each time the windows stay up.
TEST_F(DisplayTest, WindowsTakeTheRgbaVisualOnlyWhileTheScreenComposites) {
    testsupport::ScreenStack stack;
    ASSERT_TRUE(stack.Ready());
    HWND below = Make(0xff0000, {200, 150, 500, 400});
    ShowWindow(below, SW_SHOW);
    HWND popup = MakeOwned(0x00ff00, {260, 200, 400, 300}, below);
    ShowWindow(popup, SW_SHOW);
    HWND cover = MakeOwned(0x000000, {420, 150, 500, 400}, below);
    g_alpha[cover] = 0.4;
    ASSERT_TRUE(win32::SetTranslucentOver(cover, below));
    ShowWindow(cover, SW_SHOWNOACTIVATE);
    EXPECT_FALSE(Composited());
    const HWND windows[] = {below, popup, cover};
    // The popup's own pixels are on the screen; so are the translucent
    // cover's where the layer draws what lies beneath it itself (under a
    // compositing manager its own pixels stay translucent and the screen
    // shows them blended).
    auto allShown = [&](int depth, std::string* why) {
        for (HWND h : windows) {
            if (XDepth(stack, h) != depth) {
                *why = "depth " + std::to_string(XDepth(stack, h));
                return false;
            }
        }
        return stack.ShowsWindow(Handle(popup), why) &&
               (depth == 32 || stack.ShowsWindow(Handle(cover), why)) &&
               Near(ScreenPixel(300, 250), 0x00ff00) && Near(ScreenPixel(460, 350), 0x990000);
    };
    std::string why;
    EXPECT_TRUE(WaitFor([&] { return allShown(24, &why); }))
        << why << " " << std::hex << ScreenPixel(300, 250) << " " << ScreenPixel(460, 350);

    if (!privateServer_ || !InPath("xcompmgr")) GTEST_SKIP() << "no compositing manager";
    {
        Compositor compositor;
        ASSERT_TRUE(WaitFor([] { return Composited(); }));
        EXPECT_TRUE(WaitFor([&] { return allShown(32, &why); }))
            << why << " " << std::hex << ScreenPixel(300, 250) << " " << ScreenPixel(460, 350);
    }
    EXPECT_TRUE(WaitFor([] { return !Composited(); }));
    EXPECT_TRUE(WaitFor([&] { return allShown(24, &why); }))
        << why << " " << std::hex << ScreenPixel(300, 250) << " " << ScreenPixel(460, 350);
    for (HWND h : windows) EXPECT_TRUE(IsWindowVisible(h));
}

// The layer keeps the z-order on the X server itself, without a window
// manager: a topmost window above every other, an owned window above its
// owner, a newly shown window above the other non-topmost ones; and that
// holds in every look, however often the windows below come up again.
TEST_F(DisplayTest, ScreenKeepsTopmostOwnedAndNewlyShownWindowsAbove) {
    testsupport::ScreenStack stack;
    ASSERT_TRUE(stack.Ready());
    // A splash: topmost, shown first; then a main window over its place.
    HWND splash = Make(0x0000ff, {400, 300, 600, 400}, nullptr, WS_EX_TOPMOST);
    ShowWindow(splash, SW_SHOWNOACTIVATE);
    HWND main = Make(0xffffff, {300, 200, 800, 600});
    HWND notice = MakeOwned(0x00ff00, {650, 450, 780, 580}, main);
    std::string why;
    auto order = [&](std::vector<HWND> topFirst) {
        std::vector<int> at;
        for (HWND h : topFirst) at.push_back(stack.StackIndex(Handle(h)));
        for (size_t i = 0; i < at.size(); ++i) {
            if (at[i] < 0 || (i > 0 && at[i] >= at[i - 1])) {
                why = "stack places";
                for (int a : at) why += " " + std::to_string(a);
                return false;
            }
        }
        return true;
    };
    for (int look = 0; look < 5; ++look) {
        ShowWindow(main, SW_SHOW);
        SetForegroundWindow(main);
        ASSERT_TRUE(WaitFor([&] { return order({splash, main}); })) << why << " look " << look;
        EXPECT_TRUE(WaitFor([&] { return stack.ShowsWindow(Handle(splash), &why); }))
            << why << " look " << look;
        ShowWindow(main, SW_HIDE);
        ASSERT_TRUE(WaitFor([&] { return stack.StackIndex(Handle(main)) < 0; }));
    }

    // A notice owned by the main window stays above it when the main window
    // is brought to the front; the splash stays above both.
    ShowWindow(main, SW_SHOW);
    ShowWindow(notice, SW_SHOWNOACTIVATE);
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(main);
    EXPECT_TRUE(WaitFor([&] { return order({splash, notice, main}); })) << why;
    EXPECT_TRUE(WaitFor([&] { return stack.ShowsWindow(Handle(notice), &why); })) << why;
    EXPECT_EQ(GetWindow(main, GW_HWNDPREV), notice);

    // A newly shown window comes up above the main window and its notice,
    // under the splash; the main window brought to the front again takes
    // its notice with it.
    HWND other = Make(0xff00ff, {600, 420, 700, 520});
    ShowWindow(other, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(WaitFor([&] { return order({splash, other, notice, main}); })) << why;
    SetForegroundWindow(main);
    EXPECT_TRUE(WaitFor([&] { return order({splash, notice, main, other}); })) << why;

    // A cover owned by the main window comes up, then a page owned by a
    // (hidden) menu of the main window: the page lies above the cover.
    HWND menu = MakeOwned(0x808080, {310, 210, 360, 260}, main);
    HWND cover = MakeOwned(0x000000, {300, 200, 800, 600}, main);
    HWND page = MakeOwned(0x00ffff, {420, 420, 560, 540}, menu);
    ShowWindow(cover, SW_SHOW);
    ShowWindow(page, SW_SHOW);
    EXPECT_TRUE(WaitFor([&] { return order({splash, page, cover, main}); })) << why;
    EXPECT_TRUE(WaitFor([&] { return stack.ShowsWindow(Handle(page), &why); })) << why;
    DestroyWindow(page);
    DestroyWindow(cover);

    // The owner goes: the notice goes with it, the rest keeps its order.
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(notice));
    EXPECT_TRUE(WaitFor([&] { return order({splash, other}); })) << why;
    EXPECT_TRUE(WaitFor([&] { return stack.ShowsWindow(Handle(other), &why); })) << why;
}

// Two windows of one thread brought to the front in turn, as the splash and
// the main window are at start-up: the display's focus and the activations
// settle on the last one. Each focus change the display reports must not
// become a focus request of its own, or the reports of the two requests
// move the focus back and forth for ever.
TEST_F(DisplayTest, FocusSettlesOnTheLastWindowBroughtToTheFront) {
    HWND first = Make(0xff0000, {100, 100, 300, 250});
    HWND second = Make(0x00ff00, {350, 100, 550, 250});
    ShowWindow(first, SW_SHOW);
    ShowWindow(second, SW_SHOW);
    ASSERT_TRUE(WaitFor([&] { return Shown(first).mapped && Shown(second).mapped; }));
    auto displayFocus = [](HWND hwnd) {
        return OnDisplay<bool>([hwnd] {
            GtkWidget* fixed = win32::detail::DisplayContainerFor(hwnd);
            GtkWidget* top = fixed ? gtk_widget_get_toplevel(fixed) : nullptr;
            return top && gtk_window_has_toplevel_focus(GTK_WINDOW(top));
        });
    };
    for (int turn = 0; turn < 3; ++turn) {
        SetForegroundWindow(first);
        SetForegroundWindow(second);
    }
    ASSERT_TRUE(WaitFor([&] { return displayFocus(second) && GetForegroundWindow() == second; }));

    // The display reports every focus change it has made so far and the
    // window thread handles the reports; after that, rounds of the same
    // bring no activation at all.
    auto round = [] {
        OnDisplay<bool>([] {
            gdk_display_sync(gdk_display_get_default());
            return true;
        });
        OnDisplay<bool>([] { return true; });  // after the events the sync read
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    for (int i = 0; i < 10; ++i) round();
    g_received.clear();
    for (int i = 0; i < 20; ++i) round();
    int activations = 0;
    for (const Received& r : g_received)
        if (r.message == WM_ACTIVATE && LOWORD(r.wParam) != WA_INACTIVE) ++activations;
    EXPECT_EQ(activations, 0) << "the focus still moves between the windows";
    EXPECT_TRUE(displayFocus(second));
    EXPECT_EQ(GetForegroundWindow(), second);
}

// Every top-level window is mapped first at the place and size its owner
// gave before showing it, whichever way it was shown.
TEST_F(DisplayTest, TopLevelWindowsAreFirstMappedAtTheirFinalPlace) {
    testsupport::ScreenStack stack;
    ASSERT_TRUE(stack.Ready());
    struct Case {
        const char* what;
        std::function<HWND()> make;
    } cases[] = {
        {"default place, moved, shown",
         [&] {
             HWND h =
                 CreateWindowExW(0, L"DisplayProbe", L"a", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
             made_.push_back(h);
             MoveWindow(h, 321, 234, 210, 130, FALSE);
             ShowWindow(h, SW_SHOW);
             return h;
         }},
        {"shown by SetWindowPos with its new place",
         [&] {
             HWND h = Make(0x00ff00, {0, 0, 50, 50});
             SetWindowPos(h, HWND_TOP, 611, 377, 180, 90, SWP_SHOWWINDOW);
             return h;
         }},
        {"created visible where it belongs",
         [&] {
             HWND h = CreateWindowExW(0, L"DisplayProbe", L"c", WS_POPUP | WS_VISIBLE, 150, 480,
                                      120, 60, nullptr, nullptr, nullptr, nullptr);
             made_.push_back(h);
             return h;
         }},
        {"owned, centred over its owner, shown",
         [&] {
             HWND owner = Make(0xffffff, {700, 100, 1000, 300});
             ShowWindow(owner, SW_SHOW);
             HWND h = MakeOwned(0xff0000, {100, 100, 200, 160}, owner);
             SetWindowPos(h, nullptr, 800, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
             ShowWindow(h, SW_SHOWNOACTIVATE);
             return h;
         }},
    };
    for (const Case& c : cases) {
        const HWND h = c.make();
        RECT want{};
        GetWindowRect(h, &want);
        ASSERT_TRUE(WaitFor([&] { return stack.FirstMaps().count(Handle(h)) > 0; })) << c.what;
        const testsupport::ScreenStack::Place first = stack.FirstMaps()[Handle(h)];
        EXPECT_EQ(first.left, want.left) << c.what;
        EXPECT_EQ(first.top, want.top) << c.what;
        EXPECT_EQ(first.width, want.right - want.left) << c.what;
        EXPECT_EQ(first.height, want.bottom - want.top) << c.what;
    }
}

// At exit the display thread has ended, its thread clean-up included, before
// the libraries tear themselves down: a thread still ending beside that
// teardown made programs crash now and then as they closed.
TEST_F(DisplayTest, DisplayThreadHasEndedBeforeLibrariesTearDown) {
    const testsupport::ProgramResult run =
        testsupport::RunProgram({testsupport::HelperPath("display_exit_probe")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A display thread still busy when the process exits (longer than the exit
// waits for it) is never left running beside the teardown of what was built
// before it: the process ends with the exit code its entry returned, without
// that teardown, where it would find what it uses destroyed under it.
TEST_F(DisplayTest, BusyDisplayThreadAtExitEndsTheProcessWithItsCodeBeforeTeardown) {
    const testsupport::ProgramResult run =
        testsupport::RunProgram({testsupport::HelperPath("display_exit_probe"), "busy"});
    EXPECT_EQ(run.exitCode, 5) << "4: the display thread ran beside the teardown\n" << run.output;
}

}  // namespace
