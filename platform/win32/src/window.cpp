// Windows and window classes: creation, destruction, procedures, relations,
// placement, visibility, focus and activation, and the published list that
// other processes read.
//
// Locking: the window tree is guarded by TreeLock(); message queues are
// guarded by WaitLock() (message.cpp). TreeLock may be held while taking
// WaitLock, never the other way round, and neither is held while a window
// procedure or the display backend runs.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "display_internal.h"
#include "kernel_object.h"
#include "window_internal.h"
#include "win32/errors.h"
#include "win32/threads.h"
#include "win32/windows_messages.h"

namespace win32::detail {
namespace {

std::atomic<DisplayBackend*> g_backend{nullptr};

struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    WNDCLASSEXW info{};
    int windows = 0;
};

struct WindowState {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children;  // z-order, top first
    std::wstring text;
    RECT rect{};  // in the parent's client coordinates (screen for top-level)
    RECT restoreRect{};
    bool minimized = false;
    bool maximized = false;
    bool hasUpdate = false;
    RECT update{};
    DWORD tid = 0;
    bool destroying = false;
    bool messageOnly = false;
};

// The cursor position lives outside the tree's lock: messages are stamped
// with it while the wait lock is held, and the tree's lock is taken before
// the wait lock elsewhere, so reading it must take neither.
std::atomic<uint64_t> g_cursor{0};

POINT LoadCursorPosition() {
    uint64_t packed = g_cursor.load();
    return POINT{static_cast<LONG>(static_cast<uint32_t>(packed)),
                 static_cast<LONG>(static_cast<uint32_t>(packed >> 32))};
}

void StoreCursorPosition(POINT point) {
    g_cursor.store(static_cast<uint32_t>(point.x) |
                   (static_cast<uint64_t>(static_cast<uint32_t>(point.y)) << 32));
}

struct Tree {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<WindowState>> windows;
    std::vector<HWND> topLevel;                                    // z-order, top first
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // folded name
    ATOM nextAtom = 0xC000;
    uint32_t nextSerial = 0x10;
    HWND foreground = nullptr;
    HWND capture = nullptr;
    int screenWidth = 1920;
    int screenHeight = 1080;
    RECT workArea{0, 0, 1920, 1040};
    std::vector<HWND> flashes;
    HWND tracking = nullptr;
};

Tree& T() {
    static Tree* tree = new Tree;  // kept past static destruction
    return *tree;
}

thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;

std::wstring Fold(const std::wstring& text) {
    std::wstring out = text;
    for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

std::shared_ptr<WindowState> FindLocked(HWND hwnd) {
    auto it = T().windows.find(hwnd);
    return it == T().windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowState> Find(HWND hwnd) {
    std::lock_guard<std::mutex> lock(T().mutex);
    return FindLocked(hwnd);
}

bool IsLocalHandle(HWND hwnd) { return WindowProcessId(hwnd) == static_cast<DWORD>(::getpid()); }

RECT ScreenRectLocked(const WindowState& w) {
    RECT r = w.rect;
    HWND p = w.parent;
    while (p) {
        auto pw = FindLocked(p);
        if (!pw) break;
        r.left += pw->rect.left;
        r.right += pw->rect.left;
        r.top += pw->rect.top;
        r.bottom += pw->rect.top;
        p = pw->parent;
    }
    return r;
}

std::vector<HWND>* SiblingsLocked(const WindowState& w) {
    if (!w.parent) return &T().topLevel;
    auto p = FindLocked(w.parent);
    return p ? &p->children : nullptr;
}

void AppendPublishedLocked(HWND hwnd, std::vector<PublishedWindow>* out) {
    auto w = FindLocked(hwnd);
    if (!w || w->messageOnly) return;
    PublishedWindow p;
    p.hwnd = w->hwnd;
    p.parent = w->parent;
    p.owner = w->owner;
    p.pid = static_cast<DWORD>(::getpid());
    p.tid = w->tid;
    p.style = w->style;
    p.exStyle = w->exStyle;
    p.iconic = w->minimized;
    p.zoomed = w->maximized;
    p.rect = ScreenRectLocked(*w);
    p.className = w->cls->name;
    p.text = w->text;
    out->push_back(std::move(p));
    for (HWND child : w->children) AppendPublishedLocked(child, out);
}

void Publish() { PublishWindows(SnapshotOwnWindows()); }

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, message, wParam, lParam);
}

// Runs `action` on the backend when one is set.
template <class F>
void Notify(F action) {
    if (DisplayBackend* backend = g_backend.load()) action(*backend);
}

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& entry : T().classes) {
            if (entry.second->atom == atom) return entry.second;
        }
        return nullptr;
    }
    auto it = T().classes.find(Fold(name));
    return it == T().classes.end() ? nullptr : it->second;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A push button: a press followed by a release inside it is a click,
    // reported to the parent as WM_COMMAND with BN_CLICKED.
    switch (message) {
        case WM_LBUTTONDOWN:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 1);
            return 0;
        case WM_LBUTTONUP: {
            bool pressed = GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            HWND parent = GetParent(hwnd);
            if (pressed && parent) {
                auto id = static_cast<WORD>(GetWindowLongPtrW(hwnd, GWLP_ID));
                SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(hwnd));
            }
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

std::shared_ptr<WindowClass> RegisterLocked(const WNDCLASSEXW& info) {
    std::wstring folded = Fold(info.lpszClassName);
    auto it = T().classes.find(folded);
    if (it != T().classes.end()) return it->second;
    auto cls = std::make_shared<WindowClass>();
    cls->name = info.lpszClassName;
    cls->info = info;
    cls->info.lpszClassName = nullptr;
    cls->info.lpszMenuName = nullptr;
    cls->atom = T().nextAtom++;
    T().classes[folded] = cls;
    return cls;
}

void EnsureBuiltinClassesLocked() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW button{};
    button.cbSize = sizeof button;
    button.lpfnWndProc = ButtonProc;
    button.lpszClassName = L"Button";
    RegisterLocked(button);
    WNDCLASSEXW plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = L"Static";
    RegisterLocked(plain);
}

