// Drop-shadow windows.
#include "duilib/UIShadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "duilib/UIRender.h"

#ifndef WM_EXITSIZEMOVE
// These are fallback values for builds whose headers lack the constants.
#define WM_EXITSIZEMOVE 0x0232
#endif
#ifndef MA_NOACTIVATE
#define MA_NOACTIVATE 3
#endif
#ifndef COLOR_WINDOW
#define COLOR_WINDOW 5
#endif

namespace DuiLib {

namespace {

// Initialize registers this class and Create names it, so both must use the same string.
const wchar_t kShadowClass[] = L"DuiShadowWnd";

// Links a parent window to the shadow that subclassed it, since ParentProc receives only the
// window handle.
struct ShadowPair {
    HWND hParent;
    CWndShadow* pShadow;
};

// Every shadowed window and its shadow. Windows of several UI threads may
// have shadows, so the list is locked; nothing else is called under it.
struct ShadowList {
    std::mutex lock;
    std::vector<ShadowPair> pairs;
};

// The list is never deleted, so it outlives any order of static destruction.
ShadowList& Shadows() {
    static auto* list = new ShadowList;
    return *list;
}

// A linear search that returns the first pair for the window; the pointer it returns is used after
// the lock is released.
CWndShadow* FindShadow(HWND hParent) {
    ShadowList& list = Shadows();
    std::lock_guard guard(list.lock);
    for (const ShadowPair& pair : list.pairs)
        if (pair.hParent == hParent) return pair.pShadow;
    return nullptr;
}

// Removes the shadow's pair; returns the parent it was paired with (null
// when it was not in the list).
HWND RemoveShadow(HWND hParent, const CWndShadow* pShadow) {
    ShadowList& list = Shadows();
    std::lock_guard guard(list.lock);
    HWND removed = nullptr;
    // A null parent matches any parent, which lets the destructor remove the object without
    // knowing its window.
    std::erase_if(list.pairs, [&](const ShadowPair& pair) {
        const bool match =
            (hParent == nullptr || pair.hParent == hParent) && pair.pShadow == pShadow;
        if (match) removed = pair.hParent;
        return match;
    });
    return removed;
}

// Guards the body of Initialize so that the class is registered once per process.
std::once_flag g_initializeOnce;

}  // namespace

BOOL(WINAPI* CWndShadow::s_UpdateLayeredWindow)
(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD) = nullptr;
HINSTANCE CWndShadow::s_hInstance = nullptr;

CWndShadow::CWndShadow() : m_hWnd(reinterpret_cast<HWND>(-1)) {}

CWndShadow::~CWndShadow() {
    // A parent that outlives this object gets its own procedure back.
    HWND parent = RemoveShadow(nullptr, this);
    // The procedure is put back only if it is still ParentProc; if another procedure was installed
    // since, restoring would replace it.
    if (parent && IsWindow(parent) &&
        GetWindowLongPtrW(parent, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(ParentProc))
        SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OriParentProc));
    // Posting lets the shadow window be closed by the message loop of the thread that created it.
    if (IsWindow(m_hWnd)) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    CRenderEngine::FreeImage(m_pImage);
}

bool CWndShadow::Initialize(HINSTANCE hInstance) {
    bool first = false;
    // first is true only in the call that runs the lambda, so every later call returns false even
    // when the first one succeeded. A false result therefore does not mean shadows are
    // unavailable.
    std::call_once(g_initializeOnce, [&] { first = true; });
    if (!first) return false;
    // The system's layered-window function when the system library is
    // loaded by name; the layer's own otherwise.
    if (HMODULE user32 = GetModuleHandleW(L"USER32.DLL"))
        s_UpdateLayeredWindow = reinterpret_cast<decltype(s_UpdateLayeredWindow)>(
            reinterpret_cast<void*>(GetProcAddress(user32, "UpdateLayeredWindow")));
    if (!s_UpdateLayeredWindow) s_UpdateLayeredWindow = &::UpdateLayeredWindow;
    s_hInstance = hInstance;

    WNDCLASSEXW wcex{};
    wcex.cbSize = sizeof wcex;
    wcex.style = CS_HREDRAW | CS_VREDRAW;
    wcex.lpfnWndProc = WndProc;
    wcex.hInstance = hInstance;
    // COLOR_WINDOW + 1 used as a brush is the system-color convention for class backgrounds.
    wcex.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wcex.lpszClassName = kShadowClass;
    // Clearing the function pointer makes every later Create and Update return at once.
    if (!RegisterClassExW(&wcex)) {
        s_UpdateLayeredWindow = nullptr;
        return false;
    }
    return true;
}

