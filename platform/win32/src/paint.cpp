// Window surfaces and device contexts: back buffers painted on owner threads,
// front buffers presented to the display, composition of child windows into
// their top-level window, and HDCs over cairo contexts.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "display_internal.h"
#include "gdi_internal.h"
#include "win32/errors.h"
#include "win32/gdi_fonts.h"
#include "win32/painting.h"
#include "win32/standin.h"
#include "win32/windows_messages.h"

namespace win32::detail {
namespace {

// One window's place, stacking and buffers. `back` belongs to the owner thread; every other field
// is read and written under SurfaceMutex() by painting, compositing and backend threads.
struct WindowRecord {
    HWND hwnd{};
    HWND parent{};  // null for a top-level window
    bool visible = false;
    bool layered = false;  // content comes from UpdateLayeredWindow
    HWND backdrop{};       // translucent over this window; null: opaque
    // Creation order, set once in PutRecord; siblings are drawn and hit-tested by it, later ones
    // on top.
    uint64_t order = 0;
    RECT screen{};
    cairo_surface_t* back = nullptr;   // owner thread only
    cairo_surface_t* front = nullptr;  // guarded by SurfaceMutex()

    // The record owns one reference to each buffer; surfaces taken out for drawing carry
    // references of their own.
    ~WindowRecord() {
        if (back) cairo_surface_destroy(back);
        if (front) cairo_surface_destroy(front);
    }
};

using RecordPtr = std::shared_ptr<WindowRecord>;

// Process-wide tables; never destroyed, so late threads can still use them.
std::mutex& SurfaceMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<HWND, RecordPtr>& SurfaceRecords() {
    static auto* r = new std::map<HWND, RecordPtr>;
    return *r;
}
// Starts at 1 and only grows, so no two records share an order.
uint64_t g_nextOrder = 1;  // guarded by SurfaceMutex()

// The caller must hold SurfaceMutex().
RecordPtr FindSurfaceLocked(HWND hwnd) {
    auto it = SurfaceRecords().find(hwnd);
    return it == SurfaceRecords().end() ? nullptr : it->second;
}

RecordPtr FindSurface(HWND hwnd) {
    std::lock_guard lock(SurfaceMutex());
    return FindSurfaceLocked(hwnd);
}

// Creates or updates a record. An existing record keeps its order and buffers, and `layered`, once
// set, stays set.
void PutRecord(HWND hwnd, HWND parent, bool visible, bool layered, const RECT& screen) {
    std::lock_guard lock(SurfaceMutex());
    RecordPtr& rec = SurfaceRecords()[hwnd];
    if (!rec) {
        rec = std::make_shared<WindowRecord>();
        rec->order = g_nextOrder++;
    }
    rec->hwnd = hwnd;
    rec->parent = parent;
    rec->visible = visible;
    rec->layered = rec->layered || layered;
    rec->screen = screen;
}

// The record of a live window, made from the window layer's state when the
// backend has not told us about it.
RecordPtr EnsureRecord(HWND hwnd) {
    // Looked up, put and looked up again under three separate locks; if another thread adds the
    // record meanwhile, PutRecord only updates it.
    if (RecordPtr rec = FindSurface(hwnd)) return rec;
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    const bool child = (style & WS_CHILD) != 0;
    PutRecord(hwnd, child ? GetParent(hwnd) : nullptr, IsWindowVisible(hwnd) != FALSE, false, rc);
    return FindSurface(hwnd);
}

// Keeps the record's screen place current (the window layer is the truth).
void RefreshPlace(const RecordPtr& rec) {
    RECT rc{};
    // A window the window layer no longer knows keeps its last place.
    if (!GetWindowRect(rec->hwnd, &rc)) return;
    std::lock_guard lock(SurfaceMutex());
    rec->screen = rc;
}

// Negative sizes are clamped to 0. A new image surface is transparent black, so only the opaque
// variant is painted white.
cairo_surface_t* NewSurface(int width, int height, bool opaqueWhite) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0));
    if (opaqueWhite && width > 0 && height > 0) {
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return s;
}

// Replaces what `to` shows with `from` (same size).
void CopyInto(cairo_surface_t* to, cairo_surface_t* from) {
    cairo_t* cr = cairo_create(to);
    // SOURCE replaces each pixel, alpha included, instead of blending over what `to` held.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(to);
}

cairo_surface_t* CopySurface(cairo_surface_t* from) {
    const int w = cairo_image_surface_get_width(from);
    const int h = cairo_image_surface_get_height(from);
    cairo_surface_t* s = NewSurface(w, h, false);
    CopyInto(s, from);
    return s;
}

// Only width and height are compared.
bool SameSize(cairo_surface_t* a, cairo_surface_t* b) {
    return cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
           cairo_image_surface_get_height(a) == cairo_image_surface_get_height(b);
}

