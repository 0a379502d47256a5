// What a person sees on the screen, read back from the X server: regions of
// windows, colours counted in them, and the place of a coloured element
// (a button or a card of a page) found the way an eye finds it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "screen_grab.h"

namespace scenario {

// A point of a window's client area in screen coordinates.
POINT OnScreen(HWND window, POINT client);
// A rectangle of a window's client area in screen coordinates.
RECT OnScreen(HWND window, const RECT& client);

// The region is not blank: more than a sliver of it differs from its most
// common colour.
bool ShowsSomething(const RECT& screen);
// Pixels of this colour (0xRRGGBB) in the region.
int CountColour(const RECT& screen, uint32_t colour);

// The first row (from the top) of the region that holds a run of at least
// `minLength` pixels of the colour: the run's left end and its length, in
// screen coordinates.
struct ColourRun {
    POINT start{};
    int length = 0;
};
bool FindColourRun(const RECT& screen, uint32_t colour, int minLength, ColourRun& run);

}  // namespace scenario
