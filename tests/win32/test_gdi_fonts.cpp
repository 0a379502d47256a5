// GDI fonts: sizes and weights as measured, face fallback, font objects and
// a DC's selection, DrawTextW's extents, cutting, prefixes and placement.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dib_canvas.h"

namespace {

// The font request passed to Make. A negative height gives the em height in pixels and a positive
// one gives the cell height. The default face is one the fallback test expects to measure exactly
// like the fallback face.
struct Spec {
    int height;
    int weight = FW_NORMAL;
    const wchar_t* face = L"微软雅黑";
};

// Only height, weight and face vary; width 0 lets GDI choose the width. The caller owns the
// returned HFONT and must deselect it before calling DeleteObject.
HFONT Make(const Spec& spec) {
    return CreateFontW(spec.height, 0, 0, 0, spec.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, spec.face);
}

// A screen DC with a font selected, for measuring.
class Measure {
public:
    // dc_ is declared first, so GetDC runs before Make and before this body. old_ keeps the DC's
    // previous font for the destructor.
    explicit Measure(const Spec& spec) : font_(Make(spec)) { old_ = SelectObject(dc_, font_); }
    // The old font goes back in before our font is deleted, so the deleted font is never the DC's
    // selection. Only then is the screen DC released.
    ~Measure() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
        ReleaseDC(nullptr, dc_);
    }
    // Starting at {-1, -1} makes a failed call show up as negative sizes. EXPECT_TRUE records the
    // failure without stopping the test.
    SIZE Extent(const std::wstring& text) const {
        SIZE size{-1, -1};
        EXPECT_TRUE(GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size));
        return size;
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = GetDC(nullptr);
    HFONT font_;
    HGDIOBJ old_;
};

// Each call builds a temporary Measure, so every width comes from a freshly created, selected and
// freed font.
LONG Width(const Spec& spec, const std::wstring& text) { return Measure(spec).Extent(text).cx; }

TEST(GdiFontsTest, ExtentsFollowCharacterHeightAndText) {
    // CJK glyphs are one em wide: a negative height is the em in pixels.
    const struct {
        Spec spec;
        std::wstring text;
        LONG width;
    } exact[] = {
        {{-16}, L"", 0},
        {{-16}, L"国国国国", 64},
        {{-32}, L"国国国国", 128},
        {{-32, FW_NORMAL, L"No Such Face At All"}, L"中文", 64},
    };
    // Width is glyph count times em: 4 x 16 = 64 and 4 x 32 = 128. An unknown face still gives 2 x
    // 32 = 64, so fallback keeps the requested height. Empty text measures 0.
    for (const auto& c : exact) {
        SCOPED_TRACE(testing::Message() << c.spec.height << " " << win32::ToUtf8(c.text));
        EXPECT_EQ(Width(c.spec, c.text), c.width);
    }

    const struct {
        const char* what;
        Spec narrow;
        std::wstring narrowText;
        Spec wide;
        std::wstring wideText;
    } wider[] = {
        {"bold",
         {-16, FW_NORMAL, L"DejaVu Sans"},
         L"Hello",
         {-16, FW_BOLD, L"DejaVu Sans"},
         L"Hello"},
        {"larger", {-12}, L"Hello", {-24}, L"Hello"},
        {"cell height below character height", {16}, L"国国", {-16}, L"国国"},
        {"longer", {-16}, L"Hello", {-16}, L"Hello, world"},
        {"Chinese", {-16}, L"ab", {-16}, L"中文"},
    };
    // Each pair must grow strictly. In the cell-height pair, +16 asks for a 16-pixel cell that
    // includes internal leading, so its em is smaller and two glyphs come out narrower than at
    // -16.
    for (const auto& c : wider) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(Width(c.narrow, c.narrowText), Width(c.wide, c.wideText));
    }
}

TEST(GdiFontsTest, MissingFacesFallBackToTheInstalledCjkFace) {
    for (const wchar_t* text : {L"ID: 1234567890abcdef", L"加载资源文件失败"}) {
        SCOPED_TRACE(win32::ToUtf8(text));
        // Both strings, one Latin and one CJK, must measure the same under an unlisted face and a
        // nonexistent face as under this face, so all three must resolve to one font.
        const LONG fallback = Width({-14, FW_NORMAL, L"WenQuanYi Micro Hei"}, text);
        EXPECT_EQ(Width({-14, FW_NORMAL, L"微软雅黑"}, text), fallback);
        EXPECT_EQ(Width({-14, FW_NORMAL, L"Nowhere Sans"}, text), fallback);
    }
}

