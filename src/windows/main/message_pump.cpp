/*
 * Sleeps up to 50 ms on the thread's queue and the optional handle, then drains every queued
 * message and checks the condition after each one.
 */
#include "message_pump.h"

#include <duilib/UIlib.h>

namespace {

// How long the loop sleeps at most before it looks at its condition again.
constexpr DWORD kPumpSliceMs = 50;

}  // namespace

bool PumpMessagesUntil(const std::function<bool()>& done, HANDLE wake) {
    // A condition that already holds on entry returns true at once, with no message handled.
    while (!done()) {
        ::MsgWaitForMultipleObjects(wake ? 1 : 0, wake ? &wake : nullptr, FALSE, kPumpSliceMs,
                                    QS_ALLINPUT);
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            if (done()) return true;
        }
    }
    return true;
}
