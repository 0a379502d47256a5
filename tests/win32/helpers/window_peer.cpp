// A second process with windows for the window and message tests.
//
// Creates a top-level window of class "PeerWindowClass" titled "Peer 窗口"
// with a "Button" child "确定", then runs a message loop:
//   WM_COPYDATA      answers a hash of exactly the cbData bytes it received;
//   message 25601    answers lParam + 1 after sending WM_COPYDATA with
//                    "来自对端" back to the window in wParam;
//   WM_APP + 1       (posted) posts WM_APP + 2 with wParam + 1 back to the
//                    window in lParam;
//   WM_CLOSE         destroys the window and ends with exit code 0.
// Ends by itself with exit code 3 after 60 seconds.
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

uint32_t Hash(const void* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(data)[i];
        hash *= 16777619u;
    }
    return hash;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COPYDATA: {
            auto* copy = reinterpret_cast<COPYDATASTRUCT*>(lParam);
            return static_cast<LRESULT>(Hash(copy->lpData, copy->cbData));
        }
        case 25601: {
            std::wstring text = L"来自对端";
            COPYDATASTRUCT copy{7, static_cast<DWORD>(text.size() * sizeof(wchar_t)), text.data()};
            SendMessageW(reinterpret_cast<HWND>(wParam), WM_COPYDATA,
                         reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&copy));
            return lParam + 1;
        }
        case WM_APP + 1:
            PostMessageW(reinterpret_cast<HWND>(lParam), WM_APP + 2, wParam + 1, 0);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int main() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = L"PeerWindowClass";
    RegisterClassExW(&wc);
    HWND main =
        CreateWindowExW(0, L"PeerWindowClass", L"Peer 窗口", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                        20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"Button", L"确定", WS_CHILD | WS_VISIBLE, 5, 5, 80, 24, main,
                    reinterpret_cast<HMENU>(1), nullptr, nullptr);
    SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) return 3;
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
