// What the device contexts (paint.cpp) and the fonts (gdi_fonts.cpp) share:
// one id space for GDI objects and the text state a DC keeps.
#pragma once

#include <cstdint>

#include "win32/gdi_fonts.h"

namespace win32::detail {

// A fresh id for a GDI object (DCs, bitmaps and fonts share the space).
uintptr_t NewGdiObjectId();

// A DC's text state; a null font stands for the stock DEFAULT_GUI_FONT.
struct DcTextState {
    HGDIOBJ font{};
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
};

// False for an unknown DC.
bool GetDcTextState(HDC hdc, DcTextState* state);
bool SetDcTextState(HDC hdc, const DcTextState& state);

// Font objects (gdi_fonts.cpp).
bool IsFontObject(HGDIOBJ object);
// True when the object is a font: a created one is removed, a stock one stays.
bool DeleteFontObject(HGDIOBJ object);

}  // namespace win32::detail
