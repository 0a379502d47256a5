#include "bench_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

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

long CountIn(const XImage* image, uint32_t rgb) {
    long count = 0;
    if (image->bits_per_pixel == 32) {
        // The usual 24-bit screen: each pixel one 32-bit word of the masks.
        const auto* data = reinterpret_cast<const uint32_t*>(image->data);
        const bool plain =
            image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
        for (int y = 0; y < image->height; ++y) {
            const uint32_t* row = data + static_cast<size_t>(y) * (image->bytes_per_line / 4);
            if (plain) {
                // A loop the compiler widens (see the build file).
                uint32_t inRow = 0;
                for (int x = 0; x < image->width; ++x) inRow += (row[x] & 0xffffff) == rgb;
                count += inRow;
            } else {
                for (int x = 0; x < image->width; ++x) count += Rgb(image, row[x]) == rgb;
            }
        }
    } else {
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                count += Rgb(image, XGetPixel(const_cast<XImage*>(image), x, y)) == rgb;
    }
    return count;
}

}  // namespace

struct ScreenWatch::SharedCapture {
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
};

ScreenWatch::ScreenWatch() : display_(XOpenDisplay(nullptr)) {
    if (!display_ || !XShmQueryExtension(display_)) return;
    const int screen = DefaultScreen(display_);
    auto shared = std::make_unique<SharedCapture>();
    shared->image =
        XShmCreateImage(display_, DefaultVisual(display_, screen),
                        static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr,
                        &shared->segment, static_cast<unsigned>(DisplayWidth(display_, screen)),
                        static_cast<unsigned>(DisplayHeight(display_, screen)));
    if (!shared->image) return;
    shared->segment.shmid = shmget(
        IPC_PRIVATE, static_cast<size_t>(shared->image->bytes_per_line) * shared->image->height,
        IPC_CREAT | 0600);
    if (shared->segment.shmid < 0) {
        XDestroyImage(shared->image);
        return;
    }
    shared->segment.shmaddr = static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
    shared->image->data = shared->segment.shmaddr;
    shared->segment.readOnly = False;
    const bool attached = shared->segment.shmaddr != reinterpret_cast<char*>(-1) &&
                          XShmAttach(display_, &shared->segment);
    XSync(display_, False);
    // Removed now, it lasts until both sides have let it go.
    shmctl(shared->segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (shared->segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shared->segment.shmaddr);
        shared->image->data = nullptr;
        XDestroyImage(shared->image);
        return;
    }
    shared_ = std::move(shared);
}

ScreenWatch::~ScreenWatch() {
    if (shared_) {
        XShmDetach(display_, &shared_->segment);
        XSync(display_, False);
        shmdt(shared_->segment.shmaddr);
        shared_->image->data = nullptr;
        XDestroyImage(shared_->image);
    }
    if (display_) XCloseDisplay(display_);
}

long ScreenWatch::CountColour(uint32_t rgb) {
    if (!display_) return -1;
    const int screen = DefaultScreen(display_);
    if (shared_) {
        if (!XShmGetImage(display_, RootWindow(display_, screen), shared_->image, 0, 0, AllPlanes))
            return -1;
        return CountIn(shared_->image, rgb);
    }
    XImage* image =
        XGetImage(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                  DisplayHeight(display_, screen), AllPlanes, ZPixmap);
    if (!image) return -1;
    const long count = CountIn(image, rgb);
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
