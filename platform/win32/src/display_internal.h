// The display: one thread that runs GTK 3 when an X display is available and
// mirrors every visible top-level window as an undecorated GtkWindow, and the
// window surfaces that painting fills and the display presents.
//
// Threads: owner threads paint into their windows' back buffers and present
// them; the display thread only copies presented front buffers to the screen
// and turns GTK input into posted messages. Nothing on the display thread
// waits for an owner thread without a short time-out, and no owner thread
// waits for the display thread.
#pragma once

#include <functional>
#include <string>

#include "win32/types.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;

namespace win32::detail {

// Installs the display backend into the window layer (once). The GTK thread
// starts only when DISPLAY is set and GTK initialises; without it windows
// still paint into their surfaces but have no screen presence.
void EnsureDisplayBackend();

// True once GTK runs on the display thread.
bool DisplayRunning();

// Queues work for the display thread (in order); never waits. False when no
// display thread runs (the work is dropped).
bool RunOnDisplayThread(std::function<void()> work);
bool IsDisplayThread();

// Whether the screen composites, as the display thread last saw it (false
// without a display); never waits for the display thread.
bool DisplayComposited();
// The layer's answer: a test's override, else the screen's (dwm.cpp).
bool ScreenComposites();

// The container (a GtkFixed filling the client area) of a top-level window's
// GtkWindow, or of the top-level window a child belongs to; display thread
// only. Null when the window has no screen presence.
GtkWidget* DisplayContainerFor(HWND hwnd);

// The pointer position and the screen size, read from the X server without
// the display thread. False without a display.
bool DisplayCursorPos(POINT* point);
bool DisplayScreenSize(SIZE* size);

// What the display made of a top-level window (display thread only).
struct DisplayedWindow {
    bool mapped = false;     // shown on the X server
    bool iconified = false;  // minimise requested
    bool maximized = false;  // maximise requested
    bool keepAbove = false;  // topmost
    bool sensitive = true;   // enabled
    bool moveDragStarted = false;
    RECT rect{};  // where the X window is, screen coordinates
    HWND transientFor = nullptr;
    std::string title;
};
bool QueryDisplayedWindow(HWND hwnd, DisplayedWindow* out);

// ---- Window surfaces (paint side), shared with the display. ----

// Window records, kept from the backend's notifications (any thread).
void SurfaceWindowCreated(HWND hwnd, HWND parent, bool child, bool visible, bool layered,
                          const RECT& screenRect);
void SurfaceWindowMoved(HWND hwnd, HWND parent, const RECT& screenRect);  // parent may change
void SurfaceWindowShown(HWND hwnd, bool visible);
void SurfaceWindowDestroyed(HWND hwnd);

// The top-level window a window belongs to (itself for a top-level one).
HWND SurfaceRootOf(HWND hwnd);

// Composites a top-level window's presented content with its visible child
// windows into `cr` at the origin (any thread; reads front buffers only).
// An opaque window sits on a white ground; a translucent one keeps its
// alpha and, with `withBackdrop` and where the screen does not composite,
// is drawn over the presented content of the window it is translucent over.
void CompositePresented(HWND hwnd, cairo_t* cr, bool withBackdrop = false);

// The window a translucent top-level window is shown over (null for an
// opaque window).
HWND SurfaceBackdropOf(HWND hwnd);

// A top-level window became translucent over `behind` (null: opaque again);
// the display redraws it.
void DisplaySetBackdrop(HWND hwnd, HWND behind);

// The deepest visible window of a top-level window's tree under a point in
// the top-level window's client coordinates, and the point in its client
// coordinates.
HWND SurfaceWindowAt(HWND root, POINT rootPoint, POINT* clientPoint);

// Where a window's client origin is inside its top-level window.
POINT SurfaceOffsetInRoot(HWND hwnd);

// Asks the display to redraw a top-level window (coalesced; no-op without
// a display).
void DisplayRedraw(HWND root);

}  // namespace win32::detail
