// Runs a page window created for one showing: created with the owner and
// style given, centred, shown modal; the object is deleted only once its
// window is gone (the modal loop reads the object until then).
#pragma once

#include <windows.h>

#include <memory>

#include "page_window.h"

template <typename Window>
void RunPageWindowModal(HWND owner, LPCTSTR windowName, DWORD style, bool toForeground) {
    auto window = std::make_unique<Window>();
    // Made with no size: the skin sizes it at creation, so no buffer of a
    // default window size is painted and thrown away at every opening.
    if (!window->Create(owner, windowName, style, 0, 0, 0, 0, 0)) return;
    window->CenterWindow();
    if (toForeground) ::SetForegroundWindow(window->GetHWND());
    window->ShowModal();
    // A quit message ends the loop with the window still there.
    if (::IsWindow(window->GetHWND())) ::DestroyWindow(window->GetHWND());
}
