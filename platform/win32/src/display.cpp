// The display thread: GTK 3 mirrors every top-level window as an undecorated
// GtkWindow (a GtkFixed for child widgets), presents the windows' surfaces,
// keeps the windows' z-order on the X server and turns GTK input into posted
// window messages.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "display_internal.h"
#include "window_internal.h"
#include "win32/painting.h"
#include "win32/standin.h"
#include "win32/text.h"
#include "win32/windows_messages.h"

namespace win32::detail {
namespace {

// How long the display thread waits for an owner thread's WM_NCHITTEST answer.
constexpr UINT kHitTestTimeoutMs = 250;

struct Shared {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool drainScheduled = false;
    bool started = false;
    bool failed = false;
    std::thread::id thread;
    std::thread* handle = nullptr;  // kept joinable for the stop at exit; never destroyed
    std::set<HWND> redrawPending;
    bool stopping = false;     // the process is exiting
    bool finished = false;     // the thread is done with GTK
    bool initialised = false;  // GTK's start-up has ended, well or not
    std::condition_variable finishedChanged;
};

Shared& S() {
    static auto* shared = new Shared;  // outlives static destruction
    return *shared;
}

std::atomic<bool> g_running{false};
std::atomic<bool> g_composited{false};  // the screen blends translucent windows
// Set while a translucent window draws the window it lies over, so that
// drawing does not ask for another round of drawing.
bool g_copyingBackdrop = false;  // display thread only

// Display-thread state of one top-level window.
struct GtkWin {
    HWND hwnd{};
    HWND owner{};
    HWND backdrop{};  // translucent over this window; null: opaque
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkIMContext* im = nullptr;
    bool enabled = true;
    bool iconified = false;
    bool maximized = false;
    bool keepAbove = false;
    bool moveDragStarted = false;
    bool captionPress = false;
    HWND pressTarget{};
    HWND hover{};
    guint32 lastClickTime = 0;
    int lastClickButton = -1;
    POINT lastClickPoint{};
    HWND lastClickTarget{};
    double scrollRemainder = 0;
    std::set<guint16> keysDown;
};

std::unordered_map<HWND, GtkWin*>& Wins() {
    static auto* wins = new std::unordered_map<HWND, GtkWin*>;
    return *wins;
}

GtkWin* FindWin(HWND hwnd) {
    auto it = Wins().find(hwnd);
    return it == Wins().end() ? nullptr : it->second;
}

void Restack(bool raiseTop);

// The visual a window needs now: with a compositing manager the 32-bit one
// whose alpha the manager blends; without one the screen's own, since the X
// server does not reliably show a 32-bit window mapped over another one
// (translucent windows then draw what lies beneath themselves).
GdkVisual* WantedVisual(GtkWidget* window) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    GdkVisual* rgba = g_composited ? gdk_screen_get_rgba_visual(screen) : nullptr;
    return rgba ? rgba : gdk_screen_get_system_visual(screen);
}

// Gives a window the visual the screen needs now. A realised window gets a
// new X window (a visual cannot change in place): it is hidden, unrealised
// and shown again at its place.
bool FollowVisual(GtkWin* w) {
    GdkVisual* wanted = WantedVisual(w->window);
    if (gtk_widget_get_visual(w->window) == wanted) return false;
    const bool mapped = gtk_widget_get_mapped(w->window);
    RECT place{};
    const bool placed = GetWindowRect(w->hwnd, &place) != FALSE;
    if (gtk_widget_get_realized(w->window)) {
        gtk_widget_hide(w->window);
        gtk_widget_unrealize(w->window);
    }
    gtk_widget_set_visual(w->window, wanted);
    if (placed) {
        gtk_window_move(GTK_WINDOW(w->window), place.left, place.top);
        gtk_window_resize(GTK_WINDOW(w->window), std::max<LONG>(1, place.right - place.left),
                          std::max<LONG>(1, place.bottom - place.top));
    }
    if (mapped) gtk_widget_show(w->window);
    return mapped;
}

// A compositing manager started or ended: every window follows with its
// visual, and translucent windows change how they are drawn.
void OnCompositedChanged(GdkScreen* screen, gpointer) {
    g_composited = gdk_screen_is_composited(screen) != FALSE;
    bool remapped = false;
    for (auto& [hwnd, win] : Wins()) {
        remapped = FollowVisual(win) || remapped;
        gtk_widget_queue_draw(win->window);
    }
    if (remapped) Restack(false);
}

// Runs the work queued when this dispatch began, one item at a time. An item
// may run a nested main loop (a modal dialog shown from this thread) that
// lasts until later work has run, so before each item a further dispatch is
// scheduled for whatever waits behind it; the nested loop takes that up.
gboolean Drain(gpointer) {
    size_t batch = 0;
    {
        std::lock_guard lock(S().mutex);
        S().drainScheduled = false;
        batch = S().queue.size();
    }
    for (; batch > 0; --batch) {
        std::function<void()> item;
        {
            std::lock_guard lock(S().mutex);
            if (S().queue.empty()) break;  // a nested dispatch ran the rest
            item = std::move(S().queue.front());
            S().queue.pop_front();
            if (!S().queue.empty() && !S().drainScheduled) {
                S().drainScheduled = true;
                g_idle_add(Drain, nullptr);
            }
        }
        item();
    }
    return G_SOURCE_REMOVE;
}

void Finish() {
    std::lock_guard lock(S().mutex);
    S().finished = true;
    S().initialised = true;
    S().finishedChanged.notify_all();
}

void ThreadMain() {
    {
        std::lock_guard lock(S().mutex);
        S().thread = std::this_thread::get_id();
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        {
            std::lock_guard lock(S().mutex);
            S().failed = true;
            S().queue.clear();
        }
        Finish();
        return;
    }
    GdkScreen* screen = gdk_screen_get_default();
    g_composited = gdk_screen_is_composited(screen) != FALSE;
    g_signal_connect(screen, "composited-changed", G_CALLBACK(OnCompositedChanged), nullptr);
    // The window layer's screen metrics follow the real screen.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle whole{}, work{};
        gdk_monitor_get_geometry(monitor, &whole);
        gdk_monitor_get_workarea(monitor, &work);
        SetScreenMetrics(whole.x + whole.width, whole.y + whole.height,
                         RECT{work.x, work.y, work.x + work.width, work.y + work.height});
    }
    {
        std::lock_guard lock(S().mutex);
        if (S().stopping) {
            S().finished = true;
            S().initialised = true;
            S().finishedChanged.notify_all();
            return;
        }
        g_running = true;
        S().initialised = true;
        S().finishedChanged.notify_all();
    }
    gtk_main();
    Finish();
}