// Needs a successful Initialize first. Without it, or with an invalid parent or without desktop
// composition, no shadow window is made and the parent is left unsubclassed.
void CWndShadow::Create(HWND hParentWnd) {
    if (!s_UpdateLayeredWindow || !IsWindow(hParentWnd)) return;
    // A screen that does not blend windows would show the shadow's soft
    // translucent pixels as a solid dark frame: no shadow there.
    BOOL composited = FALSE;
    if (FAILED(DwmIsCompositionEnabled(&composited)) || !composited) return;
    {
        ShadowList& list = Shadows();
        std::lock_guard guard(list.lock);
        // The pair is added before the subclassing below, so ParentProc finds this shadow from the
        // first message it receives.
        list.pairs.push_back({hParentWnd, this});
    }
    // As a layered, transparent popup it lets mouse input fall through. As a tool window it stays
    // off the taskbar, and because the parent owns it, it stays above the parent.
    m_hWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, kShadowClass,
                             nullptr, WS_POPUPWINDOW, CW_USEDEFAULT, 0, 0, 0, hParentWnd, nullptr,
                             s_hInstance, nullptr);
    // The shadow is always enabled. It is shown only when the parent is visible and neither
    // maximized nor minimized, which matches how WM_SIZE hides it in those states.
    const LONG style = GetWindowLongW(hParentWnd, GWL_STYLE);
    m_Status = SS_ENABLED;
    if (style & WS_VISIBLE) {
        m_Status |= SS_PARENTVISIBLE;
        if (!(style & (WS_MAXIMIZE | WS_MINIMIZE))) {
            m_Status |= SS_VISIBLE;
            ShowWindow(m_hWnd, SW_SHOWNA);
            Update(hParentWnd);
        }
    }
    // ParentProc forwards every message to this saved procedure, and the destructor restores it.
    m_OriParentProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hParentWnd, GWLP_WNDPROC));
    SetWindowLongPtrW(hParentWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ParentProc));
}

// A failed load keeps the current image and settings. With an image set, Update draws the image
// sized by m_rcCorner, and the computed shadow's size, offsets, sharpness, darkness and color are
// not used.
bool CWndShadow::SetImage(LPCTSTR image, RECT rcCorner, RECT rcHoleOffset) {
    TImageInfo* loaded = CRenderEngine::LoadImage(image);
    if (!loaded) return false;
    CRenderEngine::FreeImage(m_pImage);
    m_pImage = loaded;
    m_rcCorner = rcCorner;
    m_rcHoleOffset = rcHoleOffset;
    // Each setter redraws at once only while the shadow is showing; otherwise the next Update
    // picks up the new value.
    if (m_Status & SS_VISIBLE) Update(GetParent(m_hWnd));
    return true;
}

bool CWndShadow::SetSize(int NewSize) {
    m_nSize = static_cast<signed char>(NewSize);
    if (m_Status & SS_VISIBLE) Update(GetParent(m_hWnd));
    return true;
}

bool CWndShadow::SetSharpness(unsigned int NewSharpness) {
    // Sharpness runs from 0 to 20 and sets the fade width of the kernel in MakeShadow.
    if (NewSharpness > 20) return false;
    m_nSharpness = static_cast<unsigned char>(NewSharpness);
    if (m_Status & SS_VISIBLE) Update(GetParent(m_hWnd));
    return true;
}

