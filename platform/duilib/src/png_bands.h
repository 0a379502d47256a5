// A PNG read a band of rows at a time, for pictures too large to hold whole
// on their way to a smaller form (an animation strip cut into tiles).
#pragma once

#include <cstddef>
#include <cstdint>

namespace DuiLib {

// Takes the next band, from the top down: `rows` rows of the picture's
// width in cairo's ARGB32 pixels (native-endian 0xAARRGGBB, colour
// premultiplied by alpha), `stride` bytes apart. The band's memory is
// reused for the next band.
using PngBandSink = void (*)(void* context, const unsigned char* pixels, int stride, int rows);

enum class PngBandsResult {
    kDone,         // every band was handed over
    kNotBandable,  // not a PNG this reader takes: decode it whole instead
    kFailed,       // damaged or cut short (bands may have been handed over)
};

// Reads the PNG in `data` when it is 8 bits per channel, RGB or RGBA, not
// interlaced and without a transparency chunk: the pixels come out as cairo's
// own PNG reader makes them. `onSize` is told the picture's size before the
// first band.
PngBandsResult ReadPngBands(const unsigned char* data, size_t size, int bandRows,
                            void (*onSize)(void* context, int width, int height),
                            PngBandSink onBand, void* context);

}  // namespace DuiLib
