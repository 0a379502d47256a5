// AlphaBlend: one DC's pixels over another's with a constant alpha.
#include <cairo.h>

#include "win32/painting.h"

BOOL AlphaBlend(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend) {
    cairo_t* dest = win32::CairoFromDC(hdcDest);
    cairo_t* source = win32::CairoFromDC(hdcSrc);
    if (!dest || !source || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0 ||
        blend.BlendOp != AC_SRC_OVER) {
        return FALSE;
    }
    cairo_surface_t* pixels = cairo_get_target(source);
    // Flushes the source surface so drawing still pending on it reaches its pixels before they are
    // read.
    cairo_surface_flush(pixels);
    cairo_save(dest);
    cairo_rectangle(dest, xDest, yDest, wDest, hDest);
    cairo_clip(dest);
    cairo_translate(dest, xDest, yDest);
    // Maps the source rectangle onto the destination one: wSrc 50 and wDest 100 give a scale of
    // 2.0.
    cairo_scale(dest, double(wDest) / wSrc, double(hDest) / hSrc);
    // The offset is in source units, so source point (xSrc, ySrc) lands at (xDest, yDest).
    cairo_set_source_surface(dest, pixels, -xSrc, -ySrc);
    cairo_set_operator(dest, CAIRO_OPERATOR_OVER);
    // SourceConstantAlpha 255 paints fully opaque, 128 at about half.
    cairo_paint_with_alpha(dest, blend.SourceConstantAlpha / 255.0);
    cairo_restore(dest);
    return TRUE;
}
