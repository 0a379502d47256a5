// Writes the screen region of a window, as the X server shows it (browser
// views included), to a PNG file.
#pragma once

#include <windows.h>

#include <string>

bool GrabWindowRegion(HWND hwnd, const std::string& pngPath);