// Sizes the owner thread's back buffer to the client area, keeping what was
// painted before.
void EnsureBackBuffer(WindowRecord& rec) {
    // `backdrop` is read under the lock because SetTranslucentOver writes it from any thread.
    bool translucent;
    {
        std::lock_guard lock(SurfaceMutex());
        translucent = rec.backdrop != nullptr;
    }
    RECT client{};
    GetClientRect(rec.hwnd, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    // Same size: the buffer and what was painted into it are kept as they are.
    if (rec.back && cairo_image_surface_get_width(rec.back) == w &&
        cairo_image_surface_get_height(rec.back) == h)
        return;
    // Translucent windows start transparent, others white. The old picture is copied at the
    // top-left: growing from 100x50 to 120x50 keeps the 100 painted columns and leaves the right
    // 20 white or transparent; shrinking crops.
    cairo_surface_t* fresh = NewSurface(w, h, !translucent);
    if (rec.back) {
        cairo_t* cr = cairo_create(fresh);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, rec.back, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(rec.back);
    }
    rec.back = fresh;
}

void SetFront(const RecordPtr& rec, cairo_surface_t* front, bool layered) {
    cairo_surface_t* old;
    {
        std::lock_guard lock(SurfaceMutex());
        // Swapped under the lock and released outside it; a compositor still holding a reference
        // keeps drawing from the old surface.
        old = rec->front;
        rec->front = front;
        if (layered) rec->layered = true;
    }
    if (old) cairo_surface_destroy(old);
    // Children are drawn into their top-level window, so the root is redrawn rather than the
    // window itself.
    DisplayRedraw(SurfaceRootOf(rec->hwnd));
}

// Copies the back buffer into the front buffer and asks for a redraw. A
// window that shows UpdateLayeredWindow content ignores painting.
void Present(const RecordPtr& rec) {
    if (!rec->back) return;
    cairo_surface_flush(rec->back);
    bool inPlace = false;
    {
        std::lock_guard lock(SurfaceMutex());
        // Once UpdateLayeredWindow has set content, painted frames are dropped here.
        if (rec->layered) return;
        // A front buffer the display is not drawing from takes the picture
        // in place: a new one at every paint costs its pages to fault in,
        // and freeing the old one a mapping to take down.
        if (rec->front && cairo_surface_get_reference_count(rec->front) == 1 &&
            SameSize(rec->front, rec->back)) {
            // A reference count of 1 means only the record holds it: Composite takes references
            // under this lock, so while it draws the count is higher and a fresh copy is made
            // instead. Copying under the lock keeps a compositor from taking it half-written.
            CopyInto(rec->front, rec->back);
            inPlace = true;
        }
    }
    if (inPlace) {
        DisplayRedraw(SurfaceRootOf(rec->hwnd));
        return;
    }
    // A front buffer of another size, or one still being drawn from, is replaced by a new copy.
    SetFront(rec, CopySurface(rec->back), false);
}

// One surface in a composite: a front buffer referenced for the duration, its offset from the base
// window's corner, and the clip of it and all its ancestors in the base's coordinates.
struct Layer {
    cairo_surface_t* surface;  // referenced
    double x, y;
    RECT clip;  // in the target's coordinates
    // Set only for the base window's own layered content, drawn with SOURCE so its pixels, alpha
    // included, replace what lies beneath.
    bool source;
};

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // An empty overlap collapses to zero width or height instead of going negative: {0,0,10,10}
    // and {20,0,30,10} give left 20 and right 10, so right becomes 20.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

using ChildMap = std::multimap<HWND, RecordPtr>;

// Parent-to-children map, rebuilt from the whole table at each call; top-level records have no
// parent and are left out.
ChildMap ChildrenLocked() {
    ChildMap children;
    for (auto& [hwnd, rec] : SurfaceRecords())
        if (rec->parent) children.emplace(rec->parent, rec);
    return children;
}

// Sorted by creation order, so later siblings come last.
std::vector<RecordPtr> OrderedChildren(const ChildMap& children, HWND parent) {
    std::vector<RecordPtr> list;
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) list.push_back(it->second);
    std::sort(list.begin(), list.end(),
              [](const RecordPtr& a, const RecordPtr& b) { return a->order < b->order; });
    return list;
}

