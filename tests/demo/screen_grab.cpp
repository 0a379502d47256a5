/*
 * Reads a rectangle of the X server's root window, converts each pixel to 0xRRGGBB, and saves
 * pixel buffers as PNG files through a cairo RGB24 surface. GrabWindowRegion and GrabScreen chain
 * a grab into a ScreenPixels buffer with the PNG write, and the write is skipped when the grab
 * fails. Each grab opens and closes its own display connection, so calls share no state.
 */
#include "screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>

bool GrabScreenPixels(const RECT& rc, ScreenPixels& out) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    // The rectangle is clipped to the screen: for rc {-10, 5, 500, 300} on a 1920-wide screen,
    // left becomes 0 and width 500. A rectangle wholly off-screen gives a width or height of 0 or
    // less and a false result.
    const int left = std::max<int>(0, rc.left), top = std::max<int>(0, rc.top);
    const int width = std::min<int>(rc.right, DisplayWidth(display, screen)) - left;
    const int height = std::min<int>(rc.bottom, DisplayHeight(display, screen)) - top;
    bool grabbed = false;
    if (width > 0 && height > 0) {
        XImage* image = XGetImage(display, RootWindow(display, screen), left, top, width, height,
                                  AllPlanes, ZPixmap);
        if (image) {
            out.width = width;
            out.height = height;
            out.pixels.assign(static_cast<size_t>(width) * height, 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    // Masking and scaling by the channel mask yields 0..255 for any mask layout:
                    // with red_mask 0xFF0000 and pixel 0x3060C0, 0x300000 * 255 / 0xFF0000 = 0x30.
                    const uint32_t r = (pixel & image->red_mask) * 255 / image->red_mask;
                    const uint32_t g = (pixel & image->green_mask) * 255 / image->green_mask;
                    const uint32_t b = (pixel & image->blue_mask) * 255 / image->blue_mask;
                    out.pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
                }
            }
            XDestroyImage(image);
            grabbed = true;
        }
    }
    // The display is closed on every path after it opened, whether or not the image was read.
    XCloseDisplay(display);
    return grabbed;
}

bool GrabWindowPixels(HWND hwnd, ScreenPixels& out) {
    RECT rc;
    return GetWindowRect(hwnd, &rc) && GrabScreenPixels(rc, out);
}

bool WritePixelsToPng(const ScreenPixels& grab, const std::string& pngPath) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, grab.width, grab.height);
    // Cairo's RGB24 pixels are 32-bit words holding 0xRRGGBB with the top byte unused, so
    // ScreenPixels values are copied unchanged.
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Rows are copied one at a time because the stride can be wider than width * 4.
    for (int y = 0; y < grab.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < grab.width; ++x)
            row[x] = grab.pixels[static_cast<size_t>(y) * grab.width + x];
    }
    // Writes made directly into the data must be announced before cairo reads the surface.
    cairo_surface_mark_dirty(surface);
    const bool written =
        cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

bool GrabWindowRegion(HWND hwnd, const std::string& pngPath) {
    ScreenPixels grab;
    return GrabWindowPixels(hwnd, grab) && WritePixelsToPng(grab, pngPath);
}

bool GrabScreen(const std::string& pngPath) {
    ScreenPixels grab;
    // A 32768-square rectangle is clipped by GrabScreenPixels to the display's size, which makes
    // it the whole screen.
    const RECT whole{0, 0, 1 << 15, 1 << 15};
    return GrabScreenPixels(whole, grab) && WritePixelsToPng(grab, pngPath);
}