RECT ClientRectOf(const WindowState& w) {
    return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

void CollectDescendantsLocked(const WindowState& w, std::vector<HWND>* out) {
    for (HWND child : w.children) {
        out->push_back(child);
        if (auto cw = FindLocked(child)) CollectDescendantsLocked(*cw, out);
    }
}

// Marks the whole client area for painting and tells the owner's queue.
void InvalidateLocal(HWND hwnd, const RECT* rect) {
    std::lock_guard<std::mutex> lock(T().mutex);
    auto w = FindLocked(hwnd);
    if (!w) return;
    RECT client = ClientRectOf(*w);
    RECT r = rect ? *rect : client;
    r.left = std::max(r.left, client.left);
    r.top = std::max(r.top, client.top);
    r.right = std::min(r.right, client.right);
    r.bottom = std::min(r.bottom, client.bottom);
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (w->hasUpdate) {
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
    } else {
        w->update = r;
        w->hasUpdate = true;
    }
    if (w->style & WS_VISIBLE) SetPaintPending(w->tid, hwnd, true);
}

void PlaceInZOrderLocked(WindowState& w, HWND insertAfter);

void SetVisibleFlag(HWND hwnd, bool visible) {
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) return;
        if (visible) {
            w->style |= WS_VISIBLE;
            // A window that comes up lies above the other windows of its band.
            if (!w->parent) PlaceInZOrderLocked(*w, HWND_TOP);
        } else {
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            SetPaintPending(w->tid, hwnd, false);
        }
    }
    Notify([&](DisplayBackend& b) { b.WindowShown(hwnd, visible); });
    if (visible) InvalidateLocal(hwnd, nullptr);
    Publish();
}

// Sends WM_WINDOWPOSCHANGED for a new placement; DefWindowProcW turns it into
// WM_MOVE and WM_SIZE.
void SendPosChanged(HWND hwnd, const RECT& before, const RECT& after, UINT flags) {
    WINDOWPOS pos{};
    pos.hwnd = hwnd;
    pos.x = after.left;
    pos.y = after.top;
    pos.cx = after.right - after.left;
    pos.cy = after.bottom - after.top;
    pos.flags = flags;
    if (before.left == after.left && before.top == after.top) pos.flags |= SWP_NOMOVE;
    if (before.right - before.left == pos.cx && before.bottom - before.top == pos.cy) {
        pos.flags |= SWP_NOSIZE;
    }
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

// Sets a new rect; reports it to the display and the window.
void ApplyRect(HWND hwnd, const RECT& rect, UINT flags) {
    RECT before{};
    RECT screen{};
    bool sizeChanged = false;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) return;
        before = w->rect;
        w->rect = rect;
        screen = ScreenRectLocked(*w);
        sizeChanged = (before.right - before.left != rect.right - rect.left) ||
                      (before.bottom - before.top != rect.bottom - rect.top);
    }
    bool moved = before.left != rect.left || before.top != rect.top || sizeChanged;
    if (moved) Notify([&](DisplayBackend& b) { b.WindowMoved(hwnd, screen); });
    if (sizeChanged) InvalidateLocal(hwnd, nullptr);
    SendPosChanged(hwnd, before, rect, flags);
    if (moved) Publish();
}

DWORD OwnerThread(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->tid : 0;
}

// Moves a window to its new place in its sibling list (top first).
void PlaceAmongSiblingsLocked(WindowState& w, std::vector<HWND>* siblings, HWND insertAfter) {
    siblings->erase(std::remove(siblings->begin(), siblings->end(), w.hwnd), siblings->end());
    auto isTopmost = [](HWND h) {
        auto x = FindLocked(h);
        return x && (x->exStyle & WS_EX_TOPMOST);
    };
    if (insertAfter == HWND_BOTTOM) {
        siblings->push_back(w.hwnd);
        return;
    }
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        auto pos = siblings->begin();
        if (!(w.exStyle & WS_EX_TOPMOST)) {
            while (pos != siblings->end() && isTopmost(*pos)) ++pos;
        }
        siblings->insert(pos, w.hwnd);
        return;
    }
    auto it = std::find(siblings->begin(), siblings->end(), insertAfter);
    if (it == siblings->end()) {
        siblings->insert(siblings->begin(), w.hwnd);
    } else {
        siblings->insert(it + 1, w.hwnd);
    }
}

// The owner of a top-level window when that owner is a top-level window of
// this process still, else null.
std::shared_ptr<WindowState> LiveOwnerLocked(const WindowState& w) {
    if (!w.owner) return nullptr;
    auto owner = FindLocked(w.owner);
    return owner && !owner->parent ? owner : nullptr;
}

// Topmost itself or owned (at any depth) by a topmost window: owned windows
// share their owner's band.
bool InTopmostBandLocked(const WindowState& w) {
    int depth = 0;
    for (const WindowState* x = &w; x && depth < 64; ++depth) {
        if (x->exStyle & WS_EX_TOPMOST) return true;
        auto owner = LiveOwnerLocked(*x);
        x = owner.get();
    }
    return false;
}

// Whether `owner` owns `w`, directly or through other owned windows.
bool OwnsLocked(HWND owner, const WindowState& w) {
    int depth = 0;
    for (auto o = LiveOwnerLocked(w); o && depth < 64; o = LiveOwnerLocked(*o), ++depth)
        if (o->hwnd == owner) return true;
    return false;
}

// Keeps the rules of the top-level z-order after `moved` took its new place:
// the windows it owns (at any depth) come along just above it, in their
// order; any owner still above a window it owns goes down to just below
// it; and the topmost band lies above the rest.
void NormalizeTopLevelLocked(HWND moved) {
    auto& list = T().topLevel;
    auto at = std::find(list.begin(), list.end(), moved);
    if (at != list.end()) {
        std::vector<HWND> owned, rest;
        for (HWND h : list) {
            auto w = FindLocked(h);
            (w && OwnsLocked(moved, *w) ? owned : rest).push_back(h);
        }
        if (!owned.empty()) {
            rest.insert(std::find(rest.begin(), rest.end(), moved), owned.begin(), owned.end());
            list = std::move(rest);
        }
    }
    // Each pass moves an owner below a window it owns; owners form no cycle,
    // so the passes end (bounded all the same).
    for (size_t pass = 0; pass < list.size() * list.size() + 1; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < list.size() && !changed; ++i) {
            auto w = FindLocked(list[i]);
            auto owner = w ? LiveOwnerLocked(*w) : nullptr;
            if (!owner) continue;
            auto o =
                std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), owner->hwnd);
            if (o == list.begin() + static_cast<std::ptrdiff_t>(i)) continue;
            const HWND ownerHandle = *o;
            list.erase(o);  // the owned window moves up one place
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), ownerHandle);
            changed = true;
        }
        if (!changed) break;
    }
    std::stable_partition(list.begin(), list.end(), [](HWND h) {
        auto w = FindLocked(h);
        return w && InTopmostBandLocked(*w);
    });
}