// How long the exit waits for the display thread to end.
constexpr auto kStopWait = std::chrono::seconds(5);

// Asks the display thread to leave its main loop (or its start-up) and waits
// until it has ended, its own thread clean-up (GLib's and the graphics
// libraries' per-thread state) included. False when it is still running at
// the bound: busy with work that takes longer (a loaded machine), or held in
// a loop of its own.
bool StopDisplayThread() {
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    std::thread* handle = nullptr;
    {
        std::unique_lock lock(S().mutex);
        S().stopping = true;
        // Exit called on the display thread itself: there is nothing to wait for.
        if (S().thread == std::this_thread::get_id()) return true;
        if (g_running) {
            g_idle_add(
                [](gpointer) -> gboolean {
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        }
        if (!S().finishedChanged.wait_until(lock, deadline, [] { return S().finished; }))
            return false;
        handle = S().handle;
    }
    if (!handle) return true;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const long long end = until.tv_nsec + std::max<long long>(left.count(), 0);
    until.tv_sec += end / 1000000000;
    until.tv_nsec = end % 1000000000;
    return pthread_timedjoin_np(handle->native_handle(), nullptr, &until) == 0;
}

// Runs at exit before everything registered before the display started (the
// libraries' teardown, the process-wide objects built earlier). The display
// thread must have ended before any of that runs: a thread still working
// beside the teardown finds the objects and library state it uses destroyed
// under it, and the process crashes as it closes. A thread that cannot be
// stopped in time is not left running beside the teardown: the process then
// ends at once with its exit code, as ExitProcess ends the threads of a
// process, once its buffered output is written.
void StopDisplayThreadAtExit(int status, void*) {
    if (StopDisplayThread()) return;
    std::fflush(nullptr);
    _exit(status);
}

bool DisplayStarted() {
    std::lock_guard lock(S().mutex);
    return S().started && !S().failed;
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PostWindowMessage(hwnd, message, wParam, lParam);
}

LPARAM PointParam(LONG x, LONG y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

WPARAM MouseKeys(guint state) {
    WPARAM mk = 0;
    if (state & GDK_BUTTON1_MASK) mk |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK) mk |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK) mk |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK) mk |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK) mk |= MK_CONTROL;
    return mk;
}

// Left, right, middle: 0, 1, 2; -1 for other buttons.
int ButtonIndex(guint button) {
    switch (button) {
        case 1:
            return 0;
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return -1;
    }
}

