// Bitmaps drawn with smoothing: decoded once per image name into a
// process-wide cache (CPaintManagerUI::LoadGdiPlusBitmap) and kept until the
// process ends, so a pointer handed out stays valid on every thread.
#pragma once

#include <memory>
#include <vector>

#include "duilib/UIManager.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace DuiLib {

class CGdiPlusBitmap {
public:
    explicit CGdiPlusBitmap(TImageInfo* image)
        : m_pImage(image), m_nWidth(image->nX), m_nHeight(image->nY) {}
    // Keeps the image as tiles of `tileWidth` x kTileRows pixels, each
    // distinct tile stored once, and frees the image: the frames of an
    // animation strip mostly repeat one another. GetImage is null then.
    CGdiPlusBitmap(TImageInfo* image, int tileWidth);
    // The same tiles made straight from a PNG file's bytes, read a band of
    // tile rows at a time: the whole picture is never held. Null when the
    // PNG is of a kind only the whole decoding takes, or is damaged.
    static std::unique_ptr<CGdiPlusBitmap> TilesFromPng(const std::vector<BYTE>& png,
                                                        int tileWidth);
    ~CGdiPlusBitmap();
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    static constexpr int kTileRows = 10;

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    const TImageInfo* GetImage() const { return m_pImage; }
    // Bytes of pixels kept (the tiles, or the whole image).
    size_t GetPixelBytes() const;
    // Draws the whole bitmap scaled to width x height at (x, y) of the DC,
    // with anti-aliased smoothing.
    void Draw(HDC hDC, int x, int y, int width, int height) const;
    // Draws the part of the bitmap that starts at (srcX, srcY), unscaled,
    // into (x, y, width, height) of the DC; what falls beyond the bitmap
    // stays as it is. No copy of the bitmap is made.
    void DrawPart(HDC hDC, int x, int y, int width, int height, int srcX, int srcY) const;

private:
    struct TileIndex;
    // An empty tiled bitmap of the given size, filled by AddTileRows.
    CGdiPlusBitmap(int width, int height, int tileWidth);
    // Adds the next tile row: `rows` rows (kTileRows, or fewer for the
    // last), held in `pixels` `stride` bytes apart.
    void AddTileRows(const unsigned char* pixels, int stride, int rows, TileIndex& index);
    // Paints the tiles that meet the clip of `cr`, with the bitmap's
    // origin at (originX, originY) of the current user space.
    void PaintTiles(cairo_t* cr, double originX, double originY) const;

    TImageInfo* m_pImage = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nTileWidth = 0;
    int m_nTileColumns = 0;
    std::vector<cairo_surface_t*> m_tiles;  // distinct tiles
    std::vector<int> m_tileAt;              // grid cell (row-major) -> tile
};

}  // namespace DuiLib