// Places a top-level window or a child among its siblings. Topmost windows
// stay above the others, and owned windows above their owners.
void PlaceInZOrderLocked(WindowState& w, HWND insertAfter) {
    auto* siblings = SiblingsLocked(w);
    if (!siblings) return;
    PlaceAmongSiblingsLocked(w, siblings, insertAfter);
    if (!w.parent) NormalizeTopLevelLocked(w.hwnd);
}

void ActivateLocal(HWND hwnd, bool askDisplay = true);
void ActivateFromDisplay(HWND hwnd);

// ShowWindow on the owner thread.
BOOL ShowLocal(HWND hwnd, int command) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool child = (w->style & WS_CHILD) != 0;
    bool activate = false;
    switch (command) {
        case SW_HIDE:
            if (wasVisible) {
                Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
                SetVisibleFlag(hwnd, false);
                if (t_active == hwnd) t_active = nullptr;
            }
            break;
        case SW_SHOW:
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
            if (!wasVisible) {
                Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
                SetVisibleFlag(hwnd, true);
            }
            activate = command == SW_SHOW;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT: {
            if (!wasVisible) {
                Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
                SetVisibleFlag(hwnd, true);
            }
            RECT restore{};
            bool restoring = false;
            {
                std::lock_guard<std::mutex> lock(T().mutex);
                if (w->minimized || w->maximized) {
                    restoring = true;
                    restore = w->restoreRect;
                    w->minimized = false;
                    w->maximized = false;
                    w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
                }
            }
            if (restoring) {
                Notify([&](DisplayBackend& b) { b.WindowStateChanged(hwnd, SW_RESTORE); });
                ApplyRect(hwnd, restore, SWP_NOZORDER);
                Send(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(restore.right - restore.left, restore.bottom - restore.top));
                Publish();
            }
            activate = true;
            break;
        }
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE: {
            if (!wasVisible) {
                Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
                SetVisibleFlag(hwnd, true);
            }
            bool changed = false;
            {
                std::lock_guard<std::mutex> lock(T().mutex);
                if (!w->minimized) {
                    changed = true;
                    if (!w->maximized) w->restoreRect = w->rect;
                    w->minimized = true;
                    w->maximized = false;
                    w->style = (w->style | WS_MINIMIZE) & ~static_cast<DWORD>(WS_MAXIMIZE);
                }
            }
            if (changed) {
                Notify([&](DisplayBackend& b) { b.WindowStateChanged(hwnd, SW_MINIMIZE); });
                Send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
                if (t_active == hwnd) t_active = nullptr;
                Publish();
            }
            break;
        }
        case SW_MAXIMIZE: {
            if (!wasVisible) {
                Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
                SetVisibleFlag(hwnd, true);
            }
            RECT target{};
            bool changed = false;
            {
                std::lock_guard<std::mutex> lock(T().mutex);
                if (!w->maximized) {
                    changed = true;
                    if (!w->minimized) w->restoreRect = w->rect;
                    w->maximized = true;
                    w->minimized = false;
                    w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
                    target = T().workArea;
                }
            }
            if (changed) {
                MINMAXINFO info{};
                info.ptMaxSize = {target.right - target.left, target.bottom - target.top};
                info.ptMaxPosition = {target.left, target.top};
                info.ptMaxTrackSize = info.ptMaxSize;
                Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
                target = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y,
                              info.ptMaxPosition.x + info.ptMaxSize.x,
                              info.ptMaxPosition.y + info.ptMaxSize.y};
                Notify([&](DisplayBackend& b) { b.WindowStateChanged(hwnd, SW_MAXIMIZE); });
                ApplyRect(hwnd, target, SWP_NOZORDER);
                Send(hwnd, WM_SIZE, SIZE_MAXIMIZED,
                     MAKELPARAM(target.right - target.left, target.bottom - target.top));
                Publish();
            }
            activate = true;
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    if (activate && !child && IsWindow(hwnd)) ActivateLocal(hwnd);
    return wasVisible ? TRUE : FALSE;
}

HWND RootOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(T().mutex);
    auto w = FindLocked(hwnd);
    while (w && w->parent) {
        auto p = FindLocked(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

// Makes `hwnd`'s top-level window the thread's active window. The display
// is asked to move its focus there unless the change came from the display.
void ActivateLocal(HWND hwnd, bool askDisplay) {
    hwnd = RootOf(hwnd);
    if (!hwnd || t_active == hwnd) return;
    HWND old = t_active;
    if (old && IsWindow(old)) {
        Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    t_active = hwnd;
    HWND previousForeground;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        previousForeground = T().foreground;
        T().foreground = hwnd;
        // The active window comes up above the other windows of its band.
        if (auto w = FindLocked(hwnd)) PlaceInZOrderLocked(*w, HWND_TOP);
    }
    if (!previousForeground || OwnerThread(previousForeground) != GetCurrentThreadId()) {
        Send(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    }
    Send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    Notify([&](DisplayBackend& b) { b.WindowFocused(hwnd, askDisplay); });
}

// The display's focus moved to `hwnd` (the answer to a focus request, or a
// window manager's choice). The window becomes active here without a focus
// request back: the display's answer to that request, coming after a later
// request for another window, would move the focus back and forth for ever.
// The display's stacking still follows the new window order.
void ActivateFromDisplay(HWND hwnd) {
    hwnd = RootOf(hwnd);
    if (!hwnd) return;
    // A window that kept its activation and only lost the focus, or a
    // disabled one (it is told, but does not become active), hears of it.
    if (t_active == hwnd || !IsWindowEnabled(hwnd)) {
        Send(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        return;
    }
    ActivateLocal(hwnd, false);
}

bool IsDescendantLocked(HWND parent, HWND hwnd) {
    auto w = FindLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return true;
        w = FindLocked(w->parent);
    }
    return false;
}

void DestroyMessages(HWND hwnd) {
    Send(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    if (auto w = Find(hwnd)) children = w->children;
    for (HWND child : children) {
        if (IsWindow(child)) DestroyMessages(child);
    }
}

void FinalDestroy(HWND hwnd) {
    std::vector<HWND> children;
    if (auto w = Find(hwnd)) children = w->children;
    for (HWND child : children) FinalDestroy(child);
    if (!Find(hwnd)) return;
    Send(hwnd, WM_NCDESTROY, 0, 0);
    std::shared_ptr<WindowState> w;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        w = FindLocked(hwnd);
        if (!w) return;
        if (auto* siblings = SiblingsLocked(*w)) {
            siblings->erase(std::remove(siblings->begin(), siblings->end(), hwnd), siblings->end());
        }
        T().windows.erase(hwnd);
        w->cls->windows--;
        if (T().foreground == hwnd) T().foreground = nullptr;
        if (T().capture == hwnd) T().capture = nullptr;
        if (T().tracking == hwnd) T().tracking = nullptr;
        SetPaintPending(w->tid, hwnd, false);
    }
    ForgetWindowTimers(w->tid, hwnd);
    if (t_focus == hwnd) t_focus = nullptr;
    if (t_active == hwnd) t_active = nullptr;
    Notify([&](DisplayBackend& b) { b.WindowDestroyed(hwnd); });
}

}  // namespace

void SetDisplayBackend(DisplayBackend* backend) { g_backend.store(backend); }
DisplayBackend* GetDisplayBackend() { return g_backend.load(); }

HDROP CreateDropHandle(const std::vector<std::wstring>& files, POINT clientPoint) {
    return reinterpret_cast<HDROP>(new DropFiles{kDropMagic, files, clientPoint});
}

void SetScreenMetrics(int width, int height, const RECT& workArea) {
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        T().screenWidth = width;
        T().screenHeight = height;
        T().workArea = workArea;
        tops = T().topLevel;
    }
    for (HWND h : tops) PostMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
}

void SetCursorPosition(POINT screenPoint) { StoreCursorPosition(screenPoint); }

DWORD WindowProcessId(HWND hwnd) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd) >> 32);
}