constexpr WPARAM kButtonKey[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
constexpr UINT kButtonDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT kButtonUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
constexpr UINT kButtonDouble[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};

// The pointer in screen coordinates and in the top-level window's client
// coordinates.
void EventPoints(GtkWin* w, double xRoot, double yRoot, POINT* screen, POINT* rootClient) {
    screen->x = static_cast<LONG>(std::floor(xRoot));
    screen->y = static_cast<LONG>(std::floor(yRoot));
    gint ox = 0, oy = 0;
    if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_get_origin(gw, &ox, &oy);
    rootClient->x = screen->x - ox;
    rootClient->y = screen->y - oy;
}

POINT ClientOf(HWND target, POINT rootClient) {
    const POINT offset = SurfaceOffsetInRoot(target);
    return POINT{rootClient.x - offset.x, rootClient.y - offset.y};
}

// Without a compositor the screen shows a translucent window's pixels as
// they are: such a window is drawn over a copy of what the window it lies
// over shows now (that window's widgets, a browser's page included).
void DrawBackdrop(GtkWin* w, cairo_t* cr) {
    RECT self{}, under{};
    if (!GetWindowRect(w->hwnd, &self) || !GetWindowRect(w->backdrop, &under)) return;
    cairo_save(cr);
    cairo_translate(cr, under.left - self.left, under.top - self.top);
    GtkWin* b = FindWin(w->backdrop);
    if (b && gtk_widget_get_mapped(b->window)) {
        g_copyingBackdrop = true;
        gtk_widget_draw(b->window, cr);
        g_copyingBackdrop = false;
    } else {
        CompositePresented(w->backdrop, cr);
    }
    cairo_restore(cr);
}

// The windows translucent over `hwnd` show its pixels: they redraw with it.
void RedrawWindowsOver(HWND hwnd) {
    for (auto& [other, win] : Wins())
        if (win->backdrop == hwnd && gtk_widget_get_mapped(win->window))
            gtk_widget_queue_draw(win->window);
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    const bool composited = ScreenComposites();
    if (w->backdrop && !composited && !g_copyingBackdrop) DrawBackdrop(w, cr);
    CompositePresented(w->hwnd, cr);
    if (!composited && !g_copyingBackdrop) RedrawWindowsOver(w->hwnd);
    return FALSE;  // the container's widgets draw on top
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (e->type != GDK_BUTTON_PRESS) return TRUE;  // double clicks are found below
    const int b = ButtonIndex(e->button);
    if (!w->enabled || b < 0) return TRUE;
    POINT screen, rootClient, client;
    EventPoints(w, e->x_root, e->y_root, &screen, &rootClient);
    const HWND target = SurfaceWindowAt(w->hwnd, rootClient, &client);

    gint doubleTime = 500;
    g_object_get(gtk_widget_get_settings(w->window), "gtk-double-click-time", &doubleTime, nullptr);
    const bool isDouble = w->lastClickButton == b && w->lastClickTarget == target &&
                          e->time - w->lastClickTime <= static_cast<guint32>(doubleTime) &&
                          std::abs(screen.x - w->lastClickPoint.x) <= 2 &&
                          std::abs(screen.y - w->lastClickPoint.y) <= 2;
    if (isDouble) {
        w->lastClickButton = -1;
    } else {
        w->lastClickButton = b;
        w->lastClickTime = e->time;
        w->lastClickPoint = screen;
        w->lastClickTarget = target;
    }

    if (b == 0) {
        DWORD_PTR hit = HTCLIENT;
        if (!SendMessageTimeoutW(target, WM_NCHITTEST, 0, PointParam(screen.x, screen.y),
                                 SMTO_ABORTIFHUNG, kHitTestTimeoutMs, &hit))
            hit = HTCLIENT;
        if (static_cast<LRESULT>(hit) == HTCAPTION) {
            w->captionPress = true;
            if (isDouble) {
                Post(target, WM_NCLBUTTONDBLCLK, HTCAPTION, PointParam(screen.x, screen.y));
            } else {
                w->moveDragStarted = true;
                gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(e->button),
                                           static_cast<gint>(e->x_root),
                                           static_cast<gint>(e->y_root), e->time);
                Post(target, WM_NCLBUTTONDOWN, HTCAPTION, PointParam(screen.x, screen.y));
            }
            return TRUE;
        }
    }
    w->pressTarget = target;
    Post(target, isDouble ? kButtonDouble[b] : kButtonDown[b], MouseKeys(e->state) | kButtonKey[b],
         PointParam(client.x, client.y));
    return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    const int b = ButtonIndex(e->button);
    if (!w->enabled || b < 0) return TRUE;
    const guint remaining = e->state & ~(b == 0   ? GDK_BUTTON1_MASK
                                         : b == 1 ? GDK_BUTTON3_MASK
                                                  : GDK_BUTTON2_MASK);
    if (b == 0 && w->captionPress) {  // the caption drag ended
        w->captionPress = false;
        return TRUE;
    }
    POINT screen, rootClient, client;
    EventPoints(w, e->x_root, e->y_root, &screen, &rootClient);
    HWND target = w->pressTarget;
    if (target)
        client = ClientOf(target, rootClient);
    else
        target = SurfaceWindowAt(w->hwnd, rootClient, &client);
    if (!(remaining & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)))
        w->pressTarget = nullptr;
    Post(target, kButtonUp[b], MouseKeys(remaining), PointParam(client.x, client.y));
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (!w->enabled) return TRUE;
    POINT screen, rootClient, client;
    EventPoints(w, e->x_root, e->y_root, &screen, &rootClient);
    HWND target = w->pressTarget;
    if (target)
        client = ClientOf(target, rootClient);
    else
        target = SurfaceWindowAt(w->hwnd, rootClient, &client);
    w->hover = target;  // the window layer reports leaving for a change of window
    Post(target, WM_MOUSEMOVE, MouseKeys(e->state), PointParam(client.x, client.y));
    return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (e->mode != GDK_CROSSING_NORMAL || e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    // The pointer left the top-level window: no further mouse message will
    // tell the window layer, so the window hears it here.
    if (w->hover) Post(w->hover, WM_MOUSELEAVE, 0, 0);
    w->hover = nullptr;
    return FALSE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (!w->enabled) return TRUE;
    int delta = 0;
    switch (e->direction) {
        case GDK_SCROLL_UP:
            delta = WHEEL_DELTA;
            break;
        case GDK_SCROLL_DOWN:
            delta = -WHEEL_DELTA;
            break;
        case GDK_SCROLL_SMOOTH: {
            w->scrollRemainder += -e->delta_y * WHEEL_DELTA;
            delta = static_cast<int>(w->scrollRemainder);
            w->scrollRemainder -= delta;
            break;
        }
        default:
            return TRUE;
    }
    if (delta == 0) return TRUE;
    POINT screen, rootClient, client;
    EventPoints(w, e->x_root, e->y_root, &screen, &rootClient);
    const HWND target = SurfaceWindowAt(w->hwnd, rootClient, &client);
    Post(target, WM_MOUSEWHEEL,
         MAKEWPARAM(static_cast<WORD>(MouseKeys(e->state)), static_cast<WORD>(delta)),
         PointParam(screen.x, screen.y));
    return TRUE;
}

