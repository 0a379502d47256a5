// Message pumping for window-kit tests: runs this thread's messages through
// the kit, as a program's message loop does, until a condition holds.
#pragma once

#include <windows.h>

#include <duilib/UIlib.h>

#include <functional>

namespace testsupport {

// Pumps until `done` holds; false when `guardMs` ran out first (the guard only
// keeps a hang from stopping the test).
inline bool PumpKitMessagesUntil(const std::function<bool()>& done, DWORD guardMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (done()) return true;
        if (GetTickCount() - start > guardMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

}  // namespace testsupport
