// What the screen shows, for start-up benchmarks: counts the pixels of one
// colour in a capture of the root window (what is really on the screen, not
// what a window believes it drew).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _XDisplay;

namespace benchsupport {

class ScreenWatch {
public:
    ScreenWatch();
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool Open() const { return display_ != nullptr; }
    // Pixels of the colour 0xRRGGBB on the whole screen; -1 when the capture
    // failed.
    long CountColour(uint32_t rgb);
    // Writes a capture of the whole screen to a PNG file.
    bool SavePng(const std::string& path);

private:
    // The screen's image in memory shared with the X server, when it offers
    // that: a capture is then a copy inside the server, not megabytes sent
    // through its socket, so the watch takes little of the machine it
    // measures.
    struct SharedCapture;

    _XDisplay* display_ = nullptr;
    std::unique_ptr<SharedCapture> shared_;
};

}  // namespace benchsupport
