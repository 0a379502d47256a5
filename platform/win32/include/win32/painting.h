// Painting: device contexts over cairo, WM_PAINT painting, window DCs,
// memory DCs with 32-bit DIB sections, and layered windows.
//
// Every window (top-level and child) keeps a back buffer of its client size
// (cairo ARGB32, premultiplied alpha) that its owner thread draws into. Ending
// a paint (EndPaint, ReleaseDC) presents it: the back buffer is copied into
// the window's front buffer and the display redraws the top-level window,
// compositing its child windows at their places. An HDC wraps a cairo
// context; the window kit draws through CairoFromDC, program code through
// the kit and the GDI-style calls here.
#pragma once

#include <string>

#include "win32/types.h"

typedef struct _cairo cairo_t;

#ifndef WIN32_COLORREF_DEFINED
#define WIN32_COLORREF_DEFINED
typedef DWORD COLORREF;
#endif

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
#define ULW_COLORKEY 0x00000001
#define ULW_ALPHA 0x00000002
#define ULW_OPAQUE 0x00000004

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up rows; negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#define BI_RGB 0L
#define DIB_RGB_COLORS 0

// WM_PAINT painting: the update region's bounding box becomes rcPaint and
// drawing is clipped to it; BeginPaint validates the window.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Drawing outside WM_PAINT. GetDC(NULL) gives a screen DC for measuring;
// ReleaseDC of a window DC presents what was drawn.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int savedDC);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin);

// Memory DCs and 32-bit DIB sections (the pixels of a DIB section are cairo
// ARGB32: premultiplied blue, green, red, alpha bytes).
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// SelectObject takes bitmaps (into memory DCs) and fonts (into any DC, see
// gdi_fonts.h) and answers what was selected before; DeleteObject deletes
// either (stock objects stay).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// The colour of the pixel at a logical point of the DC, as painted so far
// (alpha taken off); CLR_INVALID outside the DC's pixels or for an unknown DC.
COLORREF GetPixel(HDC hdc, int x, int y);

// Shows the source DC's pixels (premultiplied ARGB) as the whole content of a
// layered window; moves and sizes the window when a position or size is given.
BOOL UpdateLayeredWindow(HWND hwnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc,
                         POINT* pptSrc, COLORREF crKey, BLENDFUNCTION* pblend, DWORD flags);

// Blends the source DC's pixels (premultiplied ARGB, scaled to the
// destination size) over the destination with the constant alpha; the
// source's own alpha counts (AC_SRC_ALPHA is the only format).
BOOL AlphaBlend(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend);

namespace win32 {

// The cairo context an HDC draws with (null for an unknown DC). The context
// belongs to the DC; it is valid until the DC is released.
cairo_t* CairoFromDC(HDC hdc);

// Writes what the window presents, with its child windows, to a PNG file.
// A translucent window is written as the screen shows it: over the window
// it is translucent over where the screen does not composite, with its
// alpha where it does.
bool RenderWindowToPng(HWND hwnd, const std::wstring& windowsPath);

// Makes a top-level window translucent over the window `behind` (null makes
// it opaque again): its pixels keep their alpha (its back buffer starts
// clear instead of white). Where the screen composites, the screen blends
// them with whatever lies beneath; where it does not, the window is drawn
// over a copy of what `behind` shows at the place it covers, kept current
// as `behind` redraws, so that `behind` stays visible through it.
BOOL SetTranslucentOver(HWND hwnd, HWND behind);

}  // namespace win32
