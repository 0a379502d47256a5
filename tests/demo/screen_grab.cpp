#include "screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>

bool GrabWindowRegion(HWND hwnd, const std::string& pngPath) {
    RECT rc;
    if (!GetWindowRect(hwnd, &rc)) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    const int left = std::max<int>(0, rc.left), top = std::max<int>(0, rc.top);
    const int width = std::min<int>(rc.right, DisplayWidth(display, screen)) - left;
    const int height = std::min<int>(rc.bottom, DisplayHeight(display, screen)) - top;
    bool written = false;
    if (width > 0 && height > 0) {
        XImage* image = XGetImage(display, RootWindow(display, screen), left, top, width, height,
                                  AllPlanes, ZPixmap);
        if (image) {
            cairo_surface_t* surface =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
            unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
                for (int x = 0; x < width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    const uint32_t r = (pixel & image->red_mask) * 255 / image->red_mask;
                    const uint32_t g = (pixel & image->green_mask) * 255 / image->green_mask;
                    const uint32_t b = (pixel & image->blue_mask) * 255 / image->blue_mask;
                    row[x] = (r << 16) | (g << 8) | b;
                }
            }
            cairo_surface_mark_dirty(surface);
            written = cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return written;
}
