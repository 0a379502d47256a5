// Message boxes: a modal window of the layer with its own message loop on the
// calling thread (the display thread never waits for it), or, without a
// display, the text on the debug output and standard error.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "display_internal.h"
#include "win32/diagnostics.h"
#include "win32/dialogs.h"
#include "win32/errors.h"
#include "win32/gdi_fonts.h"
#include "win32/painting.h"
#include "win32/text.h"
#include "win32/windows_messages.h"

namespace {

// The mutex is allocated once and never deleted, so it stays usable even while static objects are
// being destroyed. It guards Records().
std::mutex& RecordMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Every MessageBoxW call appends one entry here, whether or not a display exists.
// RecordedMessageBoxes reads the entries under RecordMutex().
std::vector<win32::RecordedMessageBox>& Records() {
    static auto* r = new std::vector<win32::RecordedMessageBox>;
    return *r;
}

// True when the display thread runs; waits a little for a display that is
// still starting.
bool HaveDisplay() {
    // A display that is starting gets polled every 10 ms for up to 5 seconds.
    win32::detail::EnsureDisplayBackend();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!win32::detail::DisplayRunning()) {
        // A false result from RunOnDisplayThread ends the wait at once, without waiting out the
        // deadline.
        if (!win32::detail::RunOnDisplayThread([] {})) return false;  // none, or it failed
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The rect is filled in by Layout and then read by Paint and by the click hit-test.
struct Button {
    int id;
    const wchar_t* label;
    RECT rect{};
};

// Any type value not listed here falls back to a single OK button.
std::vector<Button> ButtonsFor(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, L"确定"}, {IDCANCEL, L"取消"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, L"中止"}, {IDRETRY, L"重试"}, {IDIGNORE, L"忽略"}};
        case MB_YESNOCANCEL:
            return {{IDYES, L"是"}, {IDNO, L"否"}, {IDCANCEL, L"取消"}};
        case MB_YESNO:
            return {{IDYES, L"是"}, {IDNO, L"否"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, L"重试"}, {IDCANCEL, L"取消"}};
        default:
            return {{IDOK, L"确定"}};
    }
}

int DefaultAnswer(const std::vector<Button>& buttons, UINT type) {
    // MB_DEFBUTTON2 is 0x100, which shifts down to index 1, the second button. MB_DEFBUTTON3 on a
    // two-button box gives index 2, which is out of range, so the first button is used.
    const size_t index = (type & MB_DEFMASK) >> 8;
    return buttons[index < buttons.size() ? index : 0].id;
}

