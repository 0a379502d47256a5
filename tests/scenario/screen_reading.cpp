/*
 * Maps window client coordinates to screen coordinates and reads grabbed screen pixels to decide
 * whether a region shows anything, to count one colour, or to find a horizontal run of a colour.
 * Every reader grabs its region afresh through GrabScreenPixels, and a failed grab counts as
 * nothing found.
 */
#include "screen_reading.h"

#include <algorithm>
#include <map>

namespace scenario {

POINT OnScreen(HWND window, POINT client) {
    ::ClientToScreen(window, &client);
    return client;
}

RECT OnScreen(HWND window, const RECT& client) {
    const POINT topLeft = OnScreen(window, POINT{client.left, client.top});
    // Only the top-left corner is converted; width and height stay as they are.
    return RECT{topLeft.x, topLeft.y, topLeft.x + (client.right - client.left),
                topLeft.y + (client.bottom - client.top)};
}

bool ShowsSomething(const RECT& screen) {
    ScreenPixels grab;
    if (!GrabScreenPixels(screen, grab) || grab.pixels.empty()) return false;
    std::map<uint32_t, size_t> counts;
    size_t common = 0;
    // common tracks the count of the most frequent colour as the counts grow. Of 10,000 pixels,
    // 9,900 of one colour gives 100*100 >= 10,000, which is true; 9,901 gives 99*100, which is
    // false.
    for (const uint32_t pixel : grab.pixels) common = std::max(common, ++counts[pixel]);
    // One pixel in a hundred: text, a picture or a button, not a bare fill.
    return (grab.pixels.size() - common) * 100 >= grab.pixels.size();
}

int CountColour(const RECT& screen, uint32_t colour) {
    ScreenPixels grab;
    // A failed grab returns 0, the same as a region with none of the colour.
    if (!GrabScreenPixels(screen, grab)) return 0;
    int count = 0;
    for (const uint32_t pixel : grab.pixels) count += pixel == colour;
    return count;
}

bool FindColourRun(const RECT& screen, uint32_t colour, int minLength, ColourRun& run) {
    ScreenPixels grab;
    if (!GrabScreenPixels(screen, grab)) return false;
    // The grab's column 0 is taken as screen x max(0, left), and its row 0 likewise.
    const int left = std::max<int>(0, screen.left), top = std::max<int>(0, screen.top);
    for (int y = 0; y < grab.height; ++y) {
        int length = 0;
        // x runs one past the last column, so a run that touches the right edge is still closed
        // and checked. With width 5, all pixels matching and minLength 5, the run is found at x ==
        // 5 with its start at left.
        for (int x = 0; x <= grab.width; ++x) {
            if (x < grab.width && grab.pixels[static_cast<size_t>(y) * grab.width + x] == colour) {
                ++length;
                continue;
            }
            if (length >= minLength) {
                // The run ended just before x, so it began at x - length: a run of 3 ending before
                // x = 7 starts at column 4.
                run.start = POINT{left + x - length, top + y};
                run.length = length;
                return true;
            }
            // A run that is too short is dropped; the first run long enough in the top-most row is
            // the one returned.
            length = 0;
        }
    }
    return false;
}

}  // namespace scenario