std::vector<PublishedWindow> SnapshotOwnWindows() {
    std::vector<PublishedWindow> out;
    std::lock_guard<std::mutex> lock(T().mutex);
    for (HWND h : T().topLevel) AppendPublishedLocked(h, &out);
    return out;
}

std::vector<HWND> TopLevelZOrder() {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().topLevel;
}

DWORD WindowOwnerThread(HWND hwnd) { return OwnerThread(hwnd); }

WNDPROC WindowProcedure(HWND hwnd) {
    auto w = Find(hwnd);
    return w ? w->proc : nullptr;
}

bool HandleInternalMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message < kInternalFirst || message > kInternalLast) return false;
    *result = 0;
    switch (message) {
        case kInternalShowWindow:
            *result = ShowWindow(hwnd, static_cast<int>(wParam));
            break;
        case kInternalForeground:
            *result = SetForegroundWindow(hwnd);
            break;
        case kInternalInvalidate:
            *result = InvalidateRect(hwnd, nullptr, static_cast<BOOL>(wParam));
            break;
        case kInternalSetWindowPos: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            *result = SetWindowPos(hwnd, pos->hwndInsertAfter, pos->x, pos->y, pos->cx, pos->cy,
                                   pos->flags);
            break;
        }
        case kInternalIsIconic:
            *result = IsIconic(hwnd);
            break;
        case kInternalDisplayActivate:
            ActivateFromDisplay(hwnd);
            break;
        default:
            break;
    }
    return true;
}

void ForgetThreadWindows(DWORD tid) {
    std::vector<HWND> gone;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        for (auto& entry : T().windows) {
            if (entry.second->tid == tid) gone.push_back(entry.first);
        }
        for (HWND h : gone) {
            auto w = FindLocked(h);
            if (auto* siblings = SiblingsLocked(*w)) {
                siblings->erase(std::remove(siblings->begin(), siblings->end(), h),
                                siblings->end());
            }
        }
        for (HWND h : gone) {
            T().windows[h]->cls->windows--;
            T().windows.erase(h);
            if (T().foreground == h) T().foreground = nullptr;
            if (T().capture == h) T().capture = nullptr;
        }
    }
    if (!gone.empty()) {
        for (HWND h : gone) Notify([&](DisplayBackend& b) { b.WindowDestroyed(h); });
        Publish();
    }
}

bool TakeUpdateForPaint(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->hasUpdate && (w->style & WS_VISIBLE);
}

void NoteMouseMessage(HWND hwnd, UINT message, LPARAM lParam) {
    HWND leave = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) return;
        if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL &&
            message != WM_MOUSEHWHEEL) {
            RECT screen = ScreenRectLocked(*w);
            StoreCursorPosition(
                POINT{screen.left + GET_X_LPARAM(lParam), screen.top + GET_Y_LPARAM(lParam)});
            if (T().tracking && T().tracking != hwnd) {
                leave = T().tracking;
                T().tracking = nullptr;
            }
        }
    }
    if (leave) PostMessageW(leave, WM_MOUSELEAVE, 0, 0);
}

}  // namespace win32::detail

using namespace win32::detail;