// Depth-first: each window's front buffer is added before its children, siblings in creation
// order, so later layers paint over earlier ones. Each child's clip is its rectangle intersected
// with its parent's, so it never draws outside an ancestor. A hidden child skips its whole
// subtree; `base` itself is not checked for visibility.
void CollectLocked(const ChildMap& children, const WindowRecord& base, const WindowRecord& rec,
                   const RECT& clip, std::vector<Layer>& layers) {
    const double x = rec.screen.left - base.screen.left;
    const double y = rec.screen.top - base.screen.top;
    if (rec.front) {
        // Referenced under the lock so a concurrent SetFront cannot free the surface while it is
        // drawn; Composite releases it after painting.
        cairo_surface_reference(rec.front);
        layers.push_back({rec.front, x, y, clip, &rec == &base && rec.layered});
    }
    for (const RecordPtr& child : OrderedChildren(children, rec.hwnd)) {
        if (!child->visible) continue;
        RECT place{child->screen.left - base.screen.left, child->screen.top - base.screen.top,
                   child->screen.right - base.screen.left, child->screen.bottom - base.screen.top};
        CollectLocked(children, base, *child, Intersect(clip, place), layers);
    }
}

// Draws a window's presented content and its visible descendants. Windows
// without layered content sit on an opaque white ground, unless they are
// translucent: then, with `withBackdrop`, on what the window they are
// translucent over presents at their place.
void Composite(const RecordPtr& rec, cairo_t* cr, int width, int height, bool withBackdrop) {
    std::vector<Layer> layers;
    bool layered;
    RecordPtr backdrop;
    POINT backdropAt{};
    int backdropWidth = 0, backdropHeight = 0;
    {
        std::lock_guard lock(SurfaceMutex());
        layered = rec->layered;
        if (rec->backdrop) {
            layered = true;  // no white ground: the alpha stays
            // The backdrop is drawn without a backdrop of its own, so a chain of translucent
            // windows stops after one level.
            backdrop = withBackdrop ? FindSurfaceLocked(rec->backdrop) : nullptr;
            if (backdrop == rec) backdrop = nullptr;
            if (backdrop) {
                // Example: backdrop at screen (100,100) and window at (150,120) give backdropAt
                // (-50,-20), so the backdrop's pixel (50,20) lands on the window's corner.
                backdropAt = POINT{backdrop->screen.left - rec->screen.left,
                                   backdrop->screen.top - rec->screen.top};
                backdropWidth = backdrop->screen.right - backdrop->screen.left;
                backdropHeight = backdrop->screen.bottom - backdrop->screen.top;
            }
        }
        // Layers are gathered under the lock and drawn after it is released; their references keep
        // the surfaces alive.
        CollectLocked(ChildrenLocked(), *rec, *rec, RECT{0, 0, width, height}, layers);
    }
    cairo_save(cr);
    if (backdrop) {
        cairo_save(cr);
        // Clipped to this window's size and drawn first, beneath the ground and every layer.
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        cairo_translate(cr, backdropAt.x, backdropAt.y);
        Composite(backdrop, cr, backdropWidth, backdropHeight, false);
        cairo_restore(cr);
    }
    if (!layered) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
    }
    for (const Layer& layer : layers) {
        cairo_save(cr);
        cairo_rectangle(cr, layer.clip.left, layer.clip.top, layer.clip.right - layer.clip.left,
                        layer.clip.bottom - layer.clip.top);
        cairo_clip(cr);
        cairo_set_operator(cr, layer.source ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, layer.surface, layer.x, layer.y);
        cairo_paint(cr);
        cairo_restore(cr);
        // Releases the reference taken in CollectLocked.
        cairo_surface_destroy(layer.surface);
    }
    cairo_restore(cr);
}

// ---- Device contexts ----

enum class DcKind { Paint, Window, Screen, Memory };

// A DIB section's pixels; `bottomUp` when biHeight was positive, which makes DCs that select it
// draw flipped.
struct Bitmap {
    cairo_surface_t* surface = nullptr;
    bool bottomUp = false;
    ~Bitmap() {
        if (surface) cairo_surface_destroy(surface);
    }
};

// A DC drawing into a window's back buffer, a scratch surface or a selected bitmap. `record` keeps
// the window record alive while the DC exists; `saved` runs parallel to cairo's save stack.
struct DeviceContext {
    DcKind kind = DcKind::Screen;
    HWND hwnd{};
    RecordPtr record;
    cairo_t* cr = nullptr;
    bool flipped = false;  // a bottom-up DIB: logical rows run upwards in memory
    // Height of the target surface, used to flip y for bottom-up bitmaps.
    int height = 0;
    POINT viewport{};
    DcTextState text;
    struct Saved {
        POINT viewport;
        DcTextState text;
    };
    std::vector<Saved> saved;
    HBITMAP bitmap{};  // selected into a memory DC
    ~DeviceContext() {
        if (cr) cairo_destroy(cr);
    }
};

std::mutex& GdiMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Handle tables: an HDC or HBITMAP is only its key here, all keys drawn from one counter.
std::unordered_map<uintptr_t, std::shared_ptr<DeviceContext>>& Dcs() {
    static auto* m = new std::unordered_map<uintptr_t, std::shared_ptr<DeviceContext>>;
    return *m;
}
std::unordered_map<uintptr_t, std::shared_ptr<Bitmap>>& Bitmaps() {
    static auto* m = new std::unordered_map<uintptr_t, std::shared_ptr<Bitmap>>;
    return *m;
}
// Ids grow by 4 from this value, so no handle is zero.
uintptr_t g_nextGdiId = 0x4c00;  // guarded by GdiMutex()