UINT VirtualKey(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return VK_F1 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return VK_RETURN;
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_BackSpace:
            return VK_BACK;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return VK_TAB;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return VK_LEFT;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return VK_UP;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return VK_RIGHT;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return VK_DOWN;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            return VK_HOME;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            return VK_END;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            return VK_PRIOR;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            return VK_NEXT;
        case GDK_KEY_Insert:
        case GDK_KEY_KP_Insert:
            return VK_INSERT;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            return VK_DELETE;
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return VK_SHIFT;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return VK_CONTROL;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
            return VK_MENU;
        case GDK_KEY_Caps_Lock:
            return VK_CAPITAL;
        case GDK_KEY_Pause:
            return VK_PAUSE;
        case GDK_KEY_Super_L:
            return 0x5B;
        case GDK_KEY_Super_R:
            return 0x5C;
        case GDK_KEY_Menu:
            return 0x5D;
        case GDK_KEY_KP_Multiply:
            return VK_MULTIPLY;
        case GDK_KEY_KP_Add:
            return VK_ADD;
        case GDK_KEY_KP_Subtract:
            return VK_SUBTRACT;
        case GDK_KEY_KP_Decimal:
            return VK_DECIMAL;
        case GDK_KEY_KP_Divide:
            return VK_DIVIDE;
        case GDK_KEY_semicolon:
            return VK_OEM_1;
        case GDK_KEY_equal:
            return VK_OEM_PLUS;
        case GDK_KEY_comma:
            return VK_OEM_COMMA;
        case GDK_KEY_minus:
            return VK_OEM_MINUS;
        case GDK_KEY_period:
            return VK_OEM_PERIOD;
        case GDK_KEY_slash:
            return VK_OEM_2;
        case GDK_KEY_grave:
            return 0xC0;
        case GDK_KEY_bracketleft:
            return 0xDB;
        case GDK_KEY_backslash:
            return 0xDC;
        case GDK_KEY_bracketright:
            return 0xDD;
        case GDK_KEY_apostrophe:
            return 0xDE;
        default:
            return 0;
    }
}

// The virtual key of a key event: the key's unshifted symbol decides, so
// "!" and "1" are both the key '1'.
UINT EventVirtualKey(GdkEventKey* e) {
    guint base = e->keyval;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
    guint unshifted = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode,
                                            static_cast<GdkModifierType>(0), e->group, &unshifted,
                                            nullptr, nullptr, nullptr))
        base = unshifted;
    const UINT vk = VirtualKey(base);
    return vk ? vk : VirtualKey(e->keyval);
}