bool CWndShadow::SetDarkness(unsigned int NewDarkness) {
    // Darkness is the peak alpha of the shadow, from 0 to 255.
    if (NewDarkness > 255) return false;
    m_nDarkness = static_cast<unsigned char>(NewDarkness);
    if (m_Status & SS_VISIBLE) Update(GetParent(m_hWnd));
    return true;
}

bool CWndShadow::SetPosition(int NewXOffset, int NewYOffset) {
    // Both offsets must lie within -20..20. A single value out of range rejects the call and keeps
    // both old offsets.
    if (NewXOffset > 20 || NewXOffset < -20 || NewYOffset > 20 || NewYOffset < -20) return false;
    m_nxOffset = static_cast<signed char>(NewXOffset);
    m_nyOffset = static_cast<signed char>(NewYOffset);
    if (m_Status & SS_VISIBLE) Update(GetParent(m_hWnd));
    return true;
}

bool CWndShadow::SetColor(COLORREF NewColor) {
    m_Color = NewColor;
    if (m_Status & SS_VISIBLE) Update(GetParent(m_hWnd));
    return true;
}

// Mouse clicks never activate the shadow, so focus stays with the parent.
LRESULT CALLBACK CWndShadow::WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (uMsg == WM_SHOWWINDOW && wParam == TRUE && IsZoomed(GetParent(hwnd))) return 0;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// Without an image, the shadow extends m_nSize past each side and is shifted by the offsets:
// parent left 100, size 5 and x offset 2 give 97. With an image, the corner widths set the margin.
POINT CWndShadow::ShadowOrigin(const RECT& rcParent) const {
    if (m_pImage) return POINT{rcParent.left - m_rcCorner.left, rcParent.top - m_rcCorner.top};
    return POINT{rcParent.left + m_nxOffset - m_nSize, rcParent.top + m_nyOffset - m_nSize};
}

LRESULT CALLBACK CWndShadow::ParentProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWndShadow* shadow = FindShadow(hwnd);
    if (!shadow) return 0;
    // Copied first because WM_NCDESTROY removes the pair, and the call at the end still needs the
    // procedure.
    const WNDPROC original = shadow->m_OriParentProc;
    switch (uMsg) {
        case WM_DESTROY:
            // The shadow window is destroyed along with its parent.
            DestroyWindow(shadow->m_hWnd);
            break;
        case WM_MOVE:
            // A move keeps the size, so the shadow is only repositioned, not redrawn.
            if (shadow->m_Status & SS_VISIBLE) {
                RECT rc{};
                GetWindowRect(hwnd, &rc);
                const POINT at = shadow->ShadowOrigin(rc);
                SetWindowPos(shadow->m_hWnd, nullptr, at.x, at.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        case WM_SIZE:
            if (shadow->m_Status & SS_ENABLED) {
                // Maximized and minimized windows show no shadow.
                if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
                    ShowWindow(shadow->m_hWnd, SW_HIDE);
                    shadow->m_Status &= ~SS_VISIBLE;
                } else if (shadow->m_Status & SS_PARENTVISIBLE) {
                    // Growing waits for the parent's next paint, so the
                    // shadow never shows ahead of the window's new content.
                    if (LOWORD(lParam) > LOWORD(shadow->m_WndSize) ||
                        HIWORD(lParam) > HIWORD(shadow->m_WndSize))
                        shadow->m_bUpdate = true;
                    else
                        shadow->Update(hwnd);
                    // On a restore from maximized or minimized, the shadow is shown again here.
                    if (!(shadow->m_Status & SS_VISIBLE)) {
                        ShowWindow(shadow->m_hWnd, SW_SHOWNA);
                        shadow->m_Status |= SS_VISIBLE;
                    }
                }
                // Stores the client size from lParam, with width in the low word and height in the
                // high word, for the next comparison, including for maximize and minimize. After
                // 800x600, a new 810x600 waits for WM_PAINT, while 790x600 redraws at once.
                shadow->m_WndSize = lParam;
            }
            break;
        case WM_PAINT:
            // The deferred redraw runs before the original procedure paints the parent.
            if (shadow->m_bUpdate) {
                shadow->Update(hwnd);
                shadow->m_bUpdate = false;
            }
            break;
        case WM_EXITSIZEMOVE:
            // Redraws once the user finishes moving or sizing the window.
            if (shadow->m_Status & SS_VISIBLE) shadow->Update(hwnd);
            break;
        case WM_SHOWWINDOW:
            if (shadow->m_Status & SS_ENABLED) {
                // Hiding clears both flags, so the next show goes through the branch below.
                if (!wParam) {
                    ShowWindow(shadow->m_hWnd, SW_HIDE);
                    shadow->m_Status &= ~(SS_VISIBLE | SS_PARENTVISIBLE);
                } else if (!(shadow->m_Status & SS_PARENTVISIBLE)) {
                    // The redraw waits for the parent's first paint after it appears.
                    shadow->m_bUpdate = true;
                    ShowWindow(shadow->m_hWnd, SW_SHOWNA);
                    shadow->m_Status |= SS_VISIBLE | SS_PARENTVISIBLE;
                }
            }
            break;
        case WM_NCDESTROY:
            // This is the parent's last message. After it, FindShadow no longer returns this
            // object, and the destructor finds no pair to restore.
            RemoveShadow(hwnd, shadow);
            break;
        default:
            break;
    }
    return CallWindowProcW(original, hwnd, uMsg, wParam, lParam);
}

