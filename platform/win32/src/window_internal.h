// Internal hooks between the window and message layer and the display that
// shows windows on screen. The window layer keeps every window's state and
// message queue by itself; a display backend, when one is set, is told about
// each change so it can mirror it, and feeds input back as posted messages.
#pragma once

#include <string>

#include "win32/types.h"

namespace win32::detail {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // All called on the window's owner thread after the state changed, with no layer lock held.
    virtual void WindowCreated(HWND hwnd, HWND owner, DWORD style, DWORD exStyle,
                               const RECT& screenRect) = 0;
    virtual void WindowShown(HWND hwnd, bool visible) = 0;
    virtual void WindowMoved(HWND hwnd, const RECT& screenRect) = 0;
    virtual void WindowStateChanged(HWND hwnd,
                                    int showCommand) = 0;  // SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE
    virtual void WindowZOrderChanged(HWND hwnd, bool topmost, bool toFront) = 0;
    virtual void WindowEnabled(HWND hwnd, bool enabled) = 0;
    virtual void WindowTextChanged(HWND hwnd, const std::wstring& text) = 0;
    virtual void WindowFocused(HWND hwnd) = 0;  // SetForegroundWindow / SetActiveWindow
    virtual void WindowDestroyed(HWND hwnd) = 0;
};

void SetDisplayBackend(DisplayBackend* backend);  // null: none
DisplayBackend* GetDisplayBackend();

// Posts a message to a window's owner thread from any thread (the display
// thread uses it for input); never blocks.
bool PostWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win32::detail