uintptr_t NewGdiIdLocked() {
    g_nextGdiId += 4;
    return g_nextGdiId;
}

std::shared_ptr<DeviceContext> FindDc(HDC hdc) {
    std::lock_guard lock(GdiMutex());
    auto it = Dcs().find(reinterpret_cast<uintptr_t>(hdc));
    return it == Dcs().end() ? nullptr : it->second;
}

std::shared_ptr<Bitmap> FindBitmap(HGDIOBJ object) {
    std::lock_guard lock(GdiMutex());
    auto it = Bitmaps().find(reinterpret_cast<uintptr_t>(object));
    return it == Bitmaps().end() ? nullptr : it->second;
}

HDC AddDc(std::shared_ptr<DeviceContext> dc) {
    std::lock_guard lock(GdiMutex());
    const uintptr_t id = NewGdiIdLocked();
    Dcs()[id] = std::move(dc);
    return reinterpret_cast<HDC>(id);
}

// Removes the handle at once; the returned pointer keeps the DC alive until the caller drops it.
std::shared_ptr<DeviceContext> TakeDc(HDC hdc) {
    std::lock_guard lock(GdiMutex());
    auto it = Dcs().find(reinterpret_cast<uintptr_t>(hdc));
    if (it == Dcs().end()) return nullptr;
    auto dc = it->second;
    Dcs().erase(it);
    return dc;
}

// The 1x1 bitmap a new memory DC starts with.
HBITMAP StockBitmap() {
    // Made once, on first use, under C++ static initialisation; DeleteObject never removes it.
    static HBITMAP stock = [] {
        auto bmp = std::make_shared<Bitmap>();
        bmp->surface = NewSurface(1, 1, false);
        std::lock_guard lock(GdiMutex());
        const uintptr_t id = NewGdiIdLocked();
        Bitmaps()[id] = bmp;
        return reinterpret_cast<HBITMAP>(id);
    }();
    return stock;
}

// Points the DC's context at a surface, keeping its viewport origin.
void Retarget(DeviceContext& dc, cairo_surface_t* surface, bool flipped) {
    // A new context loses the old clip and cairo save stack, so `saved` is cleared to match; the
    // viewport is reapplied through the matrix.
    if (dc.cr) cairo_destroy(dc.cr);
    dc.cr = cairo_create(surface);
    dc.flipped = flipped;
    dc.height = cairo_image_surface_get_height(surface);
    dc.saved.clear();
    cairo_matrix_t m;
    // Flipped: device y = height - viewport.y - user y. With height 10 and viewport (0,0), user
    // row 0 covers device 9 to 10, the last row in memory, which is the top row of a bottom-up
    // DIB.
    if (flipped)
        cairo_matrix_init(&m, 1, 0, 0, -1, dc.viewport.x, dc.height - dc.viewport.y);
    else
        cairo_matrix_init_translate(&m, dc.viewport.x, dc.viewport.y);
    cairo_set_matrix(dc.cr, &m);
}

HDC NewWindowDc(HWND hwnd, DcKind kind, const RECT* clip) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    EnsureDisplayBackend();
    // The record is made on demand and its place refreshed before the back buffer is sized from
    // the client rectangle.
    RecordPtr rec = EnsureRecord(hwnd);
    RefreshPlace(rec);
    EnsureBackBuffer(*rec);
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = kind;
    dc->hwnd = hwnd;
    dc->record = rec;
    Retarget(*dc, rec->back, false);
    // Used for BeginPaint's update rectangle; an empty rectangle clips away all drawing.
    if (clip) {
        cairo_rectangle(dc->cr, clip->left, clip->top, clip->right - clip->left,
                        clip->bottom - clip->top);
        cairo_clip(dc->cr);
    }
    return AddDc(std::move(dc));
}

}  // namespace

// Handles of other GDI object kinds come from the same counter, so they never collide with DCs or
// bitmaps.
uintptr_t NewGdiObjectId() {
    std::lock_guard lock(GdiMutex());
    return NewGdiIdLocked();
}

// Copies the text state out; false for an unknown handle.
bool GetDcTextState(HDC hdc, DcTextState* state) {
    auto dc = FindDc(hdc);
    if (!dc) return false;
    *state = dc->text;
    return true;
}

bool SetDcTextState(HDC hdc, const DcTextState& state) {
    auto dc = FindDc(hdc);
    if (!dc) return false;
    dc->text = state;
    return true;
}

// ---- SurfaceRecords from the backend ----