// Renders the whole shadow into a fresh 32-bit DIB and hands it to the layered window. A 400x300
// parent with size 5 gives a 410x310 bitmap; with an image whose corners are 10 on each side, it
// gives 420x320.
void CWndShadow::Update(HWND hParent) {
    if (!s_UpdateLayeredWindow || !IsWindow(m_hWnd)) return;
    RECT rcParent{};
    GetWindowRect(hParent, &rcParent);
    int width = rcParent.right - rcParent.left;
    int height = rcParent.bottom - rcParent.top;
    if (m_pImage) {
        width += m_rcCorner.left + m_rcCorner.right;
        height += m_rcCorner.top + m_rcCorner.bottom;
    } else {
        width += 2 * m_nSize;
        height += 2 * m_nSize;
    }
    // A size that comes out empty, for example from a negative m_nSize larger than half the
    // parent, draws nothing.
    if (width <= 0 || height <= 0) return;

    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;  // bottom-up rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel, and 32-bit rows need no padding.
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>(width) * height * 4;
    HDC hMemDC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP hbitmap = CreateDIBSection(hMemDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!hMemDC || !hbitmap || !bits) {
        if (hbitmap) DeleteObject(hbitmap);
        if (hMemDC) DeleteDC(hMemDC);
        return;
    }
    // Zeroed pixels are fully transparent, so anything left undrawn stays clear.
    std::memset(bits, 0, bmi.bmiHeader.biSizeImage);
    HGDIOBJ previous = SelectObject(hMemDC, hbitmap);
    if (m_pImage) {
        const RECT whole{0, 0, width, height};
        const RECT source{0, 0, m_pImage->nX, m_pImage->nY};
        const RECT corners{
            m_rcCorner.left + m_rcHoleOffset.left, m_rcCorner.top + m_rcHoleOffset.top,
            m_rcCorner.right + m_rcHoleOffset.right, m_rcCorner.bottom + m_rcHoleOffset.bottom};
        CRenderEngine::DrawImage(hMemDC, m_pImage, whole, whole, source, corners, true, 255, true);
    } else {
        MakeShadow(static_cast<uint32_t*>(bits), hParent, &rcParent);
    }

    POINT at = ShadowOrigin(rcParent);
    POINT origin{0, 0};
    SIZE size{width, height};
    // Per-pixel alpha blending expects premultiplied colors, which is why every pixel is built
    // with PreMultiply.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    MoveWindow(m_hWnd, at.x, at.y, width, height, FALSE);
    // Position, size and content reach the screen in one call; the source point 0,0 takes the
    // whole bitmap.
    s_UpdateLayeredWindow(m_hWnd, nullptr, &at, &size, hMemDC, &origin, 0, &blend, ULW_ALPHA);

    // The bitmap is deselected before deletion because GDI does not delete a bitmap that is still
    // selected into a DC.
    SelectObject(hMemDC, previous);
    DeleteObject(hbitmap);
    DeleteDC(hMemDC);
}

