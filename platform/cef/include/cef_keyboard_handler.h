// Keys before the page sees them (display thread). os_event is the key as
// a window message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP with
// Alt held, WM_CHAR), or null.
#pragma once

#include "cef_base.h"
#include "cef_browser.h"

// Default bodies name parameters they do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefKeyboardHandler : public virtual CefBaseRefCounted {
public:
    // True: the page never sees the key.
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                               CefEventHandle os_event, bool* is_keyboard_shortcut) {
        return false;
    }
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                            CefEventHandle os_event) {
        return false;
    }
};

#pragma GCC diagnostic pop