void SurfaceWindowCreated(HWND hwnd, HWND parent, bool child, bool visible, bool layered,
                          const RECT& screenRect) {
    // Top-level windows are stored without a parent even when the backend passes one.
    PutRecord(hwnd, child ? parent : nullptr, visible, layered, screenRect);
}

void SurfaceWindowMoved(HWND hwnd, HWND parent, const RECT& screenRect) {
    std::lock_guard lock(SurfaceMutex());
    RecordPtr rec = FindSurfaceLocked(hwnd);
    if (!rec) return;
    // The parent is updated first, so the child map built below already reflects it.
    rec->parent = parent;
    // Descendants are shifted by the same delta instead of being asked for their places: a move
    // from (10,10) to (30,15) moves every descendant right 20 and down 5. A change of size alone
    // moves nothing else.
    const LONG dx = screenRect.left - rec->screen.left;
    const LONG dy = screenRect.top - rec->screen.top;
    rec->screen = screenRect;
    if (dx == 0 && dy == 0) return;
    // Descendants move with their parent.
    const ChildMap children = ChildrenLocked();
    std::vector<HWND> pending{hwnd};
    while (!pending.empty()) {
        HWND parent = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            RECT& r = it->second->screen;
            r.left += dx;
            r.right += dx;
            r.top += dy;
            r.bottom += dy;
            pending.push_back(it->second->hwnd);
        }
    }
}

void SurfaceWindowShown(HWND hwnd, bool visible) {
    std::lock_guard lock(SurfaceMutex());
    if (RecordPtr rec = FindSurfaceLocked(hwnd)) rec->visible = visible;
}

void SurfaceWindowDestroyed(HWND hwnd) {
    // Declared before the lock so that, when this held the last reference, the record and its
    // surfaces are freed after the mutex is released.
    RecordPtr gone;
    std::lock_guard lock(SurfaceMutex());
    auto it = SurfaceRecords().find(hwnd);
    if (it == SurfaceRecords().end()) return;
    gone = it->second;
    SurfaceRecords().erase(it);
}

HWND SurfaceRootOf(HWND hwnd) {
    std::lock_guard lock(SurfaceMutex());
    HWND current = hwnd;
    // At most 256 steps, so a parent cycle cannot loop forever; the window reached then is
    // returned.
    for (int depth = 0; depth < 256; ++depth) {
        RecordPtr rec = FindSurfaceLocked(current);
        if (!rec || !rec->parent) return current;
        current = rec->parent;
    }
    return current;
}

// Composes at the window's full screen size, read under the lock.
void CompositePresented(HWND hwnd, cairo_t* cr, bool withBackdrop) {
    RecordPtr rec = FindSurface(hwnd);
    if (!rec) return;
    int width, height;
    {
        std::lock_guard lock(SurfaceMutex());
        width = rec->screen.right - rec->screen.left;
        height = rec->screen.bottom - rec->screen.top;
    }
    Composite(rec, cr, width, height, withBackdrop);
}

HWND SurfaceBackdropOf(HWND hwnd) {
    std::lock_guard lock(SurfaceMutex());
    RecordPtr rec = FindSurfaceLocked(hwnd);
    return rec ? rec->backdrop : nullptr;
}

// `rootPoint` is relative to the root's screen corner. From the root it descends into the topmost
// visible child holding the point, walking siblings from last created, until none does. Example:
// root at (100,100) and point (30,40) give screen (130,140); a child spanning (120,130)-(200,200)
// holds it, and clientPoint becomes (10,10). An unknown root returns itself with the point
// unchanged.
HWND SurfaceWindowAt(HWND root, POINT rootPoint, POINT* clientPoint) {
    std::lock_guard lock(SurfaceMutex());
    RecordPtr base = FindSurfaceLocked(root);
    if (clientPoint) *clientPoint = rootPoint;
    if (!base) return root;
    const ChildMap children = ChildrenLocked();
    RecordPtr current = base;
    for (bool descended = true; descended;) {
        descended = false;
        auto list = OrderedChildren(children, current->hwnd);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const RecordPtr& child = *it;
            const LONG x = rootPoint.x + base->screen.left;
            const LONG y = rootPoint.y + base->screen.top;
            if (child->visible && x >= child->screen.left && x < child->screen.right &&
                y >= child->screen.top && y < child->screen.bottom) {
                current = child;
                descended = true;
                break;
            }
        }
    }
    if (clientPoint) {
        clientPoint->x = rootPoint.x - (current->screen.left - base->screen.left);
        clientPoint->y = rootPoint.y - (current->screen.top - base->screen.top);
    }
    return current->hwnd;
}

