// Drawing with cairo and pango.
#include "duilib/UIRender.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

namespace DuiLib {

namespace {

// Read position over an in-memory PNG buffer. pos only moves forward, by whole reads, and never
// passes size.
struct PngReader {
    const BYTE* data;
    size_t size;
    size_t pos;
};

// Stream callback for cairo's PNG loader. A request larger than the bytes left fails the whole
// decode instead of returning a short read. Because pos never exceeds size, the subtraction cannot
// wrap.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->size - reader->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data + reader->pos, length);
    reader->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Little-endian 32-bit read. The top byte is widened to uint32_t before shifting by 24 so a set
// high bit does not land in a signed int.
uint32_t Le32(const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Uncompressed 24- and 32-bit BMP files.
cairo_surface_t* DecodeBmp(const std::vector<BYTE>& data) {
    // 54 bytes is the 14-byte file header plus the 40-byte info header. The fields are read at
    // their fixed offsets: pixel data at 10, width at 18, height at 22, bit count at 28,
    // compression at 30.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
    const uint32_t offset = Le32(&data[10]);
    const int width = static_cast<int32_t>(Le32(&data[18]));
    const int rawHeight = static_cast<int32_t>(Le32(&data[22]));
    const int bpp = data[28] | (data[29] << 8);
    const uint32_t compression = Le32(&data[30]);
    // Only compression 0 and 3 pass. Channel masks are not read, so pixels are always taken as B,
    // G, R byte order.
    if (width <= 0 || rawHeight == 0 || (bpp != 24 && bpp != 32) ||
        (compression != 0 && compression != 3))
        return nullptr;
    // A negative header height marks rows stored top-down. The magnitude is the real height.
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Source rows are padded to a multiple of 4 bytes. For example, width 3 at 24 bpp is 9 bytes,
    // rounded up to 12.
    const size_t stride = ((static_cast<size_t>(width) * bpp / 8) + 3) & ~static_cast<size_t>(3);
    // Checks that every padded row lies inside the buffer before any row is read.
    if (offset + stride * height > data.size()) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int outStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Bottom-up files keep the last image row first, so output row y reads stored row
        // height-1-y.
        const BYTE* row =
            &data[offset + stride * static_cast<size_t>(rawHeight < 0 ? y : height - 1 - y)];
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * outStride);
        for (int x = 0; x < width; ++x) {
            const BYTE* p = row + static_cast<size_t>(x) * bpp / 8;
            // Any fourth byte of a 32-bit pixel is dropped and every pixel is made opaque. Because
            // of this, a loaded BMP never carries transparency of its own.
            out[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        }
    }
    // Required after writing to the image data directly, so cairo drops any cached copy of the
    // surface.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A context for measuring when no DC is given.
cairo_t* MeasureContext() {
    // One 1x1 surface and context per thread, made on first use and destroyed when the thread
    // ends. It serves only for measuring text layouts when there is nothing to draw on.
    thread_local struct Holder {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Holder() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    } holder;
    return holder.cr;
}

cairo_t* ContextOf(HDC hDC) {
    // A missing DC, or a DC with no cairo context, both fall back to the measuring context.
    cairo_t* cr = hDC ? win32::CairoFromDC(hDC) : nullptr;
    return cr ? cr : MeasureContext();
}

// A colour whose alpha byte is 0 is treated as fully opaque, so 0x00FF0000 becomes 0xFFFF0000 and
// colours written as plain 0xRRGGBB still show.
DWORD OpaqueIfNoAlpha(DWORD color) { return (color & 0xFF000000) ? color : (color | 0xFF000000); }

// Draws source part (sx, sy, sw, sh) of the surface into (dx, dy, dw, dh).
void DrawPart(cairo_t* cr, cairo_surface_t* image, int sx, int sy, int sw, int sh, int dx, int dy,
              int dw, int dh, double alpha, bool xtiled, bool ytiled) {
    // Any empty source or destination draws nothing. This is what lets nine-grid callers pass
    // zero-sized corners and edges unchecked.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // A sub-surface restricts sampling to the part, so padding or repeating happens at the part's
    // own edges instead of reading neighbouring pixels.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(image, sx, sy, sw, sh);
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    // After the translate and scale, the part's origin maps onto the destination corner. For
    // example, sw 10 and dw 30 give an x scale of 3.
    cairo_translate(cr, dx, dy);
    // A tiled axis keeps scale 1 so the repeat pattern tiles at the image's own size. With both
    // axes tiled, no scaling happens at all.
    if (!xtiled && !ytiled) {
        cairo_scale(cr, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
    } else if (!xtiled) {
        cairo_scale(cr, static_cast<double>(dw) / sw, 1.0);
    } else if (!ytiled) {
        cairo_scale(cr, 1.0, static_cast<double>(dh) / sh);
    }
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // When stretching, PAD repeats edge pixels so the filter does not blend the border with
    // transparent black.
    cairo_pattern_set_extend(pattern, (xtiled || ytiled) ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    // The source pattern holds its own reference to the sub-surface, so the local one is dropped
    // only after restore.
    cairo_restore(cr);
    cairo_surface_destroy(part);
}

// Reads "a,b,c,d" into a rectangle.
RECT ParseRectText(const std::wstring& text) {
    // Fields that are not given stay 0 and parsing stops at the first non-number. For example,
    // "10,20" gives {10, 20, 0, 0}, and "1 2,3,4" gives {1, 2, 3, 4}.
    RECT rc{0, 0, 0, 0};
    LONG* fields[] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
    const wchar_t* p = text.c_str();
    for (LONG* field : fields) {
        wchar_t* end = nullptr;
        *field = static_cast<LONG>(std::wcstol(p, &end, 10));
        if (end == p) break;
        p = end;
        while (*p == L',' || *p == L' ') ++p;
    }
    return rc;
}

// Parsed drawing options for one image. The zero rectangles mean "not given" to DrawImageString,
// fade 255 means fully opaque, and mask 0 means no mask colour.
struct ImageDesc {
    std::wstring file;
    std::wstring restype;
    RECT dest{0, 0, 0, 0};
    RECT source{0, 0, 0, 0};
    RECT corner{0, 0, 0, 0};
    DWORD mask = 0;
    BYTE fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
};

// Applies "key='value' key2='value'" (or a bare file name) to the description.
void ParseImageDesc(const std::wstring& text, ImageDesc& desc) {
    // Text with no '=' is taken whole as the file name. Empty text leaves the description
    // unchanged.
    if (text.find(L'=') == std::wstring::npos) {
        if (!text.empty()) desc.file = text;
        return;
    }
    size_t i = 0;
    // Later keys overwrite earlier ones. Since the function is called again for a modifier string,
    // the modifier's keys override the image string's.
    while (i < text.size()) {
        while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
        const size_t keyStart = i;
        while (i < text.size() && text[i] != L'=' && !std::iswspace(static_cast<wint_t>(text[i])))
            ++i;
        std::wstring key = text.substr(keyStart, i - keyStart);
        while (i < text.size() && text[i] != L'=') ++i;
        // A trailing key with no '=' ends parsing and is ignored.
        if (i >= text.size()) break;
        ++i;
        while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
        if (i >= text.size()) break;
        const wchar_t quote = text[i];
        std::wstring value;
        // A quoted value runs to the matching quote, or to the end of the text if none follows. An
        // unquoted value ends at the next whitespace.
        if (quote == L'\'' || quote == L'"') {
            const size_t end = text.find(quote, i + 1);
            value = text.substr(i + 1, (end == std::wstring::npos ? text.size() : end) - i - 1);
            i = end == std::wstring::npos ? text.size() : end + 1;
        } else {
            const size_t start = i;
            while (i < text.size() && !std::iswspace(static_cast<wint_t>(text[i]))) ++i;
            value = text.substr(start, i - start);
        }
        // Keys are matched without regard to case, but values are not: only the exact text "true"
        // sets a flag. Unknown keys are skipped.
        for (auto& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        if (key == L"file" || key == L"res")
            desc.file = value;
        else if (key == L"restype")
            desc.restype = value;
        else if (key == L"dest")
            desc.dest = ParseRectText(value);
        else if (key == L"source")
            desc.source = ParseRectText(value);
        else if (key == L"corner")
            desc.corner = ParseRectText(value);
        else if (key == L"mask") {
            const wchar_t* v = value.c_str();
            // The mask is hexadecimal with an optional '#', so "#FF00FF" gives 0x00FF00FF.
            if (*v == L'#') ++v;
            desc.mask = static_cast<DWORD>(std::wcstoul(v, nullptr, 16));
        } else if (key == L"fade")
            desc.fade = static_cast<BYTE>(std::wcstol(value.c_str(), nullptr, 10));
        else if (key == L"hole")
            desc.hole = value == L"true";
        else if (key == L"xtiled")
            desc.xtiled = value == L"true";
        else if (key == L"ytiled")
            desc.ytiled = value == L"true";
    }
}

}  // namespace

// DWORDs are read as 0xAARRGGBB. Unlike OpaqueIfNoAlpha, this uses the alpha byte as given, so
// alpha 0 paints nothing.
void CRenderEngine::SetSourceColor(cairo_t* cr, DWORD color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

namespace {

void AddColorStop(cairo_pattern_t* pattern, double offset, DWORD c) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, ((c >> 16) & 0xFF) / 255.0,
                                      ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                      ((c >> 24) & 0xFF) / 255.0);
}

// A linear gradient at the angle (degrees, clockwise from the x axis) that
// runs from the first colour at the rectangle's first corner along that
// direction to the second colour at its last corner; repeated beyond.
cairo_pattern_t* AngleGradient(const RECT& rc, double angle, DWORD first, DWORD second) {
    // Angles increase clockwise because y points down, so 90 degrees runs top to bottom.
    const double rad = angle * M_PI / 180.0;
    const double dx = std::cos(rad), dy = std::sin(rad);
    const double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
    // Half the rectangle's extent along the direction.
    const double reach =
        (std::fabs(dx) * (rc.right - rc.left) + std::fabs(dy) * (rc.bottom - rc.top)) / 2.0;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(cx - dx * reach, cy - dy * reach,
                                                           cx + dx * reach, cy + dy * reach);
    AddColorStop(pattern, 0.0, first);
    AddColorStop(pattern, 1.0, second);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    return pattern;
}

// The ellipse inscribed in the rectangle as the context's path.
void EllipsePath(cairo_t* cr, const RECT& rc) {
    const double w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Clears any earlier path so only the ellipse is left. The scale is undone before returning,
    // because cairo keeps path points in device space; a later stroke's line width is then not
    // distorted by the ellipse's scale.
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, rc.left + w / 2.0, rc.top + h / 2.0);
    cairo_scale(cr, w / 2.0, h / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

}  // namespace

// Angles are in degrees, clockwise from the x axis. A sweep of 360 or more draws a full circle,
// and a zero or negative sweep or radius draws nothing.
void CRenderEngine::DrawArc(HDC hDC, const RECT& rcClip, double cx, double cy, double radius,
                            double fStartAngle, double fSweepAngle, const TArcPen& pen) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr || radius <= 0 || fSweepAngle <= 0) return;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_rectangle(cr, rcClip.left, rcClip.top, rcClip.right - rcClip.left,
                    rcClip.bottom - rcClip.top);
    cairo_clip(cr);
    cairo_new_path(cr);
    if (fSweepAngle >= 360.0) {
        cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    } else {
        const double start = fStartAngle * M_PI / 180.0;
        cairo_arc(cr, cx, cy, radius, start, start + fSweepAngle * M_PI / 180.0);
    }
    cairo_pattern_t* gradient = nullptr;
    // A non-zero second colour selects the angled gradient over pen.rcGradient. Otherwise the
    // solid first colour is used, alpha included.
    if (pen.dwColor2 != 0) {
        gradient = AngleGradient(pen.rcGradient, pen.fGradientAngle, pen.dwColor, pen.dwColor2);
        cairo_set_source(cr, gradient);
    } else {
        SetSourceColor(cr, pen.dwColor);
    }
    cairo_set_line_width(cr, pen.nWidth);
    cairo_set_line_cap(cr, pen.bRoundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
    // cairo_set_source took its own reference, so the local pattern is released once the stroke is
    // done.
    if (gradient) cairo_pattern_destroy(gradient);
    cairo_restore(cr);
}

// Scales the whole image to fill rc, shows it only inside the inscribed ellipse, then strokes the
// same ellipse with the pen.
void CRenderEngine::DrawEllipseImage(HDC hDC, const TImageInfo* image, const RECT& rc,
                                     int nPenWidth, DWORD dwPenColor) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (!cr || !image || !image->surface || w <= 0 || h <= 0 || image->nX <= 0 || image->nY <= 0)
        return;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    // The circle narrows the DC's own clip (the area being painted).
    EllipsePath(cr, rc);
    cairo_clip(cr);
    // The inner save limits the image scale to the paint. The outer restore later removes the
    // ellipse clip.
    cairo_save(cr);
    cairo_translate(cr, rc.left, rc.top);
    cairo_scale(cr, static_cast<double>(w) / image->nX, static_cast<double>(h) / image->nY);
    cairo_set_source_surface(cr, image->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    // cairo_clip consumed the path, so the ellipse is built again for the outline stroke.
    EllipsePath(cr, rc);
    SetSourceColor(cr, dwPenColor);
    cairo_set_line_width(cr, nPenWidth);
    cairo_stroke(cr);
    cairo_restore(cr);
}

TImageInfo* CRenderEngine::LoadImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
    if (!bitmap || !*bitmap) return nullptr;
    std::vector<BYTE> data;
    // A non-empty type means a Win32 resource in the resource module, located by name and type.
    // Otherwise the name is read as a file through the paint manager. Either way, the bytes are
    // copied into data before decoding.
    if (type && *type) {
        HMODULE module = CPaintManagerUI::GetResourceDll();
        HRSRC res = FindResourceW(module, bitmap, type);
        HGLOBAL global = res ? LoadResource(module, res) : nullptr;
        const BYTE* bytes = global ? static_cast<const BYTE*>(LockResource(global)) : nullptr;
        if (!bytes) return nullptr;
        data.assign(bytes, bytes + SizeofResource(module, res));
    } else if (!CPaintManagerUI::ReadResourceFile(bitmap, data)) {
        return nullptr;
    }
    return LoadImage(data, mask);
}

TImageInfo* CRenderEngine::LoadImage(const std::vector<BYTE>& data, DWORD mask) {
    cairo_surface_t* surface = nullptr;
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // PNG is recognised by its 8-byte signature. Any other data is tried as BMP, which rejects
    // anything else.
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
        // The reader lives on the stack, which is enough because cairo reads the whole stream
        // within this call.
        PngReader reader{data.data(), data.size(), 0};
        surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    } else {
        surface = DecodeBmp(data);
    }
    if (!surface) return nullptr;
    // cairo reports a failed PNG decode through an error surface rather than a null pointer, so
    // the status must be checked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Work on ARGB32 pixels whatever the file held.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        // Painting onto a new ARGB32 surface converts formats. For example, an RGB24 PNG comes out
        // with every alpha at 0xFF.
        cairo_surface_t* argb =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                       cairo_image_surface_get_height(surface));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        surface = argb;
    }
    // Flushes pending drawing before the pixel data is read and written directly.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    // Without a mask colour the pixels stay as they are, and the look ends
    // at the first one that is not opaque.
    const bool masked = mask != 0;
    bool alpha = false;
    // With a mask, every pixel is visited. Without one, the inner break ends the row and the loop
    // test ends the scan at the first non-opaque pixel, since all that is wanted then is bAlpha.
    for (int y = 0; y < height && (masked || !alpha); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Only fully opaque pixels whose RGB matches the mask become 0, which is transparent
            // in cairo's premultiplied format. For example, mask 0xFF00FF turns 0xFFFF00FF into 0.
            if (masked && (row[x] & 0x00FFFFFF) == (mask & 0x00FFFFFF) && (row[x] >> 24) == 0xFF)
                row[x] = 0;
            if ((row[x] >> 24) != 0xFF) {
                alpha = true;
                if (!masked) break;
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    // The caller owns the returned info and the surface inside it, and releases both with
    // FreeImage.
    auto* info = new TImageInfo;
    info->surface = surface;
    info->nX = width;
    info->nY = height;
    info->bAlpha = alpha;
    info->dwMask = mask;
    return info;
}

void CRenderEngine::FreeImage(TImageInfo* image) {
    if (!image) return;
    if (image->surface) cairo_surface_destroy(image->surface);
    delete image;
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
    // A colour with alpha byte 0 draws nothing here, unlike DrawLine and DrawRoundRect, which make
    // it opaque. So 0xFF000000 draws black but 0x000000 is skipped.
    if (color <= 0x00FFFFFF) return;
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr) return;
    cairo_save(cr);
    SetSourceColor(cr, color);
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_fill(cr);
    cairo_restore(cr);
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond,
                                 bool bVertical) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr) return;
    // Vertical runs from the first colour at top to the second at bottom. Otherwise it runs left
    // to right, using both colours' alpha as given.
    cairo_pattern_t* pattern = bVertical ? cairo_pattern_create_linear(0, rc.top, 0, rc.bottom)
                                         : cairo_pattern_create_linear(rc.left, 0, rc.right, 0);
    for (auto [offset, c] : {std::pair<double, DWORD>{0.0, dwFirst}, {1.0, dwSecond}})
        cairo_pattern_add_color_stop_rgba(pattern, offset, ((c >> 16) & 0xFF) / 255.0,
                                          ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                          ((c >> 24) & 0xFF) / 255.0);
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr || nSize <= 0) return;
    cairo_save(cr);
    SetSourceColor(cr, OpaqueIfNoAlpha(dwPenColor));
    cairo_set_line_width(cr, nSize);
    // The half-pixel offset puts a 1-pixel line on pixel centres, so it covers one row or column
    // instead of two half-lit ones.
    cairo_move_to(cr, rc.left + 0.5, rc.top + 0.5);
    cairo_line_to(cr, rc.right + 0.5, rc.bottom + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
    // Zero radii make PathRoundRect emit a plain rectangle.
    DrawRoundRect(hDC, rc, nSize, 0, 0, dwPenColor);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int width, int cx, int cy,
                                  DWORD dwPenColor) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr || width <= 0) return;
    cairo_save(cr);
    SetSourceColor(cr, OpaqueIfNoAlpha(dwPenColor));
    cairo_set_line_width(cr, width);
    // The path is inset by half the pen width so the stroke stays inside rc. For example, rc
    // 0,0,100,50 with width 2 strokes a path at (1,1), 98 by 48. cx and cy are halved into radii.
    const double half = width / 2.0;
    CRenderEngine::PathRoundRect(cr, rc.left + half, rc.top + half, rc.right - rc.left - width,
                                 rc.bottom - rc.top - width, cx / 2.0, cy / 2.0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void CRenderEngine::DrawImage(HDC hDC, const TImageInfo* image, const RECT& rcDest,
                              const RECT& rcPaint, const RECT& rcBmpPart, const RECT& rc, bool,
                              BYTE uFade, bool hole, bool xtiled, bool ytiled) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    // A fade of 0 would be invisible, so drawing stops early.
    if (!cr || !image || !image->surface || uFade == 0) return;
    RECT clip;
    // Drawing is clipped to where the destination meets the paint area. If they do not meet,
    // nothing is drawn.
    if (!IntersectRects(&clip, rcDest, rcPaint)) return;
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    const double alpha = uFade / 255.0;
    cairo_surface_t* s = image->surface;
    const RECT& d = rcDest;
    const RECT& b = rcBmpPart;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    // rc holds nine-grid insets: left, top, right and bottom widths kept at full size. For
    // example, source 30x30 with insets of 10 into dest 100x40 stretches the 10x10 middle to 80x20
    // and the top edge to 80x10. The unnamed bool is not used.
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    // Middle.
    if (!hole)
        DrawPart(cr, s, b.left + rc.left, b.top + rc.top, bw - rc.left - rc.right,
                 bh - rc.top - rc.bottom, d.left + rc.left, d.top + rc.top, dw - rc.left - rc.right,
                 dh - rc.top - rc.bottom, alpha, xtiled, ytiled);
    // With no insets, only the middle is drawn. When some insets are 0, DrawPart's size check
    // skips the empty pieces. Edges and corners ignore the tiling flags; only the middle tiles.
    if (rc.left > 0 || rc.top > 0 || rc.right > 0 || rc.bottom > 0) {
        // Corners, unscaled.
        DrawPart(cr, s, b.left, b.top, rc.left, rc.top, d.left, d.top, rc.left, rc.top, alpha,
                 false, false);
        DrawPart(cr, s, b.right - rc.right, b.top, rc.right, rc.top, d.right - rc.right, d.top,
                 rc.right, rc.top, alpha, false, false);
        DrawPart(cr, s, b.left, b.bottom - rc.bottom, rc.left, rc.bottom, d.left,
                 d.bottom - rc.bottom, rc.left, rc.bottom, alpha, false, false);
        DrawPart(cr, s, b.right - rc.right, b.bottom - rc.bottom, rc.right, rc.bottom,
                 d.right - rc.right, d.bottom - rc.bottom, rc.right, rc.bottom, alpha, false,
                 false);
        // Edges, stretched along their length.
        DrawPart(cr, s, b.left + rc.left, b.top, bw - rc.left - rc.right, rc.top, d.left + rc.left,
                 d.top, dw - rc.left - rc.right, rc.top, alpha, false, false);
        DrawPart(cr, s, b.left + rc.left, b.bottom - rc.bottom, bw - rc.left - rc.right, rc.bottom,
                 d.left + rc.left, d.bottom - rc.bottom, dw - rc.left - rc.right, rc.bottom, alpha,
                 false, false);
        DrawPart(cr, s, b.left, b.top + rc.top, rc.left, bh - rc.top - rc.bottom, d.left,
                 d.top + rc.top, rc.left, dh - rc.top - rc.bottom, alpha, false, false);
        DrawPart(cr, s, b.right - rc.right, b.top + rc.top, rc.right, bh - rc.top - rc.bottom,
                 d.right - rc.right, d.top + rc.top, rc.right, dh - rc.top - rc.bottom, alpha,
                 false, false);
    }
    cairo_restore(cr);
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    // Returns false when there is no manager, no image string, no file name or no loadable image.
    // Otherwise it returns true, even when nothing ends up drawn.
    if (!pManager || !pStrImage || !*pStrImage) return false;
    ImageDesc desc;
    ParseImageDesc(pStrImage, desc);
    // The modifier is applied over the image string, so its keys win. This is how a caller can
    // adjust one option, such as dest, without restating the rest.
    if (pStrModify) ParseImageDesc(pStrModify, desc);
    if (desc.file.empty()) return false;
    const TImageInfo* image = pManager->GetImageEx(
        desc.file.c_str(), desc.restype.empty() ? nullptr : desc.restype.c_str(), desc.mask);
    if (!image) return false;
    RECT dest = rcItem;
    // dest is an offset from the item's top-left, with right and bottom capped at the item's
    // edges. For example, item (100,50)-(300,70) with dest 0,0,50,20 draws at (100,50)-(150,70).
    if (desc.dest.left != 0 || desc.dest.top != 0 || desc.dest.right != 0 ||
        desc.dest.bottom != 0) {
        dest.left = rcItem.left + desc.dest.left;
        dest.top = rcItem.top + desc.dest.top;
        dest.right = std::min<LONG>(rcItem.left + desc.dest.right, rcItem.right);
        dest.bottom = std::min<LONG>(rcItem.top + desc.dest.bottom, rcItem.bottom);
    }
    RECT source = desc.source;
    // An all-zero source means the whole image. Either way, right and bottom are capped at the
    // image size.
    if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0) {
        source = RECT{0, 0, image->nX, image->nY};
    }
    source.right = std::min<LONG>(source.right, image->nX);
    source.bottom = std::min<LONG>(source.bottom, image->nY);
    RECT clip;
    // A destination entirely outside the item counts as handled and draws nothing.
    if (!IntersectRects(&clip, dest, rcItem)) return true;
    DrawImage(hDC, image, dest, rcPaint, source, desc.corner, image->bAlpha, desc.fade, desc.hole,
              desc.xtiled, desc.ytiled);
    return true;
}

