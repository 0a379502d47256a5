// Drives the main program's windows from outside for the run command and the
// screenshot script, through the stand-in layer's window registry (the
// caller's WIN32_STANDIN_ROOT must be the program's).
//
//   window_driver wait-shown [SECONDS]   the main window visible, splash gone
//   window_driver click CLASS X Y        left click at client coordinates
//   window_driver menu                   opens the main menu at its button
//   window_driver syscommand-close       the window's close command
//   window_driver notice TEXT            a message through WM_COPYDATA
//   window_driver post CLASS MSG WPARAM  posts a message to a window
//   window_driver capture CLASS OUT.png  the window's screen region
//   window_driver wait-window CLASS [SECONDS]
//   window_driver close                  WM_CLOSE to the main window
//   window_driver list                   the top-level windows
//
// CLASS "main" names the main window. Exit code 0 on success, 1 otherwise.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "screen_grab.h"

namespace {

constexpr wchar_t kMainClass[] = L"QvrsWorkFrameWndClassKD";
// The title bar's menu button, in the main window's client area.
constexpr POINT kMenuButton{942, 26};

std::wstring Wide(const char* text) {
    std::wstring out;
    for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return out;
}

HWND Find(const char* cls) {
    if (std::string(cls) == "main") return ::FindWindowW(kMainClass, L"Folioka办公(Kedo)");
    HWND hwnd = ::FindWindowW(Wide(cls).c_str(), nullptr);
    return hwnd && ::IsWindowVisible(hwnd) ? hwnd : nullptr;
}

bool WaitFor(bool (*condition)(const char*), const char* arg, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition(arg)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool MainShown(const char*) {
    HWND main = Find("main");
    HWND splash = ::FindWindowW(L"CStartUp", nullptr);
    return main && ::IsWindowVisible(main) && (!splash || !::IsWindowVisible(splash));
}

bool WindowShown(const char* cls) { return Find(cls) != nullptr; }

void Click(HWND hwnd, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// The text as UTF-8 bytes widened one to one is enough for ASCII; other
// text goes through the layer's conversion.
std::wstring FromUtf8(const char* text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string command = argv[1];
    const int seconds = argc > 2 && command.rfind("wait", 0) == 0 ? std::atoi(argv[argc - 1]) : 0;
    if (command == "wait-shown") return WaitFor(MainShown, "", seconds > 0 ? seconds : 60) ? 0 : 1;
    if (command == "wait-window" && argc > 2)
        return WaitFor(WindowShown, argv[2], argc > 3 ? seconds : 30) ? 0 : 1;
    if (command == "click" && argc > 4) {
        HWND hwnd = Find(argv[2]);
        if (!hwnd) return 1;
        Click(hwnd, std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    if (command == "post" && argc > 4) {
        HWND hwnd = Find(argv[2]);
        return hwnd && ::PostMessageW(hwnd, static_cast<UINT>(std::atoi(argv[3])),
                                      static_cast<WPARAM>(std::atoi(argv[4])), 0)
                   ? 0
                   : 1;
    }
    HWND main = Find("main");
    // Capturing and listing work on any program's windows.
    if (!main && command != "capture" && command != "list") return 1;
    if (command == "menu") {
        POINT at = kMenuButton;
        ::ClientToScreen(main, &at);
        ::SetCursorPos(at.x, at.y);
        Click(main, kMenuButton.x, kMenuButton.y);
        return 0;
    }
    if (command == "syscommand-close")
        return ::PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    if (command == "close") return ::PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == "notice" && argc > 2) {
        const std::wstring json = L"{\"msgInfo\":\"" + FromUtf8(argv[2]) + L"\"}";
        COPYDATASTRUCT data{0, static_cast<DWORD>((json.size() + 1) * sizeof(wchar_t)),
                            const_cast<wchar_t*>(json.c_str())};
        return ::SendMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) >= 0 ? 0 : 1;
    }
    if (command == "capture" && argc > 3) {
        // Drop shadows are separate windows that a display without a
        // compositor shows as opaque blocks, sometimes above their window:
        // they are hidden for the picture.
        ::EnumWindows(
            [](HWND hwnd, LPARAM) -> BOOL {
                wchar_t name[64] = {};
                ::GetClassNameW(hwnd, name, 64);
                if (std::wstring(name) == L"DuiShadowWnd") ::ShowWindow(hwnd, SW_HIDE);
                return TRUE;
            },
            0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        HWND hwnd = Find(argv[2]);
        return hwnd && GrabWindowRegion(hwnd, argv[3]) ? 0 : 1;
    }
    if (command == "list") {
        ::EnumWindows(
            [](HWND hwnd, LPARAM) -> BOOL {
                wchar_t name[64] = {};
                ::GetClassNameW(hwnd, name, 64);
                RECT rc{};
                ::GetWindowRect(hwnd, &rc);
                std::printf("%ls visible=%d rect=%d,%d,%d,%d\n", name,
                            ::IsWindowVisible(hwnd) ? 1 : 0, rc.left, rc.top, rc.right, rc.bottom);
                return TRUE;
            },
            0);
        return 0;
    }
    std::fprintf(stderr, "window_driver: unknown command\n");
    return 1;
}