// Pure red 0x0000FF at alpha 128 gives a red value of 128, moved to bits 16..23, so the result is
// 0x800000. Alpha is left out; callers OR it into the top byte.
DWORD CWndShadow::PreMultiply(COLORREF cl, unsigned char nAlpha) {
    // COLORREF holds red in its low byte; a DIB pixel holds blue there.
    const DWORD red = (cl & 0xFF) * nAlpha / 255;
    const DWORD green = ((cl >> 8) & 0xFF) * nAlpha / 255;
    const DWORD blue = ((cl >> 16) & 0xFF) * nAlpha / 255;
    return (red << 16) | (green << 8) | blue;
}

void CWndShadow::MakeShadow(uint32_t* pShadBits, HWND, RECT* rcParent) {
    // Windows here carry no window region: the shape is empty, as for a
    // window without a region, and the computed shadow stays clear.
    const int rows = std::max<int>(0, rcParent->bottom - rcParent->top);
    MakeShadow(pShadBits, std::vector<RowSpan>(static_cast<size_t>(rows), RowSpan{0, 0}),
               *rcParent);
}

// Works on half-open column spans, one per row. RowSpan{width,0} is the empty sentinel: any max of
// starts or min of ends taken with it stays empty. Spans row i holds parent row i-1 shifted right
// by size and maps to bitmap row i-1+size.
void CWndShadow::MakeShadow(uint32_t* pShadBits, const std::vector<RowSpan>& shape,
                            const RECT& rcParent) {
    const int parentWidth = rcParent.right - rcParent.left;
    const int parentHeight = rcParent.bottom - rcParent.top;
    const int size = m_nSize;
    const int width = parentWidth + 2 * size;
    const int height = parentHeight + 2 * size;
    if (width <= 0 || height <= 0) return;

    // Spans in shadow coordinates, with an empty row above and below.
    const RowSpan empty{width, 0};
    std::vector<RowSpan> spans(static_cast<size_t>(parentHeight) + 2, empty);
    for (int y = 0; y < parentHeight && y < static_cast<int>(shape.size()); ++y) {
        const RowSpan& row = shape[static_cast<size_t>(y)];
        if (row.start < row.end)
            spans[static_cast<size_t>(y) + 1] = {row.start + size, row.end + size};
    }
    // The shifted but uneroded shape is kept so the window area can be cut out at the end.
    const std::vector<RowSpan> original = spans;

    // Erode the shape so the soft edge ends where the window's edge is.
    for (int pass = 0; pass < m_nSharpness - size; ++pass) {
        // Runs sharpness minus size passes, and none when size is at least the sharpness: size 5
        // and sharpness 8 give 3 passes. Each pass trims at least one column from both ends and
        // empties any row next to an empty one.
        std::vector<RowSpan> eroded(spans.size(), empty);
        for (size_t i = 1; i + 1 < spans.size(); ++i) {
            const int start =
                std::max({spans[i - 1].start, spans[i].start, spans[i + 1].start}) + 1;
            const int end = std::min({spans[i - 1].end, spans[i].end, spans[i + 1].end}) - 1;
            if (start < end) eroded[i] = {start, end};
        }
        spans.swap(eroded);
    }

    // The kernel: full darkness within c of its middle, fading to 0 at k.
    const int k = std::max<int>(size, m_nSharpness);
    const int c = std::max(size - static_cast<int>(m_nSharpness), 0);
    const int side = 2 * k + 1;
    std::vector<uint32_t> kernel(static_cast<size_t>(side) * side, 0);
    for (int dy = -k; dy <= k; ++dy) {
        for (int dx = -k; dx <= k; ++dx) {
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            int alpha = 0;
            if (d < c)
                alpha = m_nDarkness;
            else if (d <= k)
                alpha = static_cast<int>((1.0 - (d - c) / (m_nSharpness + 1.0)) * m_nDarkness);
            // Kernel entries left at 0 stay fully clear.
            if (alpha <= 0) continue;
            // Each entry is a ready premultiplied pixel, with alpha in the top byte.
            kernel[static_cast<size_t>(dy + k) * side + (dx + k)] =
                (static_cast<uint32_t>(alpha) << 24) |
                PreMultiply(m_Color, static_cast<unsigned char>(alpha));
        }
    }
    // Rows of the buffer run bottom-up.
    auto pixel = [&](int x, int y) -> uint32_t& {
        return pShadBits[static_cast<size_t>(height - 1 - y) * width + x];
    };
    // Writes the kernel centred on a point and keeps the larger alpha at each pixel, so
    // overlapping stamps never add up beyond the darkness.
    auto stamp = [&](int cx, int cy) {
        for (int dy = -k; dy <= k; ++dy) {
            const int y = cy + dy;
            if (y < 0 || y >= height) continue;
            for (int dx = -k; dx <= k; ++dx) {
                const int x = cx + dx;
                if (x < 0 || x >= width) continue;
                const uint32_t value = kernel[static_cast<size_t>(dy + k) * side + (dx + k)];
                uint32_t& target = pixel(x, y);
                if ((value >> 24) > (target >> 24)) target = value;
            }
        }
    };
    // Only edge pixels are stamped: the columns between the smallest and largest start among a row
    // and its two neighbours, and likewise at the end. If a row and the row below start at 12 and
    // the row above starts at 10, columns 10 to 12 are stamped.
    for (size_t i = 1; i + 1 < spans.size(); ++i) {
        const RowSpan& row = spans[i];
        if (row.start >= row.end) continue;
        // The spans already carry the shift by size horizontally; this applies the same shift
        // vertically.
        const int y = static_cast<int>(i) - 1 + size;
        const RowSpan& above = spans[i - 1];
        const RowSpan& below = spans[i + 1];
        if (above.start >= above.end || below.start >= below.end) {
            // A top or bottom row: the whole row is edge.
            for (int x = row.start; x < row.end; ++x) stamp(x, y);
            continue;
        }
        const int startFrom = std::min({row.start, above.start, below.start});
        const int startTo = std::max({row.start, above.start, below.start});
        for (int x = startFrom; x <= startTo; ++x) stamp(x, y);
        const int endFrom = std::min({row.end, above.end, below.end}) - 1;
        const int endTo = std::max({row.end, above.end, below.end}) - 1;
        for (int x = endFrom; x <= endTo; ++x) stamp(x, y);
    }

    // Full darkness inside, and nothing where the window itself covers.
    const uint32_t solid =
        (static_cast<uint32_t>(m_nDarkness) << 24) | PreMultiply(m_Color, m_nDarkness);
    for (size_t i = 1; i + 1 < spans.size(); ++i) {
        const int y = static_cast<int>(i) - 1 + size;
        if (y < 0 || y >= height) continue;
        for (int x = std::max(spans[i].start, 0); x < std::min(spans[i].end, width); ++x)
            pixel(x, y) = solid;
    }
    // The window sits at bitmap column size minus x offset, because ShadowOrigin moved the bitmap
    // by offset minus size. With size 5 and x offset 2, window column 0 is bitmap column 3: the
    // original spans already hold +5, and subtracting 2 lands there. Rows are handled the same way
    // with the y offset.
    for (size_t i = 1; i + 1 < original.size(); ++i) {
        const int y = static_cast<int>(i) - 1 + size - m_nyOffset;
        if (y < 0 || y >= height) continue;
        const int from = std::max(original[i].start - m_nxOffset, 0);
        const int to = std::min(original[i].end - m_nxOffset, width);
        for (int x = from; x < to; ++x) pixel(x, y) = 0;
    }
}

}  // namespace DuiLib
