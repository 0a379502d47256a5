// Drawing with cairo and pango: colours with alpha, gradients, borders and
// round corners, images with the kit's attribute language (file, source,
// dest, corner, fade, hole, mask, xtiled, ytiled) and text with the DT_
// alignment and ellipsis flags.
#pragma once

#include <vector>

#include "duilib/UIManager.h"

typedef struct _cairo cairo_t;

namespace DuiLib {

class CRenderEngine {
public:
    // Adds a rectangle with elliptic corners of radii rx and ry (clamped to
    // half the size) to the context's path; square corners when either is 0.
    static void PathRoundRect(cairo_t* cr, double x, double y, double w, double h, double rx,
                              double ry);
    // Decodes a PNG from the skin (zip or resource path); pixels of the mask
    // colour (0xRRGGBB, with any alpha set in dwMask) become transparent.
    static TImageInfo* LoadImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
    static TImageInfo* LoadImage(const std::vector<BYTE>& data, DWORD mask = 0);
    static void FreeImage(TImageInfo* image);

    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond,
                             bool bVertical);
    static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int width, int cx, int cy, DWORD dwPenColor);
    // Draws part rcBmpPart of the image into rcDest (clipped to rcPaint); a
    // non-empty rcCorners keeps those borders unscaled (nine-grid), hole
    // leaves the centre out.
    static void DrawImage(HDC hDC, const TImageInfo* image, const RECT& rcDest, const RECT& rcPaint,
                          const RECT& rcBmpPart, const RECT& rcCorners, bool bAlpha,
                          BYTE uFade = 255, bool hole = false, bool xtiled = false,
                          bool ytiled = false);
    // The pen of an arc: its width and colour, or a linear gradient from
    // dwColor to dwColor2 across rcGradient at fGradientAngle degrees
    // (clockwise from the x axis), repeated beyond; dwColor2 0 is a solid
    // pen. bRoundCaps rounds the arc's ends.
    struct TArcPen {
        int nWidth = 1;
        DWORD dwColor = 0xFF000000;
        DWORD dwColor2 = 0;
        RECT rcGradient{};
        double fGradientAngle = 0.0;
        bool bRoundCaps = false;
    };
    // An anti-aliased arc of the circle around (cx, cy) with the radius,
    // from fStartAngle (degrees, 0 at 3 o'clock) clockwise over fSweepAngle
    // degrees (360 or more: the whole circle), clipped to rcClip.
    static void DrawArc(HDC hDC, const RECT& rcClip, double cx, double cy, double radius,
                        double fStartAngle, double fSweepAngle, const TArcPen& pen);
    // The picture scaled into rc and clipped to the ellipse inscribed in rc,
    // then that ellipse's outline (nPenWidth, dwPenColor) inside the same
    // clip, so that its inner half shows. Nothing without a picture.
    static void DrawEllipseImage(HDC hDC, const TImageInfo* image, const RECT& rc, int nPenWidth,
                                 DWORD dwPenColor);

    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                const RECT& rcPaint, LPCTSTR pStrImage,
                                LPCTSTR pStrModify = nullptr);

    // Text in font iFont of the manager. With DT_CALCRECT nothing is drawn
    // and rc becomes the text's extent.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                         DWORD dwTextColor, int iFont, UINT uStyle);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont,
                            UINT uStyle);

    // A coloured part of a text (character offsets into the text).
    struct TextSpan {
        int nStart;
        int nLength;
        DWORD dwColor;
        bool bUnderline;
    };
    // DrawText with coloured spans; spanRects receives, per span, the
    // rectangles the span covers.
    static void DrawTextSpans(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                              DWORD dwTextColor, int iFont, UINT uStyle,
                              const std::vector<TextSpan>& spans,
                              std::vector<std::vector<RECT>>* spanRects);

    // Sets the cairo source to an ARGB colour.
    static void SetSourceColor(cairo_t* cr, DWORD color);
};

}  // namespace DuiLib
