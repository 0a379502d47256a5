// What the X server itself shows of the window layer's top-level windows,
// read over a connection of the test's own: the X windows that carry a
// window handle (the display names it in the property "_WIN32_HWND"), their
// stacking order and places, where each was first mapped, and whether the
// screen (the root window) shows a window's own pixels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

// A top-level X window that shows a window of the layer.
struct StackedWindow {
    uint64_t hwnd = 0;  // the window handle it shows
    unsigned long xid = 0;
    bool mapped = false;
    int left = 0, top = 0, width = 0, height = 0;  // on the screen
    int depth = 0;                                 // 32 for an RGBA visual
};

class ScreenStack {
public:
    // Connects to the X server that DISPLAY names and starts recording where
    // top-level windows are mapped.
    ScreenStack();
    ~ScreenStack();
    ScreenStack(const ScreenStack&) = delete;
    ScreenStack& operator=(const ScreenStack&) = delete;

    bool Ready() const { return display_ != nullptr; }

    // The layer's top-level X windows, bottom of the stack first.
    std::vector<StackedWindow> Windows();
    // Position of the window's X window in that list (bottom 0), -1 when it
    // has none or it is not mapped.
    int StackIndex(uint64_t hwnd);

    // Where each window (by handle) was when the X server first mapped it:
    // left, top, width, height. Windows created before this object are not
    // recorded.
    struct Place {
        int left = 0, top = 0, width = 0, height = 0;
    };
    std::map<uint64_t, Place> FirstMaps();

    // Whether the screen shows the window: it is mapped, no other mapped
    // window lies above it at the sampled points (a grid of `grid` x `grid`
    // points inside it, `inset` pixels from its edges), and at each of them
    // the root window's pixel equals the window's own. `why` tells what was
    // seen otherwise.
    bool ShowsWindow(uint64_t hwnd, std::string* why, int grid = 5, int inset = 4);

private:
    void DrainEvents();
    uint64_t HandleOf(unsigned long xid);

    ::_XDisplay* display_ = nullptr;
    // Geometry of top-level X windows as the events told, until first mapped.
    std::map<unsigned long, Place> pending_;
    std::map<unsigned long, Place> firstMaps_;  // by X window
};

}  // namespace testsupport
