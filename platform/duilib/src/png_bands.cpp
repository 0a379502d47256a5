#include "png_bands.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace DuiLib {
namespace {

struct MemoryReader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at) png_error(png, "cut short");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

// A damaged picture is the caller's to report: libpng's own message to
// the standard error stream is left out. Warnings are not errors.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Cairo's rounding of a colour channel multiplied by alpha.
inline uint32_t MultiplyAlpha(uint32_t alpha, uint32_t colour) {
    const uint32_t product = alpha * colour + 0x80;
    return (product + (product >> 8)) >> 8;
}

// Turns a row of R, G, B, A bytes (the filler's 0xFF for RGB) into ARGB32
// words in place.
void ToArgb32(unsigned char* row, int width, bool premultiply) {
    for (int x = 0; x < width; ++x) {
        unsigned char* p = row + static_cast<size_t>(x) * 4;
        uint32_t red = p[0], green = p[1], blue = p[2];
        const uint32_t alpha = p[3];
        if (premultiply && alpha != 0xFF) {
            if (alpha == 0) {
                red = green = blue = 0;
            } else {
                red = MultiplyAlpha(alpha, red);
                green = MultiplyAlpha(alpha, green);
                blue = MultiplyAlpha(alpha, blue);
            }
        }
        const uint32_t pixel = (alpha << 24) | (red << 16) | (green << 8) | blue;
        std::memcpy(p, &pixel, 4);
    }
}

}  // namespace

// libpng reports errors with longjmp: nothing in this function's frame has
// a destructor, and the band memory is held through a volatile pointer.
PngBandsResult ReadPngBands(const unsigned char* data, size_t size, int bandRows,
                            void (*onSize)(void* context, int width, int height),
                            PngBandSink onBand, void* context) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0 || bandRows <= 0)
        return PngBandsResult::kNotBandable;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, IgnoreWarning);
    if (!png) return PngBandsResult::kFailed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngBandsResult::kFailed;
    }
    MemoryReader reader{data, size, 0};
    unsigned char* volatile band = nullptr;
    volatile PngBandsResult result = PngBandsResult::kFailed;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colourType = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
        const bool rgb = colourType == PNG_COLOR_TYPE_RGB;
        const bool rgba = colourType == PNG_COLOR_TYPE_RGB_ALPHA;
        // Sides are bounded, so a band (bandRows rows of the width) stays a
        // modest allocation.
        const bool bandable = depth == 8 && (rgb || rgba) && interlace == PNG_INTERLACE_NONE &&
                              !png_get_valid(png, info, PNG_INFO_tRNS) && width > 0 && height > 0 &&
                              width <= (1u << 20) && height <= (1u << 20);
        if (!bandable) {
            result = PngBandsResult::kNotBandable;
        } else {
            onSize(context, static_cast<int>(width), static_cast<int>(height));
            if (rgb) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            png_read_update_info(png, info);
            const size_t stride = static_cast<size_t>(width) * 4;
            if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");
            band = static_cast<unsigned char*>(std::malloc(stride * bandRows));
            if (!band) png_error(png, "out of memory");
            for (png_uint_32 y = 0; y < height;) {
                const int rows = static_cast<int>(
                    height - y < static_cast<png_uint_32>(bandRows) ? height - y : bandRows);
                for (int r = 0; r < rows; ++r) {
                    unsigned char* row = band + stride * r;
                    png_read_row(png, row, nullptr);
                    ToArgb32(row, static_cast<int>(width), rgba);
                }
                onBand(context, band, static_cast<int>(stride), rows);
                y += static_cast<png_uint_32>(rows);
            }
            png_read_end(png, nullptr);
            result = PngBandsResult::kDone;
        }
    }
    std::free(band);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

}  // namespace DuiLib
