// Animation strips read from PNG a band of tile rows at a time: the same
// tiles, pixel for pixel, as the picture decoded whole and then cut; the
// kinds of PNG the band reader does not take are decoded whole; a damaged
// file gives no strip.
#include <windows.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duilib/UIBitmapCache.h"
#include "duilib/UIRender.h"
#include "dib_canvas.h"
#include "standin_fixture.h"
#include "win32/standin.h"

// Named, not anonymous: the suite is built as one unit with other files.
namespace strip_bands_test {

using DuiLib::CGdiPlusBitmap;
using DuiLib::CPaintManagerUI;
using DuiLib::CRenderEngine;

constexpr int kFrames = 4, kFrameWidth = 24, kHeight = 25;  // 25: a short last tile row
constexpr int kWidth = kFrames * kFrameWidth;

// Frames on a colour of their own per tile row, with a dot that moves every
// other frame; `alpha` makes the dot and the lower rows translucent, one
// pixel fully transparent.
cairo_surface_t* DrawStrip(bool alpha) {
    cairo_surface_t* strip = cairo_image_surface_create(
        alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(strip);
    cairo_set_source_rgba(cr, 0.9, 0.3, 0.1, 1.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0.1, 0.5, 0.8, alpha ? 0.5 : 1.0);
    cairo_rectangle(cr, 0, 20, kWidth, 5);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.2, 0.9, 0.4, alpha ? 0.004 : 1.0);
    for (int f = 0; f < kFrames; ++f)
        cairo_rectangle(cr, f * kFrameWidth + 3 + 6 * (f % 2), 8, 5, 5);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_rectangle(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    return strip;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<BYTE>*>(closure)->insert(
        static_cast<std::vector<BYTE>*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::vector<BYTE> CairoPng(bool alpha) {
    cairo_surface_t* strip = DrawStrip(alpha);
    std::vector<BYTE> png;
    cairo_surface_write_to_png_stream(strip, Append, &png);
    cairo_surface_destroy(strip);
    return png;
}

// A PNG of the kinds only the whole decoding takes, written with libpng:
// 8-bit grey, or RGB stored interlaced.
std::vector<BYTE> LibpngPng(int colourType, int interlace) {
    std::vector<BYTE> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<BYTE>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 8, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int channels = colourType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
    std::vector<png_byte> pixels(static_cast<size_t>(kWidth) * kHeight * channels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<png_byte>(i * 7 % 251);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y)
        rows[y] = pixels.data() + static_cast<size_t>(y) * kWidth * channels;
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What a bitmap shows drawn whole over white.
std::vector<uint32_t> Shown(const CGdiPlusBitmap& bitmap) {
    testsupport::DibCanvas canvas(kWidth, kHeight);
    bitmap.DrawPart(canvas.dc(), 0, 0, kWidth, kHeight, 0, 0);
    return canvas.Pixels();
}

// The strip as the whole decoding makes it.
std::unique_ptr<CGdiPlusBitmap> CutWhole(const std::vector<BYTE>& png) {
    DuiLib::TImageInfo* image = CRenderEngine::LoadImage(png);
    return image ? std::make_unique<CGdiPlusBitmap>(image, kFrameWidth) : nullptr;
}

class StripBandsTest : public testsupport::StandinTest {
protected:
    std::wstring Place(const std::string& name, const std::vector<BYTE>& png) {
        const std::string path = Scratch() + "/" + name + ".png";
        testsupport::WriteFileBytes(path, std::string(png.begin(), png.end()));
        return win32::ToWindowsPath(path);
    }
};

TEST_F(StripBandsTest, BandsGiveTheTilesOfTheWholePicture) {
    struct Case {
        const char* name;
        std::vector<BYTE> png;
        bool banded;  // the band reader takes it
    };
    const Case cases[] = {
        {"rgb", CairoPng(false), true},
        {"rgba", CairoPng(true), true},
        {"grey", LibpngPng(PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE), false},
        {"interlaced", LibpngPng(PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CGdiPlusBitmap> whole = CutWhole(c.png);
        ASSERT_NE(whole, nullptr);
        std::unique_ptr<CGdiPlusBitmap> banded = CGdiPlusBitmap::TilesFromPng(c.png, kFrameWidth);
        EXPECT_EQ(banded != nullptr, c.banded);
        if (banded) {
            EXPECT_EQ(banded->GetWidth(), kWidth);
            EXPECT_EQ(banded->GetHeight(), kHeight);
            EXPECT_EQ(banded->GetPixelBytes(), whole->GetPixelBytes());
            EXPECT_EQ(Shown(*banded), Shown(*whole));
        }
        // The program's strip loading takes either road to the same picture.
        CGdiPlusBitmap* loaded =
            CPaintManagerUI::LoadGdiPlusStrip(Place(c.name, c.png).c_str(), kFrameWidth);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetImage(), nullptr);
        EXPECT_EQ(Shown(*loaded), Shown(*whole));
    }
}

TEST_F(StripBandsTest, DamagedPngGivesNoStrip) {
    const std::vector<BYTE> png = CairoPng(true);
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> flipped = png;
    flipped[flipped.size() / 2] ^= 0x55;  // inside the pixel data: its check fails
    const Case cases[] = {
        {"cut", std::vector<BYTE>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"flipped", flipped},
        {"header only", std::vector<BYTE>(png.begin(), png.begin() + 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CGdiPlusBitmap::TilesFromPng(c.bytes, kFrameWidth), nullptr);
        EXPECT_EQ(CPaintManagerUI::LoadGdiPlusStrip(Place(c.name, c.bytes).c_str(), kFrameWidth),
                  nullptr);
    }
}

}  // namespace strip_bands_test
