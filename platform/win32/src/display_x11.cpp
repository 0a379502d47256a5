// Pointer position and screen size straight from the X server, over a
// connection of our own so that any thread can ask without the display thread.
#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

#include "display_internal.h"

namespace win32::detail {
namespace {

std::mutex& XMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Opened on first use; null when there is no display. Guarded by XMutex().
Display* Connection() {
    static Display* display = [] {
        const char* name = std::getenv("DISPLAY");
        return name && *name ? XOpenDisplay(nullptr) : nullptr;
    }();
    return display;
}

}  // namespace

bool DisplayCursorPos(POINT* point) {
    std::lock_guard lock(XMutex());
    Display* display = Connection();
    if (!display || !point) return false;
    ::Window root, child;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                       &winY, &mask))
        return false;
    point->x = rootX;
    point->y = rootY;
    return true;
}

bool DisplayScreenSize(SIZE* size) {
    std::lock_guard lock(XMutex());
    Display* display = Connection();
    if (!display || !size) return false;
    Screen* screen = DefaultScreenOfDisplay(display);
    size->cx = WidthOfScreen(screen);
    size->cy = HeightOfScreen(screen);
    return true;
}

}  // namespace win32::detail