LPARAM KeyParam(GdkEventKey* e, bool alt, bool wasDown, bool up) {
    DWORD lp = 1;
    lp |= (static_cast<DWORD>(e->hardware_keycode > 8 ? e->hardware_keycode - 8 : 0) & 0xff) << 16;
    if (alt) lp |= 1u << 29;
    if (wasDown || up) lp |= 1u << 30;
    if (up) lp |= 1u << 31;
    return static_cast<LPARAM>(lp);
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    // A focused child widget (an embedded view) gets its own keys.
    if (gtk_window_get_focus(GTK_WINDOW(w->window))) return FALSE;
    if (!w->enabled) return TRUE;
    const bool up = e->type == GDK_KEY_RELEASE;
    const UINT vk = EventVirtualKey(e);
    const bool alt = (e->state & GDK_MOD1_MASK) != 0;
    const bool sys = alt || vk == 0x79 /* F10 */;
    bool wasDown;
    if (up) {
        wasDown = w->keysDown.erase(e->hardware_keycode) > 0;
    } else {
        wasDown = !w->keysDown.insert(e->hardware_keycode).second;
    }
    // Other keys' characters come from the input method below, Alt keys'
    // from TranslateMessage.
    const LPARAM lp = KeyParam(e, alt, wasDown, up) | (sys ? 0 : kKeyCharactersPosted);
    if (vk) {
        Post(w->hwnd, up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN), vk,
             lp);
    }
    if (sys) return TRUE;
    const bool filtered = gtk_im_context_filter_keypress(w->im, e);
    if (up || filtered) return TRUE;
    WPARAM ch = 0;
    const guint lower = gdk_keyval_to_lower(e->keyval);
    if ((e->state & GDK_CONTROL_MASK) && lower >= GDK_KEY_a && lower <= GDK_KEY_z)
        ch = lower - GDK_KEY_a + 1;
    else if (vk == VK_BACK)
        ch = 8;
    else if (vk == VK_TAB)
        ch = 9;
    else if (vk == VK_RETURN)
        ch = 13;
    else if (vk == VK_ESCAPE)
        ch = 27;
    if (ch) Post(w->hwnd, WM_CHAR, ch, lp);
    return TRUE;
}

void OnCommit(GtkIMContext*, const gchar* text, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    const std::wstring wide = FromUtf8(text ? text : "");
    for (wchar_t c : wide) Post(w->hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    gtk_im_context_focus_in(w->im);
    Post(w->hwnd, kInternalDisplayActivate, 0, 0);
    Post(w->hwnd, WM_SETFOCUS, 0, 0);
    return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    gtk_im_context_focus_out(w->im);
    w->keysDown.clear();
    Post(w->hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    Post(w->hwnd, WM_KILLFOCUS, 0, 0);
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    Post(w->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;  // the window decides
}

// Dropped files go to the window under the drop point that accepts files,
// or its nearest ancestor that does.
void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint,
                        guint, gpointer user) {
    auto* w = static_cast<GtkWin*>(user);
    POINT client;
    HWND target = SurfaceWindowAt(w->hwnd, POINT{x, y}, &client);
    while (target && !(GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
        target = (GetWindowLongW(target, GWL_STYLE) & WS_CHILD) ? GetParent(target) : nullptr;
        if (target)
            client = POINT{x - SurfaceOffsetInRoot(target).x, y - SurfaceOffsetInRoot(target).y};
    }
    if (!target || !w->enabled) return;
    std::vector<std::wstring> files;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = uris; *uri; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                files.push_back(ToWindowsPath(path));
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    if (files.empty()) return;
    Post(target, WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropHandle(files, client)), 0);
}

// The X property that names the window handle an X window shows, so that
// tools and tests looking at the screen can tell the windows apart.
constexpr char kHandleProperty[] = "_WIN32_HWND";

void OnRealize(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    GdkWindow* gw = gtk_widget_get_window(widget);
    gtk_im_context_set_client_window(w->im, gw);
    if (GDK_IS_X11_WINDOW(gw)) {
        const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w->hwnd));
        const unsigned long words[2] = {static_cast<unsigned long>(value & 0xffffffffu),
                                        static_cast<unsigned long>(value >> 32)};
        Display* display = GDK_WINDOW_XDISPLAY(gw);
        XChangeProperty(display, GDK_WINDOW_XID(gw), XInternAtom(display, kHandleProperty, False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(words), 2);
    }
}

// Puts the shown windows on the X server into the window layer's z-order
// (topmost band first, owned windows above their owners). With `raiseTop`
// the top one first comes above every window on the screen (a window that
// came up or was brought to the front); the others are stacked under it
// one by one, so windows of other programs keep their places. The layer
// keeps this order with or without a window manager; with one, the
// requests go through it.
void Restack(bool raiseTop) {
    std::vector<GdkWindow*> order;
    for (HWND hwnd : TopLevelZOrder()) {
        GtkWin* w = FindWin(hwnd);
        if (!w || !gtk_widget_get_mapped(w->window)) continue;
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) order.push_back(gw);
    }
    if (order.empty()) return;
    GdkDisplay* display = gdk_window_get_display(order.front());
    const bool x11 = GDK_IS_X11_DISPLAY(display);
    if (x11) gdk_x11_display_error_trap_push(display);
    if (raiseTop) gdk_window_raise(order.front());
    for (size_t i = 1; i < order.size(); ++i) gdk_window_restack(order[i], order[i - 1], FALSE);
    if (x11) gdk_x11_display_error_trap_pop_ignored(display);
}