POINT SurfaceOffsetInRoot(HWND hwnd) {
    // Found before taking the lock, since SurfaceRootOf locks the same non-recursive mutex.
    const HWND root = SurfaceRootOf(hwnd);
    std::lock_guard lock(SurfaceMutex());
    RecordPtr rec = FindSurfaceLocked(hwnd);
    RecordPtr base = FindSurfaceLocked(root);
    // Unknown windows sit at offset (0,0).
    if (!rec || !base) return POINT{0, 0};
    return POINT{rec->screen.left - base->screen.left, rec->screen.top - base->screen.top};
}

}  // namespace win32::detail

using namespace win32::detail;

// Takes the update rectangle, validates the window and returns a DC onto its back buffer clipped
// to that rectangle; the drawing is shown only at EndPaint.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT update{};
    if (IsWindow(hwnd)) {
        // Read before ValidateRect, which empties it.
        GetUpdateRect(hwnd, &update, FALSE);
        ValidateRect(hwnd, nullptr);
    }
    HDC hdc = NewWindowDc(hwnd, DcKind::Paint, &update);
    if (!hdc) return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = hdc;
    paint->rcPaint = update;
    const bool empty = update.right <= update.left || update.bottom <= update.top;
    if (!empty) {
        // fErase is TRUE only when the window answered zero, that is, did not erase its
        // background.
        const LRESULT erased = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
        paint->fErase = erased ? FALSE : TRUE;
    }
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    // Taken out first so another thread cannot end the same DC at once; a DC that doesn't match is
    // put back.
    auto dc = TakeDc(paint->hdc);
    if (!dc || dc->kind != DcKind::Paint || dc->hwnd != hwnd) {
        if (dc) AddDc(dc);  // not ours to end; leave it alone
        return FALSE;
    }
    // Only the cairo context is released here; the DC object goes when `dc` leaves scope.
    cairo_destroy(dc->cr);
    dc->cr = nullptr;
    Present(dc->record);
    return TRUE;
}

// No window: a screen DC over a 1x1 scratch surface. The context holds its own reference, so the
// surface outlives the destroy below.
HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        auto dc = std::make_shared<DeviceContext>();
        dc->kind = DcKind::Screen;
        cairo_surface_t* s = NewSurface(1, 1, false);
        Retarget(*dc, s, false);
        cairo_surface_destroy(s);
        return AddDc(std::move(dc));
    }
    return NewWindowDc(hwnd, DcKind::Window, nullptr);
}

// Draws into the client back buffer, as GetDC does.
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND hwnd, HDC hdc) {
    auto dc = FindDc(hdc);
    if (!dc || (dc->kind != DcKind::Window && dc->kind != DcKind::Screen) ||
        (dc->kind == DcKind::Window && dc->hwnd != hwnd))
        return 0;
    // Removed from the table before presenting; a window DC's drawing becomes visible now, a
    // screen DC's is discarded.
    TakeDc(hdc);
    if (dc->kind == DcKind::Window) {
        cairo_destroy(dc->cr);
        dc->cr = nullptr;
        Present(dc->record);
    }
    return 1;
}