// What Esc and closing answer; 0 when the box has no way out but a choice.
int EscapeAnswer(const std::vector<Button>& buttons) {
    // For example, MB_YESNO has no Cancel button and more than one button, so the result is 0 and
    // both Esc and closing do nothing.
    for (const Button& b : buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    if (buttons.size() == 1 && buttons[0].id == IDOK) return IDOK;
    return 0;
}

// ---- The window ----

constexpr int kMargin = 20;
// The height of the caption strip is used by both Paint and the WM_NCHITTEST dragging area.
constexpr int kCaptionHeight = 30;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
// These limits bound the text column in Layout. Text wider than kMaxTextWidth wraps.
constexpr int kMinTextWidth = 200;
constexpr int kMaxTextWidth = 480;
constexpr wchar_t kClassName[] = L"#32770";

// One Box lives on MessageBoxW's stack for each call. Its address goes through lpCreateParams into
// GWLP_USERDATA. An answer of 0 means the box is still open.
struct Box {
    std::wstring text;
    std::wstring caption;
    std::vector<Button> buttons;
    int defaultAnswer = IDOK;
    int escapeAnswer = IDOK;
    HFONT font{};
    RECT textRect{};
    int answer = 0;
};

void Fill(cairo_t* cr, const RECT& r, double grey) {
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
}

// The 0.5 offset puts a 1-pixel line on pixel centres, so the stroke stays crisp.
void Outline(cairo_t* cr, const RECT& r, double grey) {
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
    cairo_stroke(cr);
}

// Cairo draws the fills and outlines, and GDI draws the text on the same DC. The box's font is
// selected for the text and restored before EndPaint.
void Paint(HWND hwnd, Box& box) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (!hdc) return;
    cairo_t* cr = win32::CairoFromDC(hdc);
    RECT client{};
    GetClientRect(hwnd, &client);
    Fill(cr, client, 1.0);
    Fill(cr, RECT{0, 0, client.right, kCaptionHeight}, 0.92);
    Outline(cr, client, 0.55);
    HGDIOBJ old = SelectObject(hdc, box.font);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(0, 0, 0));
    RECT caption{kMargin / 2, 0, client.right - kMargin / 2, kCaptionHeight};
    DrawTextW(hdc, box.caption.c_str(), -1, &caption,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    // DrawTextW is given a copy, so box.textRect is left as Layout set it.
    RECT text = box.textRect;
    DrawTextW(hdc, box.text.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX);
    for (const Button& b : box.buttons) {
        Fill(cr, b.rect, 0.95);
        // A darker outline marks the button that Enter and Space choose.
        Outline(cr, b.rect, b.id == box.defaultAnswer ? 0.2 : 0.6);
        RECT label = b.rect;
        DrawTextW(hdc, b.label, -1, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Until WM_NCCREATE stores the Box pointer, box is null and messages go to DefWindowProcW.
    auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!box) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, *box);
            return 0;
        // Returning 1 skips background erasing, because Paint fills the whole client area itself.
        case WM_ERASEBKGND:
            return 1;
        // The popup has no system caption. Reporting HTCAPTION over the top strip lets the user
        // drag the window by it.
        case WM_NCHITTEST: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &pt);
            return pt.y >= 0 && pt.y < kCaptionHeight ? HTCAPTION : HTCLIENT;
        }
        // The button is chosen on release. A release outside every button leaves the answer at 0,
        // so the box stays open.
        case WM_LBUTTONUP: {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            for (const Button& b : box->buttons)
                if (pt.x >= b.rect.left && pt.x < b.rect.right && pt.y >= b.rect.top &&
                    pt.y < b.rect.bottom)
                    box->answer = b.id;
            return 0;
        }
        case WM_KEYDOWN:
            // Enter and Space choose the default button. Esc does something only when an escape
            // answer exists.
            if (wParam == VK_RETURN || wParam == VK_SPACE)
                box->answer = box->defaultAnswer;
            else if (wParam == VK_ESCAPE && box->escapeAnswer)
                box->answer = box->escapeAnswer;
            return 0;
        // WM_CLOSE is not passed on, so the window is not destroyed here. RunBox destroys it after
        // its loop ends.
        case WM_CLOSE:
            if (box->escapeAnswer) box->answer = box->escapeAnswer;
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The class is registered once per process. If registration fails, CreateWindowExW fails later and
// RunBox returns 0.
void RegisterBoxClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = BoxProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
}

