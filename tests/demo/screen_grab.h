// Writes the screen region of a window, as the X server shows it (browser
// views included), to a PNG file.
#pragma once

#include <windows.h>

#include <string>

#include <cstdint>
#include <vector>

bool GrabWindowRegion(HWND hwnd, const std::string& pngPath);

// The window's screen region as 0xRRGGBB pixels, row by row.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
bool GrabWindowPixels(HWND hwnd, ScreenPixels& out);
// A rectangle of the screen (cut to the screen's size).
bool GrabScreenPixels(const RECT& rect, ScreenPixels& out);
bool WritePixelsToPng(const ScreenPixels& grab, const std::string& pngPath);
// The whole screen to a PNG file.
bool GrabScreen(const std::string& pngPath);
