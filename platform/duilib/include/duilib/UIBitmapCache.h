// Bitmaps drawn with smoothing: decoded once per image name into a
// process-wide cache (CPaintManagerUI::LoadGdiPlusBitmap) and kept until the
// process ends, so a pointer handed out stays valid on every thread.
#pragma once

#include "duilib/UIManager.h"

namespace DuiLib {

class CGdiPlusBitmap {
public:
    explicit CGdiPlusBitmap(TImageInfo* image) : m_pImage(image) {}
    ~CGdiPlusBitmap();
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    int GetWidth() const { return m_pImage->nX; }
    int GetHeight() const { return m_pImage->nY; }
    const TImageInfo* GetImage() const { return m_pImage; }
    // Draws the whole bitmap scaled to width x height at (x, y) of the DC,
    // with anti-aliased smoothing.
    void Draw(HDC hDC, int x, int y, int width, int height) const;
    // Draws the part of the bitmap that starts at (srcX, srcY), unscaled,
    // into (x, y, width, height) of the DC; what falls beyond the bitmap
    // stays as it is. No copy of the bitmap is made.
    void DrawPart(HDC hDC, int x, int y, int width, int height, int srcX, int srcY) const;

private:
    TImageInfo* m_pImage;
};

}  // namespace DuiLib
