// Shows a dialog like the system's error report for a crashed program: a
// top-level window titled by the first argument with a "Button" child "确定".
// Ends with exit code 7 when the button is clicked, 3 after 60 seconds.
// With no argument it shows nothing and only waits.
#include <windows.h>

namespace {
LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        PostQuitMessage(7);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DialogProc;
        wc.lpszClassName = L"#32770";
        RegisterClassExW(&wc);
        std::wstring title = win32::FromUtf8(argv[1]);
        HWND dialog = CreateWindowExW(0, L"#32770", title.c_str(), WS_POPUP | WS_VISIBLE, 100, 100,
                                      300, 120, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, L"Button", L"确定", WS_CHILD | WS_VISIBLE, 200, 80, 80, 24, dialog,
                        reinterpret_cast<HMENU>(2), nullptr, nullptr);
    }
    SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) return 3;
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
