/*
 * Sends pointer and keyboard input through the XTest extension over an X connection of its own.
 * The constructor opens the connection and records whether the extension is there. Each public
 * call returns at once without it, so a test without a usable display gets no input rather than an
 * error. Every action ends with XSync, so the server has processed the events before the call
 * returns. Key strokes go through Stroke, which maps a key symbol to a key code and holds Shift
 * around the press when asked.
 */
#include "real_input.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

RealInput::RealInput() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    ready_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

RealInput::~RealInput() {
    if (display_) XCloseDisplay(display_);
}

void RealInput::MovePointer(int x, int y) {
    if (!ready_) return;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void RealInput::Click(int x, int y) {
    if (!ready_) return;
    MovePointer(x, y);
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    XSync(display_, False);
}

void RealInput::Stroke(unsigned long keysym, bool shifted) {
    const KeyCode key = XKeysymToKeycode(display_, keysym);
    // A symbol that no key carries maps to key code 0, and it is skipped without any event.
    if (key == 0) return;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
}

void RealInput::Type(const std::string& text) {
    if (!ready_) return;
    for (const char c : text) {
        // Latin-1 key symbols are the characters' own codes; the key map
        // tells whether the symbol sits on the key's shifted level.
        const KeySym keysym = static_cast<unsigned char>(c);
        const KeyCode key = XKeysymToKeycode(display_, keysym);
        // Example: 'A' is key symbol 0x41. Its key's level 0 holds 'a' (0x61), which differs, so
        // Shift is held. A character without a key gives code 0, counts as unshifted, and Stroke
        // skips it.
        const bool shifted = key != 0 && XkbKeycodeToKeysym(display_, key, 0, 0) != keysym;
        Stroke(keysym, shifted);
    }
}

void RealInput::PressKey(const char* keysymName) {
    if (!ready_) return;
    Stroke(XStringToKeysym(keysymName), false);
}

}  // namespace testsupport