int SaveDC(HDC hdc) {
    auto dc = FindDc(hdc);
    if (!dc) return 0;
    cairo_save(dc->cr);
    // The returned depth is the level a later RestoreDC can name.
    dc->saved.push_back({dc->viewport, dc->text});
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDC) {
    auto dc = FindDc(hdc);
    if (!dc) return FALSE;
    const int depth = static_cast<int>(dc->saved.size());
    // Negative values count back from the top: with depth 3, -1 is level 3 and pops one entry, and
    // 2 pops entries 3 and 2, leaving depth 1. Zero or a level out of range fails.
    const int level = savedDC > 0 ? savedDC : depth + 1 + savedDC;
    if (savedDC == 0 || level < 1 || level > depth) return FALSE;
    while (static_cast<int>(dc->saved.size()) >= level) {
        cairo_restore(dc->cr);
        dc->viewport = dc->saved.back().viewport;
        dc->text = dc->saved.back().text;
        dc->saved.pop_back();
    }
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    auto dc = FindDc(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->viewport;
    cairo_matrix_t m;
    cairo_get_matrix(dc->cr, &m);
    // Shifts the existing translation by the change of origin so the rest of the matrix stays.
    // From (0,0) to (5,3): x0 grows by 5, and y0 grows by 3, or shrinks by 3 in a flipped DC.
    m.x0 += x - dc->viewport.x;
    m.y0 += dc->flipped ? -(y - dc->viewport.y) : (y - dc->viewport.y);
    cairo_set_matrix(dc->cr, &m);
    dc->viewport = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
    auto dc = FindDc(hdc);
    if (!dc || !origin) return FALSE;
    *origin = dc->viewport;
    return TRUE;
}

// The DC passed in is not used; a new memory DC starts on the shared 1x1 stock bitmap.
HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = DcKind::Memory;
    dc->bitmap = StockBitmap();
    Retarget(*dc, FindBitmap(dc->bitmap)->surface, false);
    return AddDc(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
    auto dc = FindDc(hdc);
    // Only memory DCs; the selected bitmap stays in the bitmap table.
    if (!dc || dc->kind != DcKind::Memory) return FALSE;
    TakeDc(hdc);
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    if (bits) *bits = nullptr;
    // Only 32-bit uncompressed RGB DIBs in process memory are taken, with a positive width and a
    // nonzero height.
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int width = info->bmiHeader.biWidth;
    // A negative biHeight means top-down rows; its absolute value is the height.
    const int height =
        info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    auto bmp = std::make_shared<Bitmap>();
    bmp->surface = NewSurface(width, height, false);
    // On failure the Bitmap's destructor releases the error surface.
    if (cairo_surface_status(bmp->surface) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bmp->bottomUp = info->bmiHeader.biHeight > 0;
    // The caller writes straight into the cairo surface's pixel memory; SelectObject marks it
    // dirty before drawing on it.
    if (bits) *bits = cairo_image_surface_get_data(bmp->surface);
    std::lock_guard lock(GdiMutex());
    const uintptr_t id = NewGdiIdLocked();
    Bitmaps()[id] = std::move(bmp);
    return reinterpret_cast<HBITMAP>(id);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = FindDc(hdc);
    // Fonts are checked first; the previous font, or the default GUI font when none was selected,
    // is returned.
    if (dc && IsFontObject(object)) {
        HGDIOBJ old = dc->text.font ? dc->text.font : GetStockObject(DEFAULT_GUI_FONT);
        dc->text.font = object;
        return old;
    }
    auto bmp = FindBitmap(object);
    if (!dc || !bmp || dc->kind != DcKind::Memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HBITMAP old = dc->bitmap;
    dc->bitmap = static_cast<HBITMAP>(object);
    // Tells cairo the pixels may have been written through the CreateDIBSection pointer since it
    // last drew.
    cairo_surface_mark_dirty(bmp->surface);
    // Retarget keeps the viewport but drops the clip and saved states.
    Retarget(*dc, bmp->surface, bmp->bottomUp);
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    // The stock bitmap is never removed; fonts go to their own table first.
    if (object == StockBitmap() || DeleteFontObject(object)) return TRUE;
    std::lock_guard lock(GdiMutex());
    return Bitmaps().erase(reinterpret_cast<uintptr_t>(object)) ? TRUE : FALSE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = FindDc(hdc);
    if (!dc || !dc->cr) return CLR_INVALID;
    // The pixel's centre in the surface being drawn on (a pushed group has a
    // surface of its own, offset from the DC's).
    cairo_surface_t* target = cairo_get_group_target(dc->cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return CLR_INVALID;
    double px = x + 0.5, py = y + 0.5;
    // Mapped through the DC's matrix, so the viewport and flipping apply; the pixel centre keeps
    // the result off an edge.
    cairo_user_to_device(dc->cr, &px, &py);
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    const int col = static_cast<int>(std::floor(px - offsetX));
    const int row = static_cast<int>(std::floor(py - offsetY));
    // Flushed so cairo's pending drawing is in memory before it is read.
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (!data || col < 0 || row < 0 || col >= cairo_image_surface_get_width(target) ||
        row >= cairo_image_surface_get_height(target) ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24))
        return CLR_INVALID;
    uint32_t pixel;
    std::memcpy(&pixel,
                data + static_cast<size_t>(row) * cairo_image_surface_get_stride(target) + col * 4,
                4);
    // Stored premultiplied: back to plain red, green and blue.
    const uint32_t alpha = format == CAIRO_FORMAT_ARGB32 ? pixel >> 24 : 0xFF;
    auto channel = [&](int shift) -> BYTE {
        const uint32_t c = (pixel >> shift) & 0xFF;
        if (alpha == 0) return 0;
        // Rounds while undoing premultiplication: channel 64 at alpha 128 gives (16320 + 64) / 128
        // = 128. Fully transparent pixels read as black; results are capped at 255.
        return static_cast<BYTE>(std::min<uint32_t>(255, (c * 255 + alpha / 2) / alpha));
    };
    return RGB(channel(16), channel(8), channel(0));
}

// Moves and sizes the window when asked, then makes a copy of the source DC's picture its front
// buffer, marking it layered so later painting is ignored.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF, BLENDFUNCTION* pblend, DWORD flags) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    EnsureDisplayBackend();
    RecordPtr rec = EnsureRecord(hwnd);
    RECT place{};
    GetWindowRect(hwnd, &place);
    // Without psize or pptDst the window's current size and place are used.
    const int width = psize ? psize->cx : place.right - place.left;
    const int height = psize ? psize->cy : place.bottom - place.top;
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINT dst = pptDst ? *pptDst : POINT{place.left, place.top};
    if (dst.x != place.left || dst.y != place.top || width != place.right - place.left ||
        height != place.bottom - place.top)
        SetWindowPos(hwnd, nullptr, dst.x, dst.y, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    RefreshPlace(rec);

    // Placing only; the content stays as it was.
    if (!hdcSrc) return TRUE;  // only moved
    auto src = FindDc(hdcSrc);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The source's own target surface, not a pushed group.
    cairo_surface_t* from = cairo_get_target(src->cr);
    cairo_surface_mark_dirty(from);
    const POINT at = pptSrc ? *pptSrc : POINT{0, 0};
    cairo_surface_t* content = NewSurface(width, height, false);
    cairo_t* cr = cairo_create(content);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(from);
    cairo_matrix_t m;
    // Maps content coordinates to source pixels: content (0,0) reads source (at.x, at.y); for a
    // bottom-up source of height 10 with at (0,0), content row 0 reads the source's last row.
    if (src->flipped)
        cairo_matrix_init(&m, 1, 0, 0, -1, at.x, src->height - at.y);
    else
        cairo_matrix_init_translate(&m, at.x, at.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr, pattern);
    // Only ULW_ALPHA with a BLENDFUNCTION fades by SourceConstantAlpha; 128 gives about 0.5.
    const bool blend = (flags & ULW_ALPHA) && pblend;
    const double constant = blend ? pblend->SourceConstantAlpha / 255.0 : 1.0;
    if (blend && (pblend->AlphaFormat & AC_SRC_ALPHA)) {
        cairo_paint_with_alpha(cr, constant);  // per-pixel alpha
    } else {
        // The source's own alpha is ignored: opaque pixels, faded as a whole.
        cairo_paint(cr);
        // Black behind raises every transparent or partly transparent pixel to alpha 1; DEST_IN
        // then scales every alpha, and the premultiplied colour with it, by the constant.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        if (constant < 1.0) {
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgba(cr, 0, 0, 0, constant);
            cairo_paint(cr);
        }
    }
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_flush(content);
    SetFront(rec, content, true);
    return TRUE;
}

namespace win32 {

// The context stays owned by the DC and goes with it at EndPaint, ReleaseDC, retargeting or
// deletion; null for unknown handles.
cairo_t* CairoFromDC(HDC hdc) {
    auto dc = detail::FindDc(hdc);
    return dc ? dc->cr : nullptr;
}

// Only top-level windows can be translucent; a null `behind` makes the window opaque again, and a
// window can't be over itself.
BOOL SetTranslucentOver(HWND hwnd, HWND behind) {
    if (!IsWindow(hwnd) || (behind && !IsWindow(behind)) || hwnd == behind ||
        (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    detail::EnsureDisplayBackend();
    detail::RecordPtr rec = detail::EnsureRecord(hwnd);
    {
        std::lock_guard lock(detail::SurfaceMutex());
        // A back buffer already made keeps its ground; only one sized afterwards starts
        // transparent.
        rec->backdrop = behind;
    }
    detail::DisplaySetBackdrop(hwnd, behind);
    detail::DisplayRedraw(hwnd);
    return TRUE;
}

// Composes the window and its visible descendants and writes them as a PNG to the Windows path,
// converted to POSIX.
bool RenderWindowToPng(HWND hwnd, const std::wstring& windowsPath) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    detail::RecordPtr rec = detail::EnsureRecord(hwnd);
    // Bring the places of the window and its descendants up to date.
    std::vector<detail::RecordPtr> all;
    {
        std::lock_guard lock(detail::SurfaceMutex());
        // Every record is refreshed, not only this window's subtree; records of dead windows are
        // skipped.
        for (auto& [h, r] : detail::SurfaceRecords()) all.push_back(r);
    }
    for (auto& r : all)
        if (IsWindow(r->hwnd)) detail::RefreshPlace(r);
    int width, height;
    {
        std::lock_guard lock(detail::SurfaceMutex());
        // Layered content sets its own size; otherwise the window's screen size is used.
        if (rec->layered && rec->front) {
            width = cairo_image_surface_get_width(rec->front);
            height = cairo_image_surface_get_height(rec->front);
        } else {
            width = rec->screen.right - rec->screen.left;
            height = rec->screen.bottom - rec->screen.top;
        }
    }
    // At least 1x1, so a zero-size window still gives an image.
    cairo_surface_t* image = detail::NewSurface(std::max(width, 1), std::max(height, 1), false);
    cairo_t* cr = cairo_create(image);
    // The backdrop is drawn in only when ScreenComposites() returns false.
    detail::Composite(rec, cr, width, height, !detail::ScreenComposites());
    cairo_destroy(cr);
    const cairo_status_t status =
        cairo_surface_write_to_png(image, ToPosixPath(windowsPath).c_str());
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS) {
        // Any PNG write failure is reported as ERROR_INVALID_PARAMETER.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace win32