// Lays the box out: text width between the limits (wrapping longer text),
// buttons centred under it. Returns the client size.
SIZE Layout(Box& box) {
    // The text is measured on a screen DC with the box's font. DT_CALCRECT at the maximum width
    // returns the wrapped height and the actual width in probe.
    HDC hdc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, box.font);
    RECT probe{0, 0, kMaxTextWidth, 0};
    DrawTextW(hdc, box.text.c_str(), -1, &probe, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
    // For example, three buttons give 3 × 90 − 10 = 260 pixels.
    const int buttonsWidth =
        static_cast<int>(box.buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    // For example, text 120 pixels wide with two buttons (170 pixels) gives 170, which is clamped
    // to 200. The client width is then 240.
    const int textWidth =
        std::clamp<int>(std::max<int>(probe.right, buttonsWidth), kMinTextWidth, kMaxTextWidth);
    const int width = textWidth + 2 * kMargin;
    box.textRect = RECT{kMargin, kCaptionHeight + kMargin, kMargin + textWidth,
                        kCaptionHeight + kMargin + probe.bottom};
    const int buttonTop = box.textRect.bottom + kMargin;
    // With a width of 240 and a button row of 170, the first button starts at x = 35.
    int x = (width - buttonsWidth) / 2;
    for (Button& b : box.buttons) {
        b.rect = RECT{x, buttonTop, x + kButtonWidth, buttonTop + kButtonHeight};
        x += kButtonWidth + kButtonGap;
    }
    return SIZE{width, buttonTop + kButtonHeight + kMargin};
}

int RunBox(HWND owner, Box& box, UINT type) {
    RegisterBoxClass();
    box.font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                           0, L"微软雅黑");
    const SIZE size = Layout(box);
    // The box is centred on the owner's window when the owner is valid, otherwise on the primary
    // screen.
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner && IsWindow(owner)) GetWindowRect(owner, &around);
    const int x = around.left + (around.right - around.left - size.cx) / 2;
    const int y = around.top + (around.bottom - around.top - size.cy) / 2;
    const DWORD exStyle =
        WS_EX_DLGMODALFRAME | ((type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
    HWND hwnd = CreateWindowExW(exStyle, kClassName, box.caption.c_str(), WS_POPUP, x, y, size.cx,
                                size.cy, owner, nullptr, nullptr, &box);
    if (!hwnd) {
        DeleteObject(box.font);
        return 0;
    }
    // The owner is disabled only if it was enabled, so re-enabling it afterwards restores its
    // earlier state.
    const bool disableOwner = owner && IsWindow(owner) && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    UpdateWindow(hwnd);

    MSG msg;
    bool quit = false;
    // This nested loop dispatches every message of the calling thread, so the thread's other
    // windows keep working while the box is open.
    while (!box.answer) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and −1 on failure. On failure the loop ends without a
        // quit and returns the answer, which is still 0.
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (disableOwner) EnableWindow(owner, TRUE);
    DestroyWindow(hwnd);
    DeleteObject(box.font);
    if (quit) {
        // This loop took the WM_QUIT message, so it is posted again for the outer loop.
        PostQuitMessage(static_cast<int>(msg.wParam));  // the caller's loop ends too
        // When the loop ends on WM_QUIT, the box answers as if it were closed, or with the default
        // button when it cannot be closed.
        return box.escapeAnswer ? box.escapeAnswer : box.defaultAnswer;
    }
    return box.answer;
}

}  // namespace

// A null text becomes empty and a null caption gets the default caption. The call is recorded
// before the display check.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Box box;
    box.text = text ? text : L"";
    box.caption = caption ? caption : L"错误";
    box.buttons = ButtonsFor(type);
    box.defaultAnswer = DefaultAnswer(box.buttons, type);
    box.escapeAnswer = EscapeAnswer(box.buttons);
    {
        std::lock_guard lock(RecordMutex());
        Records().push_back({owner, box.text, box.caption, type});
    }
    if (!HaveDisplay()) {
        const std::wstring line = box.caption + L": " + box.text + L"\n";
        OutputDebugStringW(line.c_str());
        std::fputs(win32::ToUtf8(line).c_str(), stderr);
        std::fflush(stderr);
        // Without a display, the call returns the default answer at once, with no wait.
        return box.defaultAnswer;
    }
    return RunBox(owner, box, type);
}

// Null arguments stay null, so MessageBoxW's defaults apply. Other strings are widened from the
// ANSI code page.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring wideText = text ? win32::Widen(text, CP_ACP) : std::wstring();
    const std::wstring wideCaption = caption ? win32::Widen(caption, CP_ACP) : std::wstring();
    return MessageBoxW(owner, text ? wideText.c_str() : nullptr,
                       caption ? wideCaption.c_str() : nullptr, type);
}

namespace win32 {

// The result is a copy taken under the lock, so callers never touch the live vector.
std::vector<RecordedMessageBox> RecordedMessageBoxes() {
    std::lock_guard lock(RecordMutex());
    return Records();
}

}  // namespace win32
