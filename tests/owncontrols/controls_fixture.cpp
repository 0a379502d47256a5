// The test window and its helpers.
#include "controls_fixture.h"

#include <cstdlib>

using namespace DuiLib;

namespace owncontrols_test {

void ControlsTest::SetUp() {
    StandinTest::SetUp();
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
    ASSERT_NE(res, nullptr);
    const void* bytes = LockResource(LoadResource(self, res));
    ASSERT_NE(bytes, nullptr);
    CPaintManagerUI::SetInstance(self);
    CPaintManagerUI::SetResourceZip(bytes, SizeofResource(self, res));
}

void ControlsTest::TearDown() {
    if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
    window_.reset();
    CPaintManagerUI::Term();
    StandinTest::TearDown();
}

ControlsWindow& ControlsTest::Open() {
    window_ = std::make_unique<ControlsWindow>();
    HWND hwnd = window_->Create(nullptr, L"controls", WS_POPUP | WS_VISIBLE, 0, 100, 100, 0, 0);
    EXPECT_NE(hwnd, nullptr);
    const DWORD start = GetTickCount();
    while (!window_->initialised && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!window_->initialised) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_TRUE(window_->initialised);
    window_->Manager().LayoutIfNeeded();
    return *window_;
}

void ControlsTest::Tick(CControlUI* control, int timerId) {
    TEventUI event;
    event.Type = UIEVENT_TIMER;
    event.pSender = control;
    event.wParam = static_cast<WPARAM>(timerId);
    control->Event(event);
}

bool ControlsTest::TakeTimer(CControlUI* control, int timerId) {
    return window_->Manager().KillTimer(control, static_cast<UINT>(timerId));
}

cairo_surface_t* ControlsTest::Render() {
    HWND hwnd = window_->GetHWND();
    window_->Manager().LayoutIfNeeded();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    const std::string path = Scratch() + "/render" + std::to_string(renders_++) + ".png";
    EXPECT_TRUE(win32::RenderWindowToPng(hwnd, win32::ToWindowsPath(path)));
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    return image;
}

uint32_t ControlsTest::Pixel(cairo_surface_t* image, int x, int y) {
    cairo_surface_flush(image);
    const unsigned char* row = cairo_image_surface_get_data(image) +
                               static_cast<size_t>(y) * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0x00FFFFFF;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

}  // namespace owncontrols_test