TEST(GdiFontsTest, HeightBelongsToTheFontAndMatchesDrawTextCalcRect) {
    Measure small({-12});
    Measure large({-24});
    // cy is the font's height, not the text's. Empty text and text containing a CJK glyph give the
    // same value, and that value is above the 12-pixel em.
    EXPECT_EQ(small.Extent(L"").cy, small.Extent(L"Hello 国").cy);
    EXPECT_GT(small.Extent(L"").cy, 12);
    EXPECT_GT(large.Extent(L"x").cy, small.Extent(L"x").cy);

    for (const Measure* m : {&small, &large}) {
        for (const wchar_t* text : {L"", L"Hello", L"ID: 1234567890abcdef", L"加载资源文件失败"}) {
            SCOPED_TRACE(win32::ToUtf8(text));
            const SIZE extent = m->Extent(text);
            // The rect starts empty at (10, 20). DT_CALCRECT should only move right and bottom,
            // and its return value is the text height, which must match the extent's cy.
            RECT rc{10, 20, 10, 20};
            const int height = DrawTextW(m->dc(), text, -1, &rc, DT_CALCRECT | DT_SINGLELINE);
            EXPECT_EQ(rc.right - rc.left, extent.cx);
            EXPECT_EQ(rc.bottom - rc.top, extent.cy);
            EXPECT_EQ(height, extent.cy);
            EXPECT_EQ(rc.left, 10);
            EXPECT_EQ(rc.top, 20);
        }
    }
}

TEST(GdiFontsTest, FontObjectsAndTheDcsSelection) {
    HDC dc = GetDC(nullptr);
    // The four zeros are the default precision, clipping, quality and pitch values. Italic is TRUE
    // so the LOGFONTW round trip has a non-default field to check.
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, GB2312_CHARSET, 0, 0, 0, 0,
                             L"微软雅黑");
    ASSERT_NE(font, nullptr);

    LOGFONTW lf{};
    // A null buffer with size 0 asks for the size the object needs, which is one full LOGFONTW.
    EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -20);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, TRUE);
    EXPECT_EQ(lf.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"微软雅黑");
    // copy is created from the description read back above, so it should measure exactly like the
    // original.
    HFONT copy = CreateFontIndirectW(&lf);
    SIZE viaCopy{}, viaOriginal{};

    // A DC starts with the stock GUI font; selecting answers the previous one.
    HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    ASSERT_NE(stock, nullptr);
    SIZE withStock{};
    GetTextExtentPoint32W(dc, L"Hello", 5, &withStock);
    EXPECT_EQ(SelectObject(dc, font), stock);
    GetTextExtentPoint32W(dc, L"Hello", 5, &viaOriginal);
    // A 20-pixel bold font must measure "Hello" differently from the stock font, which shows that
    // the selection took effect.
    EXPECT_NE(viaOriginal.cx, withStock.cx);
    EXPECT_EQ(SelectObject(dc, copy), font);
    GetTextExtentPoint32W(dc, L"Hello", 5, &viaCopy);
    EXPECT_EQ(viaCopy.cx, viaOriginal.cx);

    // The selection is part of what SaveDC keeps.
    const int saved = SaveDC(dc);
    SelectObject(dc, stock);
    RestoreDC(dc, saved);
    SIZE restored{};
    GetTextExtentPoint32W(dc, L"Hello", 5, &restored);
    EXPECT_EQ(restored.cx, viaCopy.cx);
    // Selecting stock returns copy, so RestoreDC brought copy back. This call also deselects copy
    // before it is deleted below.
    EXPECT_EQ(SelectObject(dc, stock), copy);

    // Stock fonts survive DeleteObject; created ones are gone after it.
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(GetObjectW(stock, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_TRUE(DeleteObject(font));
    // A deleted font handle no longer resolves: GetObjectW returns 0 and a second DeleteObject
    // fails.
    EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), 0);
    EXPECT_FALSE(DeleteObject(font));
    // The win32 lookup agrees: the stock handle still maps to a description and the deleted handle
    // maps to none.
    EXPECT_NE(win32::FontDescriptionFromHFONT(static_cast<HFONT>(stock)), nullptr);
    EXPECT_EQ(win32::FontDescriptionFromHFONT(font), nullptr);
    DeleteObject(copy);
    ReleaseDC(nullptr, dc);
}

TEST(GdiFontsTest, EndEllipsisCutsToTheLongestStartThatFits) {
    Measure m({-14});
    const std::wstring text = L"ID: 1234567890abcdef";
    const LONG full = m.Extent(text).cx;
    const LONG dots = m.Extent(L"...").cx;
    // The widths are: more than enough, exactly enough, one pixel short, half, just above and
    // exactly the ellipsis width, and 2 pixels, where not even "..." fits.
    for (const LONG width :
         std::vector<LONG>{full + 5, full, full - 1, full / 2, dots + 1, dots, 2}) {
        SCOPED_TRACE(width);
        // DT_MODIFYSTRING writes the cut text back, so the text goes into a zeroed 64-character
        // buffer with room beyond its 20 characters and a terminator.
        wchar_t buffer[64] = {};
        text.copy(buffer, text.size());
        RECT rc{0, 0, width, 30};
        DrawTextW(m.dc(), buffer, -1, &rc,
                  DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX);
        const std::wstring shown = buffer;
        if (width >= full) {
            EXPECT_EQ(shown, text);
            continue;
        }
        // A cut result is a leading part of text followed by "...". For example, if "ID: 123..."
        // is shown, start is "ID: 123" and must match the first 7 characters of text.
        ASSERT_GE(shown.size(), 3u);
        const std::wstring start = shown.substr(0, shown.size() - 3);
        EXPECT_EQ(shown.substr(start.size()), L"...");
        EXPECT_EQ(text.compare(0, start.size(), start), 0);
        // Below the ellipsis width even "..." overflows, so only the shape of the result is
        // checked.
        if (width >= dots) {
            EXPECT_LE(m.Extent(shown).cx, width);
        }
        // One more character would not fit.
        if (start.size() < text.size()) {
            EXPECT_GT(m.Extent(text.substr(0, start.size() + 1) + L"...").cx, width);
        }
    }
}

