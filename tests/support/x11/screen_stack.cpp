/*
 * Reads what the X server shows, over a connection of its own, and relates it to the layer's
 * window handles. The constructor subscribes to the root's child events. DrainEvents runs at the
 * start of Windows and FirstMaps; it folds the queued create, configure, map and destroy events
 * into a last-known geometry per X window and keeps that geometry at each window's first map.
 * HandleOf reads a window's handle from its property, and only X windows that carry one are
 * listed. Every look at the server runs with X errors suppressed, since windows may vanish
 * meanwhile.
 */
#include "screen_stack.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <sstream>

namespace testsupport {
namespace {

// Returning 0 drops the error. Without this handler, Xlib's default handler would print the error
// and exit the process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Errors of this connection (a window that went away meanwhile) are
// expected and ignored while a look lasts; the process's own handler
// (GDK's, in a process with a display thread) is put back afterwards.
class IgnoredErrors {
public:
    explicit IgnoredErrors(Display* display) : display_(display) {
        // XSetErrorHandler is process-wide, so errors of any connection in this process are
        // dropped while this object lives.
        previous_ = XSetErrorHandler(IgnoreErrors);
    }
    ~IgnoredErrors() {
        // The sync delivers errors of the requests made so far while IgnoreErrors is still
        // installed, not after the previous handler is back.
        if (display_) XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

// 0xRRGGBB of a pixel of an image by its masks.
uint32_t Rgb(XImage* image, int x, int y) {
    const unsigned long pixel = XGetPixel(image, x, y);
    auto channel = [&](unsigned long mask) -> uint32_t {
        // A zero mask yields 0, which also keeps the shift loop below from running forever.
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // The mask is shifted down to its lowest set bit and the channel scaled to 0..255.
        // Example: red mask 0xF800 and pixel red bits 0x8000 give 16 * 255 / 31 = 131.
        return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    return (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
           channel(image->blue_mask);
}

}  // namespace

ScreenStack::ScreenStack() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // An error from the selection is dropped instead of reaching the default handler.
    IgnoredErrors ignored(display_);
    // SubstructureNotifyMask on the root brings the create, configure, map and destroy events of
    // its children, the top-level windows. Without it, FirstMaps stays empty.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // The sync makes the selection take effect before the constructor returns, so windows created
    // after it are recorded.
    XSync(display_, False);
}

ScreenStack::~ScreenStack() {
    if (display_) XCloseDisplay(display_);
}

void ScreenStack::DrainEvents() {
    // Only events already queued are handled, and it never blocks; XPending flushes the output and
    // counts them.
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        switch (e.type) {
            case CreateNotify:
                // Geometry is kept per X window and replaced on each create or configure, so at
                // the map it is the latest one.
                pending_[e.xcreatewindow.window] =
                    Place{e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.width,
                          e.xcreatewindow.height};
                break;
            case ConfigureNotify:
                pending_[e.xconfigure.window] =
                    Place{e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height};
                break;
            case MapNotify: {
                auto it = pending_.find(e.xmap.window);
                // Only the first map of a window is kept, and a later unmap and map does not
                // replace it. A map without recorded geometry, such as that of a window created
                // before the constructor, is not recorded.
                if (it != pending_.end() && !firstMaps_.count(e.xmap.window))
                    firstMaps_[e.xmap.window] = it->second;
                break;
            }
            case DestroyNotify:
                // A destroyed window loses its pending geometry, but a first map already recorded
                // stays in firstMaps_.
                pending_.erase(e.xdestroywindow.window);
                break;
            default:
                break;
        }
    }
}

uint64_t ScreenStack::HandleOf(unsigned long xid) {
    const Atom property = XInternAtom(display_, "_WIN32_HWND", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    uint64_t hwnd = 0;
    // Anything but exactly two 32-bit items leaves the handle 0, which every caller treats as no
    // handle.
    if (XGetWindowProperty(display_, xid, property, 0, 2, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 2) {
        const auto* words = reinterpret_cast<const unsigned long*>(data);
        // Xlib returns each 32-bit item in a long, so each word is masked to 32 bits, low word
        // first. Example: words 0x1234 and 0x1 give 0x100001234.
        hwnd = (static_cast<uint64_t>(words[1] & 0xffffffffu) << 32) | (words[0] & 0xffffffffu);
    }
    // The data is freed even when the property has the wrong shape.
    if (data) XFree(data);
    return hwnd;
}

std::vector<StackedWindow> ScreenStack::Windows() {
    std::vector<StackedWindow> out;
    if (!display_) return out;
    IgnoredErrors ignored(display_);
    DrainEvents();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists the root's children bottom of the stack first, and the result keeps that
    // order.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        StackedWindow w;
        w.xid = children[i];
        w.hwnd = HandleOf(children[i]);
        // X windows without a handle, and windows gone before their attributes are read, are left
        // out.
        if (!w.hwnd) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, children[i], &a)) continue;
        w.mapped = a.map_state == IsViewable;
        w.left = a.x;
        w.top = a.y;
        w.width = a.width;
        w.height = a.height;
        w.depth = a.depth;
        out.push_back(w);
    }
    if (children) XFree(children);
    return out;
}

int ScreenStack::StackIndex(uint64_t hwnd) {
    const std::vector<StackedWindow> windows = Windows();
    // The index counts only the X windows that carry a handle, so it is a position among the
    // layer's windows, not in the whole tree.
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].hwnd == hwnd && windows[i].mapped) return static_cast<int>(i);
    return -1;
}