void CreateGtkWindow(HWND hwnd, HWND owner, DWORD style, DWORD exStyle, RECT rect,
                     std::string title) {
    if (FindWin(hwnd)) return;
    auto* w = new GtkWin;
    w->hwnd = hwnd;
    w->owner = owner;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(w->window);
    gtk_window_set_decorated(gw, FALSE);
    gtk_widget_set_visual(w->window, WantedVisual(w->window));
    gtk_widget_set_app_paintable(w->window, TRUE);
    w->fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(w->window), w->fixed);
    gtk_widget_show(w->fixed);
    gtk_widget_add_events(w->window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                         GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                         GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                         GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                         GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK);
    w->im = gtk_im_multicontext_new();
    g_signal_connect(w->im, "commit", G_CALLBACK(OnCommit), w);
    g_signal_connect(w->window, "realize", G_CALLBACK(OnRealize), w);
    g_signal_connect(w->window, "draw", G_CALLBACK(OnDraw), w);
    g_signal_connect(w->window, "button-press-event", G_CALLBACK(OnButtonPress), w);
    g_signal_connect(w->window, "button-release-event", G_CALLBACK(OnButtonRelease), w);
    g_signal_connect(w->window, "motion-notify-event", G_CALLBACK(OnMotion), w);
    g_signal_connect(w->window, "leave-notify-event", G_CALLBACK(OnLeave), w);
    g_signal_connect(w->window, "scroll-event", G_CALLBACK(OnScroll), w);
    g_signal_connect(w->window, "key-press-event", G_CALLBACK(OnKey), w);
    g_signal_connect(w->window, "key-release-event", G_CALLBACK(OnKey), w);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(OnFocusIn), w);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(OnFocusOut), w);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDelete), w);
    gtk_drag_dest_set(w->window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(w->window);
    g_signal_connect(w->window, "drag-data-received", G_CALLBACK(OnDragDataReceived), w);

    gtk_window_set_title(gw, title.c_str());
    gtk_window_move(gw, rect.left, rect.top);
    gtk_window_resize(gw, std::max<LONG>(1, rect.right - rect.left),
                      std::max<LONG>(1, rect.bottom - rect.top));
    if (GtkWin* ownerWin = owner ? FindWin(owner) : nullptr)
        gtk_window_set_transient_for(gw, GTK_WINDOW(ownerWin->window));
    if (exStyle & WS_EX_TOPMOST) {
        w->keepAbove = true;
        gtk_window_set_keep_above(gw, TRUE);
    }
    if (exStyle & WS_EX_TOOLWINDOW) gtk_window_set_skip_taskbar_hint(gw, TRUE);
    if (exStyle & WS_EX_NOACTIVATE) gtk_window_set_accept_focus(gw, FALSE);
    if (style & WS_DISABLED) {
        w->enabled = false;
        gtk_widget_set_sensitive(w->window, FALSE);
    }
    Wins()[hwnd] = w;
    if (style & WS_VISIBLE) {
        gtk_widget_show(w->window);
        Restack(true);
    }
}

void DestroyGtkWindow(HWND hwnd) {
    GtkWin* w = FindWin(hwnd);
    if (!w) return;
    Wins().erase(hwnd);
    for (auto& [other, win] : Wins()) {
        if (win->owner == hwnd) win->owner = nullptr;
        if (win->backdrop == hwnd) win->backdrop = nullptr;
    }
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->im, w);
    gtk_widget_destroy(w->window);
    g_object_unref(w->im);
    delete w;
}

// Runs `work` on the display thread with the window's GTK state, if any.
void WithWin(HWND hwnd, std::function<void(GtkWin*)> work) {
    RunOnDisplayThread([hwnd, work = std::move(work)] {
        if (GtkWin* w = FindWin(hwnd)) work(w);
    });
}

