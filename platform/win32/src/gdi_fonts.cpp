// GDI fonts over pango: logical fonts as pango font descriptions, measuring
// and drawing text through a DC's cairo context.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi_internal.h"
#include "win32/errors.h"
#include "win32/gdi_fonts.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

// Installed faces tried after the requested one: the requested face wins
// when it is installed, and CJK text always finds glyphs.
constexpr const char* kFallbackFamilies =
    "WenQuanYi Micro Hei,Noto Sans CJK SC,Droid Sans Fallback,sans-serif";
// The character height of lfHeight 0 and of the stock GUI font.
constexpr int kDefaultEmPixels = 12;
// A line holding Latin letters with ascender and descender and a CJK
// character: its height is the font's line height.
constexpr const char* kLineSample = "Ag\xE5\x9B\xBD";

// Holds one logical font: the LOGFONTW as given, the pango description built from it and its
// measured line height. Handles map to shared pointers, so a FontPtr taken by a caller keeps the
// Font and its description alive even after DeleteFontObject removes its map entry.
struct Font {
    LOGFONTW lf{};
    PangoFontDescription* desc = nullptr;
    int lineHeight = 0;
    // Set only for the DEFAULT_GUI_FONT object; DeleteFontObject keeps such fonts in the map.
    bool stock = false;
    // The Font owns desc and frees it here, once the last FontPtr to it is gone.
    ~Font() {
        if (desc) pango_font_description_free(desc);
    }
};
using FontPtr = std::shared_ptr<Font>;

std::mutex& FontMutex() {
    // Allocated and never freed, so the mutex stays usable from other static destructors at exit.
    static auto* m = new std::mutex;
    return *m;
}
// Maps a handle's numeric id to its font; every access goes through FontMutex.
std::unordered_map<uintptr_t, FontPtr>& Fonts() {
    static auto* m = new std::unordered_map<uintptr_t, FontPtr>;
    return *m;
}

// Returns a copy of the shared pointer, so the font stays valid after the lock is released;
// unknown or null handles give nullptr.
FontPtr FindFont(HGDIOBJ object) {
    std::lock_guard lock(FontMutex());
    auto it = Fonts().find(reinterpret_cast<uintptr_t>(object));
    return it == Fonts().end() ? nullptr : it->second;
}