namespace {

PangoLayout* MakeLayout(cairo_t* cr, TFontInfo* font, const std::string& text, int width,
                        UINT uStyle, PangoAttrList* attrs) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    if (font && font->desc) pango_layout_set_font_description(layout, font->desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // The underline attribute is left with its default range, so it covers the whole text.
    if (font && font->bUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // The layout keeps its own reference to the list, which is why the caller can release attrs
    // right after this call.
    pango_layout_set_attributes(layout, attrs);
    // In single-line mode, a width is set only to ellipsize, so the line never wraps. Horizontal
    // placement is then left to the caller.
    if (uStyle & DT_SINGLELINE) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if ((uStyle & DT_END_ELLIPSIS) && width > 0) {
            pango_layout_set_width(layout, width * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else if (width > 0) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (uStyle & DT_END_ELLIPSIS) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_alignment(layout, (uStyle & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                           : (uStyle & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
    }
    return layout;
}

}  // namespace

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                             DWORD dwTextColor, int iFont, UINT uStyle) {
    DrawTextSpans(hDC, pManager, rc, pstrText, dwTextColor, iFont, uStyle, {}, nullptr);
}

void CRenderEngine::DrawTextSpans(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                                  DWORD dwTextColor, int iFont, UINT uStyle,
                                  const std::vector<TextSpan>& spans,
                                  std::vector<std::vector<RECT>>* spanRects) {
    // Every span gets an entry, empty to start with, even when nothing is drawn.
    if (spanRects) spanRects->assign(spans.size(), {});
    if (!pstrText) pstrText = L"";
    const bool calc = (uStyle & DT_CALCRECT) != 0;
    // Without a DC the text is only laid out (extents, span rectangles).
    cairo_t* target = hDC ? win32::CairoFromDC(hDC) : nullptr;
    // With no surface to draw on, no measuring requested and no span rectangles wanted, there is
    // no work to do.
    if (!target && !calc && !spanRects) return;
    cairo_t* cr = target ? target : ContextOf(nullptr);
    TFontInfo* font = pManager ? pManager->GetFontInfo(iFont) : nullptr;
    std::vector<int> offsets;
    const std::wstring wide = pstrText;
    // offsets maps each UTF-16 index of the text to a byte index in the UTF-8 string that Pango
    // works on.
    const std::string text = win32::ToUtf8WithOffsets(wide, &offsets);
    PangoAttrList* attrs = pango_attr_list_new();
    for (const TextSpan& span : spans) {
        // Span ranges are clamped to the text. For example, with 5 characters, nStart 3 and
        // nLength 10 cover 3 to 5, and a negative start becomes 0.
        const int start = std::clamp(span.nStart, 0, static_cast<int>(wide.size()));
        const int end =
            std::clamp(span.nStart + span.nLength, start, static_cast<int>(wide.size()));
        // Each 8-bit channel times 257 fills Pango's 16-bit range, so 0xFF becomes 0xFFFF. The
        // span's alpha byte is not used.
        PangoAttribute* colour =
            pango_attr_foreground_new(static_cast<guint16>(((span.dwColor >> 16) & 0xFF) * 257),
                                      static_cast<guint16>(((span.dwColor >> 8) & 0xFF) * 257),
                                      static_cast<guint16>((span.dwColor & 0xFF) * 257));
        colour->start_index = static_cast<guint>(offsets[start]);
        colour->end_index = static_cast<guint>(offsets[end]);
        pango_attr_list_insert(attrs, colour);
        if (span.bUnderline) {
            PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            underline->start_index = static_cast<guint>(offsets[start]);
            underline->end_index = static_cast<guint>(offsets[end]);
            pango_attr_list_insert(attrs, underline);
        }
    }
    const int width = rc.right - rc.left;
    PangoLayout* layout =
        MakeLayout(cr, font, text, calc && !(uStyle & DT_WORDBREAK) ? 0 : width, uStyle, attrs);
    pango_attr_list_unref(attrs);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const int textWidth = logical.width;
    // The font's height is a floor, so empty or short text still measures at least one line.
    const int textHeight = std::max(logical.height, font ? font->iHeight : 0);
    // When measuring, rc keeps its left and top and is resized to the text. Nothing is drawn, and
    // span rectangles stay empty.
    if (calc) {
        rc.right = rc.left + textWidth;
        rc.bottom = rc.top + textHeight;
        g_object_unref(layout);
        return;
    }
    int x = rc.left;
    // Wrapped layouts were already aligned by Pango inside the width. Other layouts are placed
    // here. For example, width 100 and text width 40 centred gives x = left + 30, and text wider
    // than rc starts left of it and is clipped.
    const bool laidOut = !(uStyle & DT_SINGLELINE) && width > 0;
    if (!laidOut) {
        if (uStyle & DT_CENTER)
            x = rc.left + (width - textWidth) / 2;
        else if (uStyle & DT_RIGHT)
            x = rc.right - textWidth;
    }
    int y = rc.top;
    if (uStyle & DT_VCENTER)
        y = rc.top + (rc.bottom - rc.top - textHeight) / 2;
    else if (uStyle & DT_BOTTOM)
        y = rc.bottom - textHeight;
    if (target) {
        cairo_save(cr);
        cairo_rectangle(cr, rc.left, rc.top, width, rc.bottom - rc.top);
        // The clip hides any text that spills outside rc. Text whose colour has alpha 0 is drawn
        // opaque, and span colours override it where they apply.
        cairo_clip(cr);
        SetSourceColor(cr, OpaqueIfNoAlpha(dwTextColor));
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    }
    if (spanRects) {
        for (size_t i = 0; i < spans.size(); ++i) {
            const int start = std::clamp(spans[i].nStart, 0, static_cast<int>(wide.size()));
            const int end = std::clamp(spans[i].nStart + spans[i].nLength, start,
                                       static_cast<int>(wide.size()));
            for (int c = start; c < end; ++c) {
                PangoRectangle pos;
                // Positions are in Pango units relative to the layout origin, so they are
                // converted to pixels and shifted by the same x and y used for drawing.
                pango_layout_index_to_pos(layout, offsets[c], &pos);
                // Right-to-left characters report a negative width, which is flipped so left stays
                // below right.
                if (pos.width < 0) {
                    pos.x += pos.width;
                    pos.width = -pos.width;
                }
                RECT r{x + PANGO_PIXELS(pos.x), y + PANGO_PIXELS(pos.y),
                       x + PANGO_PIXELS(pos.x + pos.width), y + PANGO_PIXELS(pos.y + pos.height)};
                auto& rects = (*spanRects)[i];
                // A character on the same line that starts within a pixel of the previous
                // rectangle's right edge extends that rectangle. So each span gets one rectangle
                // per line it covers, unless the run is broken.
                if (!rects.empty() && rects.back().top == r.top && rects.back().right >= r.left - 1)
                    rects.back().right = std::max(rects.back().right, r.right);
                else
                    rects.push_back(r);
            }
        }
    }
    g_object_unref(layout);
}

SIZE CRenderEngine::GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont,
                                UINT uStyle) {
    // The 9999 bounds only give a non-zero width. Forcing single-line measuring without word
    // breaks makes the result the unwrapped extent of one line, and colour 0 is never used.
    RECT rc{0, 0, 9999, 9999};
    DrawText(hDC, pManager, rc, pstrText, 0, iFont,
             (uStyle & ~DT_WORDBREAK) | DT_CALCRECT | DT_SINGLELINE);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void CRenderEngine::PathRoundRect(cairo_t* cr, double x, double y, double w, double h, double rx,
                                  double ry) {
    // A zero or negative radius on either axis gives a square-cornered rectangle.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Radii are capped at half the size, so opposite corners can meet but never overlap.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    // A new sub-path keeps the first arc from being joined by a line to an earlier current point.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    // Each corner is a quarter of a unit circle scaled to rx by ry, giving elliptical corners.
    // They are traced clockwise from the top right, and cairo joins consecutive arcs with straight
    // edges.
    cairo_translate(cr, x + w - rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
    cairo_restore(cr);
    // Closing the path adds the top edge back to the first arc's start.
    cairo_close_path(cr);
}

}  // namespace DuiLib