// The window's text as the layer keeps it (no WM_GETTEXT reaches the window).
std::wstring WindowText(HWND hwnd) {
    for (const PublishedWindow& p : SnapshotOwnWindows())
        if (p.hwnd == hwnd) return p.text;
    return std::wstring();
}

bool IsTopLevel(HWND hwnd) { return SurfaceRootOf(hwnd) == hwnd; }

class Backend final : public DisplayBackend {
public:
    void WindowCreated(HWND hwnd, HWND owner, DWORD style, DWORD exStyle,
                       const RECT& screenRect) override {
        const bool child = (style & WS_CHILD) != 0;
        HWND parent = child ? GetParent(hwnd) : nullptr;
        if (child && !parent) parent = owner;
        SurfaceWindowCreated(hwnd, parent, child, (style & WS_VISIBLE) != 0,
                             (exStyle & WS_EX_LAYERED) != 0, screenRect);
        if (child) {
            DisplayRedraw(SurfaceRootOf(hwnd));
            return;
        }
        if (!DisplayStarted()) return;
        // The window's text comes with its first showing (it is set after
        // creation is reported).
        const HWND ownerRoot = owner ? SurfaceRootOf(owner) : nullptr;
        RunOnDisplayThread(
            [=] { CreateGtkWindow(hwnd, ownerRoot, style, exStyle, screenRect, std::string()); });
    }

    void WindowShown(HWND hwnd, bool visible) override {
        SurfaceWindowShown(hwnd, visible);
        if (!IsTopLevel(hwnd)) {
            DisplayRedraw(SurfaceRootOf(hwnd));
            return;
        }
        // The text is set after creation was reported; it is current by now.
        WithWin(hwnd, [visible, title = ToUtf8(WindowText(hwnd))](GtkWin* w) {
            if (visible) {
                gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
                gtk_widget_show(w->window);
                Restack(true);
            } else {
                gtk_widget_hide(w->window);
            }
        });
    }

    void WindowMoved(HWND hwnd, const RECT& rect) override {
        const bool child = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
        SurfaceWindowMoved(hwnd, child ? GetParent(hwnd) : nullptr, rect);
        if (!IsTopLevel(hwnd)) {
            DisplayRedraw(SurfaceRootOf(hwnd));
            return;
        }
        WithWin(hwnd, [rect](GtkWin* w) {
            gtk_window_move(GTK_WINDOW(w->window), rect.left, rect.top);
            gtk_window_resize(GTK_WINDOW(w->window), std::max<LONG>(1, rect.right - rect.left),
                              std::max<LONG>(1, rect.bottom - rect.top));
            gtk_widget_queue_draw(w->window);
        });
    }

    void WindowStateChanged(HWND hwnd, int command) override {
        WithWin(hwnd, [command](GtkWin* w) {
            GtkWindow* gw = GTK_WINDOW(w->window);
            switch (command) {
                case SW_MINIMIZE:
                case SW_SHOWMINIMIZED:
                case SW_SHOWMINNOACTIVE:
                case SW_FORCEMINIMIZE:
                    w->iconified = true;
                    gtk_window_iconify(gw);
                    break;
                case SW_MAXIMIZE:
                    if (w->iconified) gtk_window_deiconify(gw);
                    w->iconified = false;
                    w->maximized = true;
                    gtk_window_maximize(gw);
                    break;
                default:  // SW_RESTORE and the plain shows
                    if (w->iconified) {
                        w->iconified = false;
                        gtk_window_deiconify(gw);
                    } else if (w->maximized) {
                        w->maximized = false;
                        gtk_window_unmaximize(gw);
                    }
                    break;
            }
        });
    }

    void WindowZOrderChanged(HWND hwnd, bool topmost, bool toFront) override {
        WithWin(hwnd, [topmost, toFront](GtkWin* w) {
            w->keepAbove = topmost;
            gtk_window_set_keep_above(GTK_WINDOW(w->window), topmost);
            Restack(toFront);
        });
    }

    void WindowEnabled(HWND hwnd, bool enabled) override {
        WithWin(hwnd, [enabled](GtkWin* w) {
            w->enabled = enabled;
            w->pressTarget = nullptr;
            gtk_widget_set_sensitive(w->window, enabled);
        });
    }

    void WindowTextChanged(HWND hwnd, const std::wstring& text) override {
        WithWin(hwnd, [title = ToUtf8(text)](GtkWin* w) {
            gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
        });
    }