// A scratch context for measuring outside any DC.
struct ScratchContext {
    // A 1x1 surface is enough because it is only used to build pango contexts and layouts for
    // measuring; nothing is drawn on it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~ScratchContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Puts the requested face first and the fallback families after it. An empty face name gives only
// the fallback list, with no leading comma.
std::string FamilyList(const std::wstring& face) {
    std::string family = ToUtf8(face);
    if (!family.empty()) family += ",";
    return family + kFallbackFamilies;
}

// Ascent + descent of the description at its current size, in pixels.
double CellHeight(cairo_t* cr, const PangoFontDescription* desc) {
    // A fresh pango context per call; the metrics and the context are both released before
    // returning the height.
    PangoContext* context = pango_cairo_create_context(cr);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, desc, nullptr);
    const double height =
        (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
        static_cast<double>(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    g_object_unref(context);
    return height;
}

// Builds a Font from a LOGFONTW. The em size comes from lfHeight; the line height comes from
// measuring a sample layout. Both use a scratch context, so no DC is needed.
FontPtr MakeFont(const LOGFONTW& lf, bool stock) {
    auto font = std::make_shared<Font>();
    font->lf = lf;
    // Forces a terminator inside the face array, so converting it never reads past LF_FACESIZE.
    font->lf.lfFaceName[LF_FACESIZE - 1] = L'\0';
    font->stock = stock;
    font->desc = pango_font_description_new();
    pango_font_description_set_family(font->desc, FamilyList(font->lf.lfFaceName).c_str());
    // FW_DONTCARE (0) becomes FW_NORMAL (400). The clamp keeps the value in pango's 100 to 1000
    // weight range, whose numbers match GDI weights, so the cast is direct.
    const LONG weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    pango_font_description_set_weight(
        font->desc, static_cast<PangoWeight>(std::clamp<LONG>(weight, 100, 1000)));
    pango_font_description_set_style(font->desc,
                                     lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    ScratchContext scratch;
    double em = kDefaultEmPixels;
    // A negative lfHeight is a character (em) height in pixels, so it is used as is. Zero keeps
    // kDefaultEmPixels.
    if (lf.lfHeight < 0) {
        em = -static_cast<double>(lf.lfHeight);
    } else if (lf.lfHeight > 0) {
        // A cell height: scale the em so that ascent + descent match it.
        constexpr double kProbe = 100.0;
        // The description is sized at 100 px once just to learn the ratio of cell height to em.
        // The final size set below overwrites it.
        pango_font_description_set_absolute_size(font->desc, kProbe * PANGO_SCALE);
        const double cell = CellHeight(scratch.cr, font->desc);
        // Scales linearly. For example, lfHeight 16 with a 117 px cell at the 100 px probe gives
        // em = 16 * 100 / 117 ≈ 13.7. If the metrics report no height, lfHeight is used directly
        // as the em.
        em = cell > 0 ? lf.lfHeight * kProbe / cell : lf.lfHeight;
    }
    pango_font_description_set_absolute_size(font->desc, em * PANGO_SCALE);

    PangoLayout* layout = pango_cairo_create_layout(scratch.cr);
    pango_layout_set_font_description(layout, font->desc);
    pango_layout_set_text(layout, kLineSample, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // Stored in whole pixels. Extents and fills later use it as the minimum line height, so short
    // or empty text still gets a full line.
    font->lineHeight = logical.height;
    g_object_unref(layout);
    return font;
}

HFONT AddFont(FontPtr font) {
    // The id is taken before the font lock, from the id space shared with DCs and bitmaps, so font
    // handles never collide with those objects.
    const uintptr_t id = NewGdiObjectId();
    std::lock_guard lock(FontMutex());
    Fonts()[id] = std::move(font);
    return reinterpret_cast<HFONT>(id);
}

HFONT StockGuiFont() {
    // Built once, on first use, by a thread-safe static initialiser. Every later call returns the
    // same handle.
    static HFONT stock = [] {
        LOGFONTW lf{};
        lf.lfHeight = -kDefaultEmPixels;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        wcscpy(lf.lfFaceName, L"宋体");
        return AddFont(MakeFont(lf, true));
    }();
    return stock;
}

// The font selected into the DC (the stock font when none was selected or
// the selected one is gone), with the DC's text state.
FontPtr FontOfDc(HDC hdc, DcTextState* state) {
    // Callers that only need the font pass null and get a throwaway state.
    DcTextState local;
    if (!state) state = &local;
    // An unknown DC yields nullptr; callers report that as ERROR_INVALID_HANDLE.
    if (!GetDcTextState(hdc, state)) return nullptr;
    // A null font handle, or a handle that has since been deleted, falls through to the stock
    // font.
    if (FontPtr font = state->font ? FindFont(state->font) : nullptr) return font;
    return FindFont(StockGuiFont());
}

// ---- Layouts ----

// Text with the character to underline (a '&' prefix), or -1.
struct Prepared {
    std::wstring text;
    int underline = -1;
};

// Removes '&' prefixes and records the index, in the stripped text, of the last prefixed
// character. For example, "&File" gives "File" with underline 0, and "a&&b" gives "a&b" with
// underline -1.
Prepared StripPrefixes(const std::wstring& text, UINT format) {
    Prepared out;
    if (format & DT_NOPREFIX) {
        out.text = text;
        return out;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            out.text += text[i];
            continue;
        }
        // The '&' is dropped along with the rest of the loop, so "x&" becomes "x".
        if (i + 1 >= text.size()) break;  // a trailing '&' shows nothing
        // A doubled "&&" copies one literal '&' and marks nothing. DT_HIDEPREFIX still strips the
        // prefix but records no underline.
        if (text[i + 1] != L'&' && !(format & DT_HIDEPREFIX))
            out.underline = static_cast<int>(out.text.size());
        out.text += text[++i];
    }
    return out;
}

// A layout of the text in the font. Single-line layouts keep line breaks as
// characters; a positive wrap width breaks lines at words (or characters).
PangoLayout* NewLayout(cairo_t* cr, const Font& font, const std::wstring& text, bool singleLine,
                       int wrapWidth = 0, int underline = -1) {
    // offsets maps UTF-16 indices of text to byte indices in utf8, which is the unit pango
    // attributes use.
    std::vector<int> offsets;
    const std::string utf8 = win32::ToUtf8WithOffsets(text, &offsets);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font.desc);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // Attributes created without explicit indices apply to the whole text.
    if (font.lf.lfUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    // Out-of-range indices, including the -1 "none" value, add no mark.
    if (underline >= 0 && underline < static_cast<int>(text.size())) {
        PangoAttribute* mark = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        // The mark spans from the underlined character's byte offset to the next entry in offsets,
        // so it covers a multi-byte character whole.
        mark->start_index = static_cast<guint>(offsets[static_cast<size_t>(underline)]);
        mark->end_index = static_cast<guint>(offsets[static_cast<size_t>(underline) + 1]);
        pango_attr_list_insert(attrs, mark);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // In single-paragraph mode, line breaks are drawn as glyphs instead of starting new lines.
    if (singleLine) pango_layout_set_single_paragraph_mode(layout, TRUE);
    // The width is in pixels and is scaled to pango units. WORD_CHAR breaks at words and splits a
    // word only when it alone is wider than the width.
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

PangoRectangle LogicalExtent(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return logical;
}

// Measures with a single-line layout, so any '\n' in the text counts as a glyph width, not a
// break.
int TextWidth(cairo_t* cr, const Font& font, const std::wstring& text) {
    PangoLayout* layout = NewLayout(cr, font, text, true);
    const int width = LogicalExtent(layout).width;
    g_object_unref(layout);
    return width;
}

// Cuts one line so that it fits the width: the longest start of it followed
// by "..." (the ellipsis alone when nothing else fits). The underlined
// character is dropped when it is cut away.
void EndEllipsis(cairo_t* cr, const Font& font, int width, std::wstring* line, int* underline) {
    // A line that already fits is left untouched; its underline index is kept too.
    if (TextWidth(cr, font, *line) <= width) return;
    static const std::wstring kEllipsis = L"...";
    // Binary search invariant: the first low characters plus "..." fit (or low is 0), and the
    // first high characters plus "..." do not, or high is the whole line, which was just shown not
    // to fit. This relies on widths growing with prefix length.
    size_t low = 0;  // fits (or nothing else does)
    size_t high = line->size();
    // For example, with 10 characters: mid 5 fits so low = 5, mid 7 does not so high = 7, mid 6
    // fits so low = 6. The result is the first 6 characters followed by "...".
    while (high - low > 1) {
        const size_t mid = (low + high) / 2;
        if (TextWidth(cr, font, line->substr(0, mid) + kEllipsis) <= width)
            low = mid;
        else
            high = mid;
    }
    *line = line->substr(0, low) + kEllipsis;
    // Only characters before low survive, so an underline at low or later has nothing left to
    // mark.
    if (*underline >= static_cast<int>(low)) *underline = -1;
}

// Uses only the three colour bytes of the COLORREF, each scaled from 0–255 to cairo's 0–1.
void SetSourceColor(cairo_t* cr, COLORREF color) {
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                         GetBValue(color) / 255.0);
}

// Fills behind the text in OPAQUE mode and shows the layout at (x, y).
void ShowLayout(cairo_t* cr, PangoLayout* layout, const DcTextState& state, double x, double y,
                const PangoRectangle& extent, int height) {
    // The fill starts at the layout's logical x offset and is as tall as the height passed in,
    // which callers make at least the font's line height.
    if (state.bkMode == OPAQUE) {
        SetSourceColor(cr, state.bkColor);
        cairo_rectangle(cr, x + extent.x, y, extent.width, height);
        cairo_fill(cr);
    }
    SetSourceColor(cr, state.textColor);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

// A negative count means a NUL-terminated string; a null text gives an empty string whatever the
// count.
std::wstring TextOf(LPCWSTR text, int count) {
    if (!text) return {};
    return count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
}

}  // namespace

bool IsFontObject(HGDIOBJ object) { return object && FindFont(object) != nullptr; }

// Returns false only when the handle is not a font. Stock fonts report success but stay
// registered.
bool DeleteFontObject(HGDIOBJ object) {
    std::lock_guard lock(FontMutex());
    auto it = Fonts().find(reinterpret_cast<uintptr_t>(object));
    if (it == Fonts().end()) return false;
    if (!it->second->stock) Fonts().erase(it);
    return true;
}

}  // namespace win32::detail

using namespace win32::detail;

// Without a LOGFONTW, nothing is allocated and the last error is set.
HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (!logFont) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AddFont(MakeFont(*logFont, false));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // lf was zero-filled and at most LF_FACESIZE - 1 characters are copied, so the face name stays
    // terminated.
    if (faceName) wcsncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

// Only DEFAULT_GUI_FONT is supported; any other index returns null.
HGDIOBJ GetStockObject(int object) {
    if (object == DEFAULT_GUI_FONT) return StockGuiFont();
    return nullptr;
}

// Serves font handles only. Any other handle fails with ERROR_INVALID_HANDLE.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    FontPtr font = FindFont(object);
    if (!font) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the size needed, which is sizeof(LOGFONTW).
    if (!buffer) return static_cast<int>(sizeof(LOGFONTW));
    if (size <= 0) return 0;
    // A smaller buffer receives a leading part of the LOGFONTW; the return value is the number of
    // bytes copied.
    const size_t bytes = std::min(static_cast<size_t>(size), sizeof(LOGFONTW));
    std::memcpy(buffer, &font->lf, bytes);
    return static_cast<int>(bytes);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    cairo_t* cr = win32::CairoFromDC(hdc);
    FontPtr font = cr ? FontOfDc(hdc, nullptr) : nullptr;
    // A DC without a cairo context or a font sets ERROR_INVALID_HANDLE. Bad arguments on a valid
    // DC set ERROR_INVALID_PARAMETER. Unlike DrawTextW, a negative count is rejected here.
    if (!font || !size || count < 0 || (!text && count > 0)) {
        SetLastError(font ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PangoLayout* layout = NewLayout(cr, *font, TextOf(text, count), true);
    const PangoRectangle logical = LogicalExtent(layout);
    g_object_unref(layout);
    size->cx = logical.width;
    // An empty string measures 0 wide by lineHeight tall.
    size->cy = std::max(logical.height, font->lineHeight);
    return TRUE;
}

// Lays out the text, then either reports its size (DT_CALCRECT) or draws it in rc. Ellipsis is
// applied per line for unwrapped text and by pango for wrapped text.
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format) {
    DcTextState state;
    cairo_t* cr = win32::CairoFromDC(hdc);
    FontPtr font = cr ? FontOfDc(hdc, &state) : nullptr;
    if (!font || !rc || (!text && count != 0)) {
        SetLastError(font ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    const bool single = (format & DT_SINGLELINE) != 0;
    // DT_WORDBREAK has no effect together with DT_SINGLELINE.
    const bool wrap = !single && (format & DT_WORDBREAK);
    const bool calc = (format & DT_CALCRECT) != 0;
    const int width = rc->right - rc->left;
    const int height = rc->bottom - rc->top;
    Prepared prepared = StripPrefixes(TextOf(text, count), format);

    // Lines that do not wrap are cut one by one.
    if ((format & DT_END_ELLIPSIS) && !calc && !wrap) {
        std::wstring result;
        size_t start = 0;
        int underline = -1;
        while (true) {
            // In single-line mode the whole text is treated as one line, so '\n' is kept inside
            // it.
            size_t end = single ? std::wstring::npos : prepared.text.find(L'\n', start);
            const bool last = end == std::wstring::npos;
            std::wstring line =
                prepared.text.substr(start, last ? std::wstring::npos : end - start);
            int mark = -1;
            const int lineStart = static_cast<int>(start);
            if (prepared.underline >= lineStart &&
                prepared.underline < lineStart + static_cast<int>(line.size()))
                mark = prepared.underline - lineStart;
            EndEllipsis(cr, *font, width, &line, &mark);
            if (mark >= 0) underline = static_cast<int>(result.size()) + mark;
            result += line;
            if (last) break;
            result += L'\n';
            start = end + 1;
        }
        prepared.underline = underline;
        prepared.text = std::move(result);
        // Copies the cut text back into the caller's string, NUL-terminated, so the caller can see
        // what was shown.
        if ((format & DT_MODIFYSTRING) && text) {
            auto* buffer = const_cast<LPWSTR>(text);
            std::copy(prepared.text.begin(), prepared.text.end(), buffer);
            buffer[prepared.text.size()] = L'\0';
        }
    }

    // Wrapping uses rc's width; unwrapped text is laid out with no width limit.
    PangoLayout* layout =
        NewLayout(cr, *font, prepared.text, single, wrap ? width : 0, prepared.underline);
    if (wrap && (format & DT_END_ELLIPSIS) && !calc) {
        // The height stays at least 1 so pango reads it as a pixel limit, not as a line count.
        // Lines beyond the limit are dropped and the last kept line ends in an ellipsis.
        pango_layout_set_height(layout, std::max(height, 1) * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    // Wrapped lines align in rc's width; other lines align with each other
    // and their block aligns in rc below.
    pango_layout_set_alignment(layout, (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                       : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
    const PangoRectangle logical = LogicalExtent(layout);
    const int textWidth = logical.width;
    // As in GetTextExtentPoint32W, empty or short text still takes a full line height.
    const int textHeight = std::max(logical.height, font->lineHeight);
    // Only the rect's right and bottom change, and nothing is drawn. The returned height matches
    // the new rect's height.
    if (calc) {
        g_object_unref(layout);
        rc->right = rc->left + textWidth;
        rc->bottom = rc->top + textHeight;
        return textHeight;
    }

    double x = rc->left;
    // Subtracting logical.x moves the block's visible left edge to where it should be. For
    // example, centring in rc 0..100 with textWidth 40 and logical.x 0 gives x = 30.
    if (!wrap) {
        if (format & DT_CENTER)
            x = rc->left + (width - textWidth) / 2 - logical.x;
        else if (format & DT_RIGHT)
            x = rc->right - textWidth - logical.x;
        else
            x = rc->left - logical.x;
    }
    // Vertical placement applies only with DT_SINGLELINE; other text starts at rc->top.
    int y = rc->top;
    if (single && (format & DT_VCENTER))
        y = rc->top + (height - textHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rc->bottom - textHeight;

    // The save/restore pair scopes both the clip and the source colours set by ShowLayout to this
    // call.
    cairo_save(cr);
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rc->left, rc->top, width, height);
        cairo_clip(cr);
    }
    ShowLayout(cr, layout, state, x, y, logical, textHeight);
    cairo_restore(cr);
    g_object_unref(layout);
    // With DT_VCENTER or DT_BOTTOM the result is the text's bottom, measured from rc->top. For
    // example, rc height 30 and textHeight 16 centred gives y offset 7 and a return of 23.
    // Otherwise the result is textHeight.
    return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? y + textHeight - rc->top : textHeight;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    DcTextState state;
    cairo_t* cr = win32::CairoFromDC(hdc);
    FontPtr font = cr ? FontOfDc(hdc, &state) : nullptr;
    if (!font || count < 0 || (!text && count > 0)) {
        SetLastError(font ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PangoLayout* layout = NewLayout(cr, *font, TextOf(text, count), true);
    const PangoRectangle logical = LogicalExtent(layout);
    cairo_save(cr);
    // (x, y) is the top-left corner of the layout; the opaque fill uses at least the font's line
    // height.
    ShowLayout(cr, layout, state, x, y, logical, std::max(logical.height, font->lineHeight));
    cairo_restore(cr);
    g_object_unref(layout);
    return TRUE;
}

namespace {

// Reads the DC's whole text state, replaces one field and writes the state back, returning the old
// value. An unknown DC gets the failure value and ERROR_INVALID_HANDLE.
template <typename Field>
COLORREF SwapState(HDC hdc, Field DcTextState::*field, Field value, COLORREF failure) {
    DcTextState state;
    if (!GetDcTextState(hdc, &state)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    // The result is cast to COLORREF to share one return type; SetBkMode casts it back to int.
    const Field old = state.*field;
    state.*field = value;
    SetDcTextState(hdc, state);
    return static_cast<COLORREF>(old);
}

// Unlike SwapState, this sets no last error for an unknown DC; it only returns the failure value.
template <typename Field>
Field ReadState(HDC hdc, Field DcTextState::*field, Field failure) {
    DcTextState state;
    if (!GetDcTextState(hdc, &state)) return failure;
    return state.*field;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    // Keeps only the low 24 bits, the RGB bytes that SetSourceColor reads.
    return SwapState(hdc, &DcTextState::textColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC hdc) {
    return ReadState(hdc, &DcTextState::textColor, static_cast<COLORREF>(CLR_INVALID));
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return SwapState(hdc, &DcTextState::bkColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC hdc) {
    return ReadState(hdc, &DcTextState::bkColor, static_cast<COLORREF>(CLR_INVALID));
}
int SetBkMode(HDC hdc, int mode) {
    // Modes other than TRANSPARENT and OPAQUE are rejected before the DC is consulted. The 0
    // returned then is the same value as the unknown-DC failure.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(SwapState(hdc, &DcTextState::bkMode, mode, 0));
}
int GetBkMode(HDC hdc) { return ReadState(hdc, &DcTextState::bkMode, 0); }

namespace win32 {

// The description belongs to the Font. It stays valid only while the font remains registered or
// someone else holds its FontPtr; the local pointer here is dropped on return.
const PangoFontDescription* FontDescriptionFromHFONT(HFONT font) {
    detail::FontPtr found = detail::FindFont(font);
    return found ? found->desc : nullptr;
}

}  // namespace win32