std::map<uint64_t, ScreenStack::Place> ScreenStack::FirstMaps() {
    std::map<uint64_t, Place> out;
    if (!display_) return out;
    IgnoredErrors ignored(display_);
    DrainEvents();
    for (const auto& [xid, place] : firstMaps_)
        if (const uint64_t hwnd = HandleOf(xid)) out[hwnd] = place;
    return out;
}

bool ScreenStack::ShowsWindow(uint64_t hwnd, std::string* why, int grid, int inset) {
    std::ostringstream seen;
    const std::vector<StackedWindow> windows = Windows();
    size_t index = windows.size();
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].hwnd == hwnd && windows[i].mapped) index = i;
    bool shown = index < windows.size();
    if (!shown) seen << "not mapped";
    if (shown) {
        IgnoredErrors ignored(display_);
        const StackedWindow& w = windows[index];
        // The window's own pixels and the root's pixels at the same screen rectangle are captured
        // at the same size, so a point has equal coordinates in both images.
        XImage* own = XGetImage(display_, w.xid, 0, 0, w.width, w.height, AllPlanes, ZPixmap);
        XImage* screen = XGetImage(display_, DefaultRootWindow(display_), w.left, w.top, w.width,
                                   w.height, AllPlanes, ZPixmap);
        // A capture that did not succeed, for example of a window that has just gone, counts as
        // not shown.
        if (!own || !screen) {
            shown = false;
            seen << "no capture";
        }
        for (int gy = 0; shown && gy < grid; ++gy) {
            for (int gx = 0; gx < grid; ++gx) {
                const int span = std::max(1, grid - 1);
                // Example: width 100, grid 5, inset 4 gives span 4 and x = 4 + 91 * gx / 4, that
                // is 4, 26, 49, 72 and 95. The max keeps a grid of 1 from dividing by zero.
                const int x = inset + (w.width - 1 - 2 * inset) * gx / span;
                const int y = inset + (w.height - 1 - 2 * inset) * gy / span;
                // A window narrower or lower than twice the inset puts points outside it, and
                // those are skipped.
                if (x < 0 || y < 0 || x >= w.width || y >= w.height) continue;
                // Only windows later in the list, higher in the stack, can cover the point.
                for (size_t above = index + 1; above < windows.size(); ++above) {
                    const StackedWindow& o = windows[above];
                    const int sx = w.left + x, sy = w.top + y;
                    if (o.mapped && sx >= o.left && sx < o.left + o.width && sy >= o.top &&
                        sy < o.top + o.height) {
                        shown = false;
                        seen << "window 0x" << std::hex << o.hwnd << std::dec << " lies above at "
                             << sx << "," << sy << "; ";
                    }
                }
                // The pixels are compared even after a cover was found, so `why` can name both.
                // The break after it ends the row, and the outer condition ends the grid.
                const uint32_t mine = Rgb(own, x, y), onScreen = Rgb(screen, x, y);
                if (mine != onScreen) {
                    shown = false;
                    seen << "at " << x << "," << y << " own " << std::hex << mine << " screen "
                         << onScreen << std::dec << "; ";
                }
                if (!shown) break;
            }
        }
        if (own) XDestroyImage(own);
        if (screen) XDestroyImage(screen);
    }
    if (why) *why = seen.str();
    return shown;
}

}  // namespace testsupport