namespace win32 {
std::vector<HWND> RecordedWindowFlashes() {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().flashes;
}
}  // namespace win32

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW) || !windowClass->lpszClassName ||
        IS_INTRESOURCE(windowClass->lpszClassName) || !windowClass->lpfnWndProc ||
        windowClass->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(T().mutex);
    EnsureBuiltinClassesLocked();
    return RegisterLocked(*windowClass)->atom;
}

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (!windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof ex;
    ex.style = windowClass->style;
    ex.lpfnWndProc = windowClass->lpfnWndProc;
    ex.cbClsExtra = windowClass->cbClsExtra;
    ex.cbWndExtra = windowClass->cbWndExtra;
    ex.hInstance = windowClass->hInstance;
    ex.hIcon = windowClass->hIcon;
    ex.hCursor = windowClass->hCursor;
    ex.hbrBackground = windowClass->hbrBackground;
    ex.lpszMenuName = windowClass->lpszMenuName;
    ex.lpszClassName = windowClass->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    (void)instance;
    std::lock_guard<std::mutex> lock(T().mutex);
    auto cls = FindClassLocked(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    T().classes.erase(Fold(cls->name));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW windowClass) {
    (void)instance;
    std::lock_guard<std::mutex> lock(T().mutex);
    EnsureBuiltinClassesLocked();
    auto cls = FindClassLocked(className);
    if (!cls || !windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = cls->info;
    windowClass->lpszClassName = className;
    return TRUE;
}

namespace {
int CopyText(const std::wstring& text, LPWSTR out, int maxCount) {
    if (!out || maxCount <= 0) return 0;
    int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::copy(text.begin(), text.begin() + n, out);
    out[n] = 0;
    return n;
}
}  // namespace

int GetClassNameW(HWND hwnd, LPWSTR className, int maxCount) {
    std::wstring name;
    if (IsLocalHandle(hwnd)) {
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = w->cls->name;
    } else {
        PublishedWindow p;
        if (!FindOtherProcessWindow(hwnd, &p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = p.className;
    }
    return CopyText(name, className, maxCount);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // The first window brings up the display, when there is one.
    EnsureDisplayBackend();
    auto w = std::make_shared<WindowState>();
    bool wantVisible = (style & WS_VISIBLE) != 0;
    HWND reportedOwner = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        EnsureBuiltinClassesLocked();
        w->cls = FindClassLocked(className);
        if (!w->cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (parent == HWND_MESSAGE) {
            w->messageOnly = true;
            parent = nullptr;
        }
        if (parent == GetDesktopWindow()) parent = nullptr;
        std::shared_ptr<WindowState> pw;
        if (parent) {
            pw = FindLocked(parent);
            if (!pw) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        if (style & WS_CHILD) {
            if (!pw) {
                SetLastError(1406L);  // ERROR_TLW_WITH_WSCHILD
                return nullptr;
            }
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
            reportedOwner = parent;
        } else if (pw) {
            auto root = pw;
            while (root->parent) root = FindLocked(root->parent);
            w->owner = root->hwnd;
            reportedOwner = w->owner;
        }
        bool child = (style & WS_CHILD) != 0;
        if (x == CW_USEDEFAULT) {
            x = child ? 0 : 100;
            y = child ? 0 : 100;
        }
        if (width == CW_USEDEFAULT) {
            width = child ? 0 : T().screenWidth * 3 / 4;
            height = child ? 0 : T().screenHeight * 3 / 4;
        }
        width = std::max(width, 0);
        height = std::max(height, 0);
        uint64_t value = (static_cast<uint64_t>(::getpid()) << 32) | T().nextSerial++;
        w->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
        w->proc = w->cls->info.lpfnWndProc;
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = exStyle;
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(std::max(w->cls->info.cbWndExtra, 0)), 0);
        w->text = (windowName && !IS_INTRESOURCE(windowName)) ? L"" : L"";
        w->rect = RECT{x, y, x + width, y + height};
        w->restoreRect = w->rect;
        w->tid = GetCurrentThreadId();
        w->cls->windows++;
        T().windows[w->hwnd] = w;
        if (w->parent) {
            pw->children.push_back(w->hwnd);
        } else {
            PlaceInZOrderLocked(*w, HWND_TOP);
        }
    }
    HWND hwnd = w->hwnd;
    EnsureThreadQueue();
    RECT screen{};
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        screen = ScreenRectLocked(*w);
    }
    if (!w->messageOnly) {
        Notify([&](DisplayBackend& b) {
            b.WindowCreated(hwnd, reportedOwner, w->style, w->exStyle, screen);
        });
    }
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = w->parent ? w->parent : w->owner;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        FinalDestroy(hwnd);
        Publish();
        return nullptr;
    }
    Publish();
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    if (wantVisible && IsWindow(hwnd)) {
        if (style & WS_CHILD) {
            ShowWindow(hwnd, SW_SHOWNA);
        } else {
            ShowWindow(hwnd, SW_SHOW);
        }
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(IsLocalHandle(hwnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (w->tid != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        if (w->destroying) return TRUE;
        w->destroying = true;
    }
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        for (HWND h : T().topLevel) {
            auto x = FindLocked(h);
            if (x && x->owner == hwnd) owned.push_back(h);
        }
    }
    for (HWND h : owned) {
        if (OwnerThread(h) == GetCurrentThreadId()) DestroyWindow(h);
    }
    bool visible;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        visible = (w->style & WS_VISIBLE) != 0;
        if (visible) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    if (visible) Notify([&](DisplayBackend& b) { b.WindowShown(hwnd, false); });
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        if (t_focus && (t_focus == hwnd || IsDescendantLocked(hwnd, t_focus))) t_focus = nullptr;
    }
    DestroyMessages(hwnd);
    FinalDestroy(hwnd);
    Publish();
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                std::lock_guard<std::mutex> lock(T().mutex);
                if (auto w = FindLocked(hwnd)) w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCHITTEST: {
            RECT r{};
            GetWindowRect(hwnd, &r);
            int px = GET_X_LPARAM(lParam);
            int py = GET_Y_LPARAM(lParam);
            return (px >= r.left && px < r.right && py >= r.top && py < r.bottom) ? HTCLIENT
                                                                                  : HTNOWHERE;
        }
        case WM_GETTEXT: {
            auto w = Find(hwnd);
            if (!w) return 0;
            std::wstring text;
            {
                std::lock_guard<std::mutex> lock(T().mutex);
                text = w->text;
            }
            return CopyText(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> lock(T().mutex);
            auto w = FindLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_SETTEXT: {
            std::wstring text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            {
                std::lock_guard<std::mutex> lock(T().mutex);
                auto w = FindLocked(hwnd);
                if (!w) return FALSE;
                w->text = text;
            }
            Notify([&](DisplayBackend& b) { b.WindowTextChanged(hwnd, text); });
            Publish();
            return TRUE;
        }
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!pos) return 0;
            if (!(pos->flags & SWP_NOMOVE))
                SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
            if (!(pos->flags & SWP_NOSIZE)) {
                WPARAM kind = IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
                SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(pos->cx, pos->cy));
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd);
            return 0;
        case WM_PAINT:
            ValidateRect(hwnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            HWND parent =
                (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
            return parent ? SendMessageW(parent, message, wParam, lParam) : 0;
        }
        case WM_DROPFILES:
            return 0;
        default:
            return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    if (!IsLocalHandle(hwnd)) {
        PublishedWindow p;
        if (FindOtherProcessWindow(hwnd, &p)) {
            if (index == GWL_STYLE) return static_cast<LONG_PTR>(p.style);
            if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(p.exStyle);
        }
        SetLastError(p.hwnd ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lock(T().mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWLP_ID:
            return w->id;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
        case GWLP_USERDATA:
            return w->userData;
        default:
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                LONG_PTR value;
                std::memcpy(&value, w->extra.data() + index, sizeof value);
                return value;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(IsLocalHandle(hwnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
            return 0;
        }
        SetLastError(0);
        switch (index) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                return old;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                w->instance = reinterpret_cast<HINSTANCE>(value);
                return old;
            case GWLP_HWNDPARENT:
                old = reinterpret_cast<LONG_PTR>(w->owner);
                if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
                return old;
            case GWLP_ID:
                old = w->id;
                w->id = value;
                return old;
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                w->style = static_cast<DWORD>(value);
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                w->exStyle = static_cast<DWORD>(value);
                break;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                return old;
            default:
                if (index >= 0 &&
                    static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                    std::memcpy(&old, w->extra.data() + index, sizeof old);
                    std::memcpy(w->extra.data() + index, &value, sizeof value);
                    return old;
                }
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
        }
    }
    Publish();  // style changes are visible to other processes
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    if (hwnd == GetDesktopWindow()) return TRUE;
    if (IsLocalHandle(hwnd)) return Find(hwnd) ? TRUE : FALSE;
    PublishedWindow p;
    return FindOtherProcessWindow(hwnd, &p) ? TRUE : FALSE;
}

namespace {
// Style bits of a window of this process or another; false when it is gone.
bool StyleOf(HWND hwnd, DWORD* style, bool* iconic, bool* zoomed, HWND* parent) {
    if (IsLocalHandle(hwnd)) {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) return false;
        *style = w->style;
        *iconic = w->minimized;
        *zoomed = w->maximized;
        *parent = w->parent;
        return true;
    }
    PublishedWindow p;
    if (!FindOtherProcessWindow(hwnd, &p)) return false;
    *style = p.style;
    *iconic = p.iconic;
    *zoomed = p.zoomed;
    *parent = p.parent;
    return true;
}
}  // namespace

BOOL IsWindowVisible(HWND hwnd) {
    // Visible when it and every ancestor carry WS_VISIBLE.
    while (hwnd) {
        DWORD style;
        bool iconic, zoomed;
        HWND parent;
        if (!StyleOf(hwnd, &style, &iconic, &zoomed, &parent)) return FALSE;
        if (!(style & WS_VISIBLE)) return FALSE;
        hwnd = parent;
    }
    return TRUE;
}

BOOL IsIconic(HWND hwnd) {
    if (!IsLocalHandle(hwnd)) {
        LRESULT result = 0;
        if (!SendToOtherProcess(hwnd, kInternalIsIconic, 0, 0, false, SMTO_ABORTIFHUNG, 5000,
                                &result)) {
            return FALSE;
        }
        return result ? TRUE : FALSE;
    }
    DWORD style;
    bool iconic = false, zoomed;
    HWND parent;
    return StyleOf(hwnd, &style, &iconic, &zoomed, &parent) && iconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    DWORD style;
    bool iconic, zoomed = false;
    HWND parent;
    return StyleOf(hwnd, &style, &iconic, &zoomed, &parent) && zoomed ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    DWORD style;
    bool iconic, zoomed;
    HWND parent;
    if (!StyleOf(hwnd, &style, &iconic, &zoomed, &parent)) return FALSE;
    return (style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled;
        if (enable) {
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        } else {
            w->style |= WS_DISABLED;
        }
    }
    if (!enable && t_focus == hwnd) SetFocus(nullptr);
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    Notify([&](DisplayBackend& b) { b.WindowEnabled(hwnd, enable != FALSE); });
    Publish();
    return wasDisabled;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (IsLocalHandle(hwnd)) {
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (processId) *processId = static_cast<DWORD>(::getpid());
        return w->tid;
    }
    PublishedWindow p;
    if (!FindOtherProcessWindow(hwnd, &p)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = p.pid;
    return p.tid;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE
                                                                                          : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    if (text && maxCount > 0) text[0] = 0;
    if (IsLocalHandle(hwnd)) {
        if (!Find(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                             reinterpret_cast<LPARAM>(text)));
    }
    // Another process's window: its published text, as Windows reads the
    // stored text of foreign windows without sending.
    PublishedWindow p;
    if (!FindOtherProcessWindow(hwnd, &p)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(p.text, text, maxCount);
}

int GetWindowTextLengthW(HWND hwnd) {
    if (IsLocalHandle(hwnd)) {
        if (!Find(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    }
    PublishedWindow p;
    if (!FindOtherProcessWindow(hwnd, &p)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(p.text.size());
}

HWND GetParent(HWND hwnd) {
    DWORD style;
    bool iconic, zoomed;
    HWND parent;
    if (!StyleOf(hwnd, &style, &iconic, &zoomed, &parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (style & WS_CHILD) return parent;
    if (style & WS_POPUP) return GetWindow(hwnd, GW_OWNER);
    return nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    if (newParent == GetDesktopWindow()) newParent = nullptr;
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(child);
        if (!w || (newParent && !FindLocked(newParent)) || newParent == child ||
            (newParent && IsDescendantLocked(child, newParent))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = w->parent;
        if (auto* siblings = SiblingsLocked(*w)) {
            siblings->erase(std::remove(siblings->begin(), siblings->end(), child),
                            siblings->end());
        }
        w->parent = newParent;
        if (newParent) {
            FindLocked(newParent)->children.insert(FindLocked(newParent)->children.begin(), child);
            w->owner = nullptr;
        } else {
            PlaceInZOrderLocked(*w, HWND_TOP);
        }
    }
    RECT screen{};
    GetWindowRect(child, &screen);
    Notify([&](DisplayBackend& b) { b.WindowMoved(child, screen); });
    Publish();
    return old ? old : GetDesktopWindow();
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    if (!IsWindow(hwnd)) return nullptr;
    if (flags == GA_PARENT) {
        DWORD style;
        bool iconic, zoomed;
        HWND parent;
        StyleOf(hwnd, &style, &iconic, &zoomed, &parent);
        return parent ? parent : GetDesktopWindow();
    }
    HWND current = hwnd;
    for (;;) {
        DWORD style;
        bool iconic, zoomed;
        HWND parent = nullptr;
        if (!StyleOf(current, &style, &iconic, &zoomed, &parent) || !parent) break;
        current = parent;
    }
    if (flags == GA_ROOTOWNER) {
        for (HWND owner; (owner = GetWindow(current, GW_OWNER)) != nullptr;) current = owner;
    }
    return current;
}

HWND GetWindow(HWND hwnd, UINT command) {
    if (!IsLocalHandle(hwnd)) {
        PublishedWindow p;
        if (!FindOtherProcessWindow(hwnd, &p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (command == GW_OWNER) return p.owner;
        auto all = OtherProcessWindows();
        std::vector<HWND> siblings;
        std::vector<HWND> children;
        for (auto& e : all) {
            if (e.pid != p.pid) continue;
            if (e.parent == p.parent) siblings.push_back(e.hwnd);
            if (e.parent == hwnd) children.push_back(e.hwnd);
        }
        auto it = std::find(siblings.begin(), siblings.end(), hwnd);
        switch (command) {
            case GW_CHILD:
                return children.empty() ? nullptr : children.front();
            case GW_HWNDFIRST:
                return siblings.front();
            case GW_HWNDLAST:
                return siblings.back();
            case GW_HWNDNEXT:
                return (it + 1) < siblings.end() ? *(it + 1) : nullptr;
            case GW_HWNDPREV:
                return it != siblings.begin() ? *(it - 1) : nullptr;
            default:
                return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(T().mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (command == GW_OWNER) return w->owner;
    if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    auto* siblings = SiblingsLocked(*w);
    if (!siblings) return nullptr;
    auto it = std::find(siblings->begin(), siblings->end(), hwnd);
    if (it == siblings->end()) return nullptr;
    switch (command) {
        case GW_HWNDFIRST:
            return siblings->front();
        case GW_HWNDLAST:
            return siblings->back();
        case GW_HWNDNEXT:
            return (it + 1) < siblings->end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV:
            return it != siblings->begin() ? *(it - 1) : nullptr;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010)); }

BOOL IsChild(HWND parent, HWND hwnd) {
    if (!parent || !hwnd) return FALSE;
    for (HWND current = hwnd;;) {
        DWORD style;
        bool iconic, zoomed;
        HWND p = nullptr;
        if (!StyleOf(current, &style, &iconic, &zoomed, &p) || !p || !(style & WS_CHILD)) {
            return FALSE;
        }
        if (p == parent) return TRUE;
        current = p;
    }
}

namespace {
// Top-level windows of this process and then of the others, in enumeration order.
std::vector<PublishedWindow> AllTopLevel() {
    std::vector<PublishedWindow> out;
    for (auto& p : SnapshotOwnWindows()) {
        if (!p.parent) out.push_back(std::move(p));
    }
    for (auto& p : OtherProcessWindows()) {
        if (!p.parent) out.push_back(std::move(p));
    }
    return out;
}

std::vector<PublishedWindow> DescendantsOf(HWND parent) {
    std::vector<PublishedWindow> all =
        IsLocalHandle(parent) ? SnapshotOwnWindows() : OtherProcessWindows();
    // The published lists are depth-first; keep the entries under `parent`.
    std::vector<PublishedWindow> out;
    std::vector<HWND> inside{parent};
    for (auto& e : all) {
        if (e.parent && std::find(inside.begin(), inside.end(), e.parent) != inside.end()) {
            inside.push_back(e.hwnd);
            out.push_back(e);
        }
    }
    return out;
}

bool Matches(const PublishedWindow& p, LPCWSTR className, LPCWSTR windowName) {
    if (className) {
        if (IS_INTRESOURCE(className)) {
            std::lock_guard<std::mutex> lock(T().mutex);
            auto cls = FindClassLocked(className);
            if (!cls || Fold(cls->name) != Fold(p.className)) return false;
        } else if (Fold(className) != Fold(p.className)) {
            return false;
        }
    }
    if (windowName && Fold(windowName) != Fold(p.text)) return false;
    return true;
}
}  // namespace

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (auto& p : AllTopLevel()) {
        if (!callback(p.hwnd, lParam)) break;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!parent || parent == GetDesktopWindow()) return EnumWindows(callback, lParam);
    for (auto& p : DescendantsOf(parent)) {
        if (!callback(p.hwnd, lParam)) break;
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM lParam) {
    bool any = false;
    for (auto& p : SnapshotOwnWindows()) {
        if (p.parent || p.tid != threadId) continue;
        any = true;
        if (!callback(p.hwnd, lParam)) break;
    }
    return any ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    std::vector<PublishedWindow> candidates;
    if (!parent || parent == GetDesktopWindow()) {
        candidates = AllTopLevel();
    } else {
        for (auto& p : DescendantsOf(parent)) {
            if (p.parent == parent) candidates.push_back(std::move(p));
        }
    }
    bool started = childAfter == nullptr;
    for (auto& p : candidates) {
        if (!started) {
            started = p.hwnd == childAfter;
            continue;
        }
        if (Matches(p, className, windowName)) return p.hwnd;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hwnd == GetDesktopWindow()) {
        std::lock_guard<std::mutex> lock(T().mutex);
        *rect = RECT{0, 0, T().screenWidth, T().screenHeight};
        return TRUE;
    }
    if (IsLocalHandle(hwnd)) {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        *rect = ScreenRectLocked(*w);
        return TRUE;
    }
    PublishedWindow p;
    if (!FindOtherProcessWindow(hwnd, &p)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = p.rect;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return FALSE;
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->tid != GetCurrentThreadId()) {
        WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
        return static_cast<BOOL>(
            SendMessageW(hwnd, kInternalSetWindowPos, 0, reinterpret_cast<LPARAM>(&pos)));
    }
    RECT target;
    bool zChanged = false;
    bool topmost = false;
    bool toFront = false;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        target = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            target.right += x - target.left;
            target.bottom += y - target.top;
            target.left = x;
            target.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            target.right = target.left + std::max(cx, 0);
            target.bottom = target.top + std::max(cy, 0);
        }
        // HWND_NOTOPMOST moves only a top-most window; any other keeps its
        // place.
        const bool keepsPlace = insertAfter == HWND_NOTOPMOST && !(w->exStyle & WS_EX_TOPMOST);
        if (!(flags & SWP_NOZORDER) && !keepsPlace) {
            if (insertAfter == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
            } else if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM) {
                w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            }
            PlaceInZOrderLocked(*w, insertAfter);
            zChanged = true;
            topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
            toFront = insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST ||
                      insertAfter == HWND_NOTOPMOST;
        }
    }
    if (zChanged) Notify([&](DisplayBackend& b) { b.WindowZOrderChanged(hwnd, topmost, toFront); });
    if (flags & SWP_HIDEWINDOW) {
        if (w->style & WS_VISIBLE) SetVisibleFlag(hwnd, false);
    }
    // A window shown by this call comes up at its new place and size.
    ApplyRect(hwnd, target, flags);
    if (flags & SWP_SHOWWINDOW) {
        if (!(w->style & WS_VISIBLE)) SetVisibleFlag(hwnd, true);
    }
    if (!(flags & SWP_NOACTIVATE) && !(w->style & WS_CHILD) && (w->style & WS_VISIBLE) &&
        IsWindow(hwnd)) {
        ActivateLocal(hwnd);
    }
    if (zChanged) Publish();
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    RECT r{};
    if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    RECT r{};
    if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
    if (!IsLocalHandle(hwnd)) {
        LRESULT result = 0;
        if (!SendToOtherProcess(hwnd, kInternalShowWindow, static_cast<WPARAM>(command), 0, false,
                                SMTO_ABORTIFHUNG, INFINITE, &result)) {
            return FALSE;
        }
        return static_cast<BOOL>(result);
    }
    DWORD tid = OwnerThread(hwnd);
    if (!tid) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (tid != GetCurrentThreadId()) {
        return static_cast<BOOL>(
            SendMessageW(hwnd, kInternalShowWindow, static_cast<WPARAM>(command), 0));
    }
    return ShowLocal(hwnd, command);
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
    (void)invert;
    std::lock_guard<std::mutex> lock(T().mutex);
    T().flashes.push_back(hwnd);
    return FALSE;
}

HWND SetFocus(HWND hwnd) {
    HWND old = t_focus;
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w || w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (w->style & WS_DISABLED) return nullptr;
        if (old == hwnd) return old;
        HWND root = RootOf(hwnd);
        if (t_active != root) ActivateLocal(root);
        if (t_focus == hwnd) return old;
        old = t_focus;
    } else if (!old) {
        return nullptr;
    }
    t_focus = hwnd;
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && t_focus == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return t_focus; }

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsLocalHandle(hwnd)) {
        LRESULT result = 0;
        return SendToOtherProcess(hwnd, kInternalForeground, 0, 0, false, SMTO_ABORTIFHUNG,
                                  INFINITE, &result) &&
                       result
                   ? TRUE
                   : FALSE;
    }
    DWORD tid = OwnerThread(hwnd);
    if (!tid) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (tid != GetCurrentThreadId()) {
        return static_cast<BOOL>(SendMessageW(hwnd, kInternalForeground, 0, 0));
    }
    HWND root = RootOf(hwnd);
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(root);
        if (w) PlaceInZOrderLocked(*w, HWND_TOP);
    }
    ActivateLocal(root);
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        T().foreground = root;
    }
    Notify([&](DisplayBackend& b) { b.WindowFocused(root, true); });
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().foreground;
}

HWND GetActiveWindow() { return t_active; }

HWND SetActiveWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w || w->tid != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old = t_active;
    ActivateLocal(hwnd);
    return old;
}

HWND SetCapture(HWND hwnd) {
    std::lock_guard<std::mutex> lock(T().mutex);
    HWND old = T().capture;
    if (FindLocked(hwnd)) T().capture = hwnd;
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        old = T().capture;
        T().capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().capture;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool outside = false;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto w = FindLocked(track->hwndTrack);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(track->dwFlags & TME_LEAVE)) return TRUE;
        if (track->dwFlags & TME_CANCEL) {
            if (T().tracking == track->hwndTrack) T().tracking = nullptr;
            return TRUE;
        }
        RECT r = ScreenRectLocked(*w);
        POINT c = LoadCursorPosition();
        outside = c.x < r.left || c.x >= r.right || c.y < r.top || c.y >= r.bottom;
        if (!outside) T().tracking = track->hwndTrack;
    }
    // The pointer is already outside: the leave notice comes at once.
    if (outside) PostMessageW(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = LoadCursorPosition();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    StoreCursorPosition(POINT{x, y});
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        std::vector<HWND> all;
        {
            std::lock_guard<std::mutex> lock(T().mutex);
            for (auto& e : T().windows) all.push_back(e.first);
        }
        for (HWND h : all) InvalidateLocal(h, nullptr);
        return TRUE;
    }
    if (!IsLocalHandle(hwnd)) {
        LRESULT result = 0;
        return SendToOtherProcess(hwnd, kInternalInvalidate, static_cast<WPARAM>(erase), 0, true, 0,
                                  0, &result)
                   ? TRUE
                   : FALSE;
    }
    if (!Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocal(hwnd, rect);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard<std::mutex> lock(T().mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!w->hasUpdate) return TRUE;
    // The update area is kept as one bounding rectangle: it is cleared when
    // the validated rectangle covers it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                  rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
        w->hasUpdate = false;
        SetPaintPending(w->tid, hwnd, false);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    (void)erase;
    std::lock_guard<std::mutex> lock(T().mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    return w->hasUpdate ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (TakeUpdateForPaint(hwnd)) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

int GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> lock(T().mutex);
    const RECT& work = T().workArea;
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return T().screenWidth;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return T().screenHeight;
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
            return 0;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            return work.bottom - work.top - 23;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_CMONITORS:
            return 1;
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    (void)uiParam;
    (void)winIni;
    if (action == SPI_GETWORKAREA && pvParam) {
        std::lock_guard<std::mutex> lock(T().mutex);
        *static_cast<RECT*>(pvParam) = T().workArea;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

namespace {
HMONITOR PrimaryMonitor() { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001)); }
}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    (void)hwnd;
    (void)flags;
    return PrimaryMonitor();
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    std::lock_guard<std::mutex> lock(T().mutex);
    bool inside =
        point.x >= 0 && point.y >= 0 && point.x < T().screenWidth && point.y < T().screenHeight;
    return (inside || flags != MONITOR_DEFAULTTONULL) ? PrimaryMonitor() : nullptr;
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    (void)rect;
    (void)flags;
    return PrimaryMonitor();
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (monitor != PrimaryMonitor() || !info ||
        (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(T().mutex);
    info->rcMonitor = RECT{0, 0, T().screenWidth, T().screenHeight};
    info->rcWork = T().workArea;
    info->dwFlags = MONITORINFOF_PRIMARY;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = reinterpret_cast<MONITORINFOEXW*>(info);
        CopyText(L"\\\\.\\DISPLAY1", ex->szDevice, CCHDEVICENAME);
    }
    return TRUE;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    std::lock_guard<std::mutex> lock(T().mutex);
    if (auto w = FindLocked(hwnd)) {
        if (accept) {
            w->exStyle |= WS_EX_ACCEPTFILES;
        } else {
            w->exStyle &= ~static_cast<DWORD>(WS_EX_ACCEPTFILES);
        }
    }
}

namespace {
DropFiles* DropOf(HDROP drop) {
    auto* d = reinterpret_cast<DropFiles*>(drop);
    return d && d->magic == kDropMagic ? d : nullptr;
}
}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT count) {
    DropFiles* d = DropOf(drop);
    if (!d) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(d->files.size());
    if (index >= d->files.size()) return 0;
    const std::wstring& name = d->files[index];
    if (!file) return static_cast<UINT>(name.size());
    return static_cast<UINT>(CopyText(name, file, static_cast<int>(count)));
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point) {
    DropFiles* d = DropOf(drop);
    if (!d || !point) return FALSE;
    *point = d->point;
    return TRUE;
}

void DragFinish(HDROP drop) {
    if (DropFiles* d = DropOf(drop)) {
        d->magic = 0;
        delete d;
    }
}