TEST(GdiFontsTest, PrefixesHideTheirAmpersand) {
    Measure m({-14});
    const struct {
        const wchar_t* text;
        UINT format;
        const wchar_t* measuredAs;
    } cases[] = {
        {L"&Save", 0, L"Save"},
        {L"a&&b", 0, L"a&b"},
        {L"&Save", DT_HIDEPREFIX, L"Save"},
        {L"&Save", DT_NOPREFIX, L"&Save"},
        {L"a&&b", DT_NOPREFIX, L"a&&b"},
    };
    // Without a flag, a single "&" is dropped and "&&" draws one "&". DT_HIDEPREFIX still drops
    // the "&". DT_NOPREFIX measures the text exactly as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.text));
        RECT rc{0, 0, 0, 0};
        DrawTextW(m.dc(), c.text, -1, &rc, DT_CALCRECT | DT_SINGLELINE | c.format);
        EXPECT_EQ(rc.right, m.Extent(c.measuredAs).cx);
    }
}

// A white 32-bit DIB in a memory DC.
class Canvas : public testsupport::DibCanvas {
public:
    using DibCanvas::DibCanvas;
    // The box around every pixel that is not white.
    RECT Ink() const {
        // The box starts inverted (left = width, right = -1) so the first ink pixel sets all four
        // edges; right and bottom are exclusive. A canvas with no ink returns the inverted box
        // unchanged.
        RECT box{width(), height(), -1, -1};
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (At(x, y) != 0xFFFFFF) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
};

TEST(GdiFontsTest, DrawTextPlacesTextByItsFormat) {
    constexpr int kWidth = 300, kHeight = 80;
    // Each row bounds where the ink may lie rather than giving an exact position. For example,
    // centring allows x from 100 to 200 and y from 25 to 55 around the centre.
    const RECT area{20, 10, 280, 70};  // centre (150, 40)
    const struct {
        UINT format;
        int left, right;  // where the ink may start and end, -1 for anywhere
        int top, bottom;
    } cases[] = {
        {DT_SINGLELINE | DT_LEFT | DT_TOP, 20, 80, 10, 35},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 220, 280, 45, 70},
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, 100, 200, 25, 55},
    };
    HFONT font = Make({-16});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Canvas canvas(kWidth, kHeight);
        HGDIOBJ old = SelectObject(canvas.dc(), font);
        SetBkMode(canvas.dc(), TRANSPARENT);
        // SetTextColor returns the previous colour, so this also checks that a fresh canvas DC
        // starts with black text.
        EXPECT_EQ(SetTextColor(canvas.dc(), RGB(255, 0, 0)), RGB(0, 0, 0));
        RECT rc = area;
        EXPECT_GT(DrawTextW(canvas.dc(), L"Hello", -1, &rc, c.format), 0);
        const RECT ink = canvas.Ink();
        EXPECT_GE(ink.left, c.left);
        EXPECT_LE(ink.right, c.right);
        EXPECT_GE(ink.top, c.top);
        EXPECT_LE(ink.bottom, c.bottom);
        // The text colour: some pixels are pure red.
        bool red = false;
        // Pixels from At are compared in 0xRRGGBB order, so pure red is 0xFF0000. Only some ink
        // pixels are expected to be fully red.
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = ink.left; x < ink.right; ++x)
                if (canvas.At(x, y) == 0xFF0000) red = true;
        EXPECT_TRUE(red);
        SelectObject(canvas.dc(), old);
    }

    // An opaque background fills the text's cell; clipping keeps to rc.
    Canvas canvas(kWidth, kHeight);
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    // A fresh canvas DC is OPAQUE, so the text cell gets filled with the green background.
    EXPECT_EQ(GetBkMode(canvas.dc()), OPAQUE);
    SetBkColor(canvas.dc(), RGB(0, 255, 0));
    // The rect is 40 pixels wide and the text is far longer. Without DT_NOCLIP the drawing is
    // clipped to rc, so the ink, green fill included, spans exactly x 20 to 60 and begins at the
    // corner (20, 10).
    RECT rc{20, 10, 60, 70};
    DrawTextW(canvas.dc(), L"Hello, world, and more", -1, &rc, DT_SINGLELINE);
    EXPECT_EQ(canvas.At(20, 10), 0x00FF00u);
    const RECT ink = canvas.Ink();
    EXPECT_EQ(ink.left, 20);
    EXPECT_EQ(ink.right, 60);
    SelectObject(canvas.dc(), old);
    // The font was deselected from every canvas before this point, so this runs after its last
    // use.
    DeleteObject(font);
}

}  // namespace
