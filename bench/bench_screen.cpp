#include "bench_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace benchsupport {

namespace {

uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

uint32_t Rgb(const XImage* image, unsigned long pixel) {
    return (Channel(pixel, image->red_mask) << 16) | (Channel(pixel, image->green_mask) << 8) |
           Channel(pixel, image->blue_mask);
}

}  // namespace

ScreenWatch::ScreenWatch() : display_(XOpenDisplay(nullptr)) {}

ScreenWatch::~ScreenWatch() {
    if (display_) XCloseDisplay(display_);
}

long ScreenWatch::CountColour(uint32_t rgb) {
    if (!display_) return -1;
    const int screen = DefaultScreen(display_);
    XImage* image =
        XGetImage(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                  DisplayHeight(display_, screen), AllPlanes, ZPixmap);
    if (!image) return -1;
    long count = 0;
    if (image->bits_per_pixel == 32) {
        // The usual 24-bit screen: each pixel one 32-bit word of the masks.
        const auto* data = reinterpret_cast<const uint32_t*>(image->data);
        const bool plain =
            image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
        for (int y = 0; y < image->height; ++y) {
            const uint32_t* row = data + static_cast<size_t>(y) * (image->bytes_per_line / 4);
            for (int x = 0; x < image->width; ++x)
                count += plain ? (row[x] & 0xffffff) == rgb : Rgb(image, row[x]) == rgb;
        }
    } else {
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                count += Rgb(image, XGetPixel(image, x, y)) == rgb;
    }
    XDestroyImage(image);
    return count;
}

bool ScreenWatch::SavePng(const std::string& path) {
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen), height = DisplayHeight(display_, screen);
    XImage* image =
        XGetImage(display_, RootWindow(display_, screen), 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) row[x] = Rgb(image, XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace benchsupport