    void WindowFocused(HWND hwnd, bool askFocus) override {
        WithWin(hwnd, [askFocus](GtkWin* w) {
            GdkWindow* gw = gtk_widget_get_window(w->window);
            if (!gw || !gtk_widget_get_mapped(w->window)) return;
            // Without a window manager the focus request raises the window
            // itself: the z-order is put right after it.
            if (askFocus) gdk_window_focus(gw, GDK_CURRENT_TIME);
            Restack(true);
        });
    }

    void WindowDestroyed(HWND hwnd) override {
        const HWND root = SurfaceRootOf(hwnd);
        SurfaceWindowDestroyed(hwnd);
        if (root != hwnd) {
            DisplayRedraw(root);
            return;
        }
        RunOnDisplayThread([hwnd] { DestroyGtkWindow(hwnd); });
    }
};

}  // namespace

void EnsureDisplayBackend() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A backend set earlier (a test's recorder) stays in place.
        static auto* backend = new Backend;
        if (!GetDisplayBackend()) SetDisplayBackend(backend);
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return;
        // No accessibility bridge: without a session bus it would make D-Bus
        // fork a launcher from the display thread, which can hang the child.
        setenv("NO_AT_BRIDGE", "1", 0);
        // Windows are drawn with cairo: no OpenGL in this process. Probing it
        // at start-up loads the GL driver and its compiler on the display
        // thread, which a process that ends early would race at exit.
        setenv("GDK_GL", "disable", 0);
        // The embedded browser would probe OpenGL once per process whatever
        // its views' hardware-acceleration policy (and warn that it failed):
        // its compositing mode stays off, so it never tries.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        {
            std::lock_guard lock(S().mutex);
            S().started = true;
        }
        {
            std::lock_guard lock(S().mutex);
            S().handle = new std::thread(ThreadMain);
        }
        on_exit(StopDisplayThreadAtExit, nullptr);
        // GTK reads the environment while it starts; the caller may change
        // the environment next (setenv is not safe beside a concurrent
        // getenv), so the first caller waits for the start-up to end.
        std::unique_lock lock(S().mutex);
        S().finishedChanged.wait_for(lock, std::chrono::seconds(20),
                                     [] { return S().initialised; });
    });
}

bool DisplayRunning() { return g_running; }

bool DisplayComposited() { return g_running && g_composited; }

void DisplaySetBackdrop(HWND hwnd, HWND behind) {
    RunOnDisplayThread([hwnd, behind] {
        if (GtkWin* w = FindWin(hwnd)) {
            w->backdrop = behind;
            gtk_widget_queue_draw(w->window);
        }
    });
}

bool RunOnDisplayThread(std::function<void()> work) {
    std::lock_guard lock(S().mutex);
    if (!S().started || S().failed) return false;
    S().queue.push_back(std::move(work));
    if (!S().drainScheduled) {
        S().drainScheduled = true;
        g_idle_add(Drain, nullptr);
    }
    return true;
}

bool IsDisplayThread() {
    std::lock_guard lock(S().mutex);
    return S().started && S().thread == std::this_thread::get_id();
}

GtkWidget* DisplayContainerFor(HWND hwnd) {
    GtkWin* w = FindWin(SurfaceRootOf(hwnd));
    return w ? w->fixed : nullptr;
}

bool QueryDisplayedWindow(HWND hwnd, DisplayedWindow* out) {
    GtkWin* w = FindWin(hwnd);
    if (!w || !out) return false;
    *out = DisplayedWindow{};
    out->mapped = gtk_widget_get_mapped(w->window);
    out->iconified = w->iconified;
    out->maximized = w->maximized;
    out->keepAbove = w->keepAbove;
    out->sensitive = gtk_widget_get_sensitive(w->window);
    out->moveDragStarted = w->moveDragStarted;
    out->transientFor = w->owner;
    const gchar* title = gtk_window_get_title(GTK_WINDOW(w->window));
    out->title = title ? title : "";
    if (GdkWindow* gw = gtk_widget_get_window(w->window)) {
        gint x = 0, y = 0;
        gdk_window_get_origin(gw, &x, &y);
        out->rect = RECT{x, y, x + gdk_window_get_width(gw), y + gdk_window_get_height(gw)};
    }
    return true;
}

void DisplayRedraw(HWND root) {
    if (!g_running) return;
    {
        std::lock_guard lock(S().mutex);
        if (!S().redrawPending.insert(root).second) return;
    }
    RunOnDisplayThread([root] {
        {
            std::lock_guard lock(S().mutex);
            S().redrawPending.erase(root);
        }
        if (GtkWin* w = FindWin(root)) gtk_widget_queue_draw(w->window);
    });
}

}  // namespace win32::detail

#if defined(__SANITIZE_ADDRESS__)
// GTK, fontconfig and D-Bus keep process-lifetime caches that the leak checker
// reports at exit; these are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango\n";
}
#endif
