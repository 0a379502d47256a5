// The process-wide bitmap cache and the smoothed drawing of its bitmaps.
#include "duilib/UIBitmapCache.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <set>

#include "duilib/UIRender.h"
#include "png_bands.h"

namespace DuiLib {

namespace {

// Keeps one process-wide map from a normalized image name to a decoded bitmap, and decodes each
// name at most once even when several threads ask for it at the same time. The bytes of a name
// come from the skin archive, then from the name as a file, then from the resource folder. Both
// constructors here cut the picture into a grid of tiles: identical tiles are stored once, and a
// row-major index points each grid cell at its tile. Long strips are built band by band from a PNG
// where the reader allows it, so the whole strip need not be decoded at once. Draw scales the
// bitmap into a rectangle and DrawPart copies an unscaled part; both paint only the tiles that
// meet the clip, and both keep a separate path for a bitmap whose m_pImage is set.
struct BitmapCache {
    // Guards both entries and decoding.
    std::mutex lock;
    // Signalled each time a decode finishes, whether it succeeded or failed, so that waiting
    // threads can check their key again.
    std::condition_variable decoded;
    // Owns every cached bitmap. Nothing in this file removes an entry, so the raw pointers it
    // hands out keep pointing at live bitmaps.
    std::map<std::wstring, std::unique_ptr<CGdiPlusBitmap>> entries;
    // A key in this set has a decode running outside the lock, and other callers wait on decoded
    // until it is gone.
    std::set<std::wstring> decoding;  // names a thread is decoding now
};

// Never destroyed: bitmaps handed out stay valid until the process ends,
// also for threads still drawing during exit.
BitmapCache& Cache() {
    // Initialization of a function-local static is thread-safe, so the first concurrent callers
    // still share one cache.
    static auto* cache = new BitmapCache;
    return *cache;
}

// Maps backslashes to slashes and lowercases every character, so "Skin\A.png" and "skin/a.png"
// share one entry. name must not be null; the public loaders check this before calling.
std::wstring CacheKey(LPCTSTR name) {
    std::wstring key;
    for (const wchar_t* p = name; *p; ++p) {
        wchar_t c = *p == L'\\' ? L'/' : *p;
        key += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return key;
}

bool ReadFileBytes(const std::wstring& path, std::vector<BYTE>& data) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    data.clear();
    BYTE buffer[65536];
    DWORD got = 0;
    bool ok = true;
    // Reads in 64 KiB chunks until ReadFile reports zero bytes at end of file or fails. A failed
    // read or an empty file returns false.
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0)
        data.insert(data.end(), buffer, buffer + got);
    CloseHandle(file);
    return ok && !data.empty();
}

// The bytes of each place a named image may come from, in the order they
// are tried: the skin archive, the name as a file, the resource folder.
// `use` returns true when the bytes gave a picture, which ends the search.
template <class Use>
bool ForEachSource(LPCTSTR name, Use use) {
    std::vector<BYTE> data;
    // Each later source is tried only when the earlier one gave no bytes or use rejected them. The
    // same buffer is reused between sources.
    if (CPaintManagerUI::LoadZipFile(name, data) && use(data)) return true;
    if (ReadFileBytes(name, data) && use(data)) return true;
    return ReadFileBytes(std::wstring(CPaintManagerUI::GetResourcePath().Str()) + name, data) &&
           use(data);
}

TImageInfo* DecodeNamed(LPCTSTR name) {
    TImageInfo* image = nullptr;
    ForEachSource(name, [&](const std::vector<BYTE>& data) {
        // image keeps the first successful decode, and returning true stops the search.
        image = CRenderEngine::LoadImage(data);
        return image != nullptr;
    });
    return image;
}

// The cached bitmap of `key`, made by `make` once. A key is made once: a
// thread that asks for a key another thread is making waits for that
// result. The decoding runs outside the lock, so a large image does not
// hold up other names.
CGdiPlusBitmap* CachedOrMade(const std::wstring& key,
                             const std::function<std::unique_ptr<CGdiPlusBitmap>()>& make) {
    BitmapCache& cache = Cache();
    std::unique_lock guard(cache.lock);
    // Waits until no other thread is decoding this key. Afterwards the entry is either present, or
    // the other decode failed, stored nothing, and this thread tries again itself.
    cache.decoded.wait(guard, [&] { return cache.decoding.count(key) == 0; });
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return it->second.get();
    // Marking the key before unlocking makes later callers for the same name wait instead of
    // decoding it a second time.
    cache.decoding.insert(key);
    guard.unlock();

    std::unique_ptr<CGdiPlusBitmap> bitmap = make();

    guard.lock();
    cache.decoding.erase(key);
    CGdiPlusBitmap* result = bitmap.get();
    // A failed make stores nothing and returns null, so the next request for the key runs the
    // decode again.
    if (bitmap) cache.entries.emplace(key, std::move(bitmap));
    // All keys share one condition variable, so every waiter is woken and each one checks its own
    // key again.
    cache.decoded.notify_all();
    return result;
}

// Only a lookup: it never waits and never decodes, so a key that is still being decoded counts as
// absent.
CGdiPlusBitmap* Cached(const std::wstring& key) {
    BitmapCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    auto it = cache.entries.find(key);
    return it == cache.entries.end() ? nullptr : it->second.get();
}

// Picks the tiles a new tile is compared with in full, so it only has to be
// quick: eight bytes a step (a splash strip is tens of megabytes, hashed while
// the program starts).
uint64_t HashRows(const unsigned char* first, int stride, int rowBytes, int rows) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = kMultiplier;
    const auto mix = [&hash](uint64_t value) { hash = (std::rotl(hash, 5) ^ value) * kMultiplier; };
    // Each row is read eight bytes at a time through memcpy, so no alignment is needed. A row of
    // 20 bytes mixes two full words and then a 4-byte tail padded with zeros.
    for (int y = 0; y < rows; ++y) {
        const unsigned char* row = first + static_cast<size_t>(y) * stride;
        int i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, row + i, 8);
            mix(word);
        }
        if (i < rowBytes) {
            uint64_t word = 0;
            std::memcpy(&word, row + i, static_cast<size_t>(rowBytes - i));
            mix(word);
        }
    }
    return hash;
}

}  // namespace

struct CGdiPlusBitmap::TileIndex {
    // A multimap, because tiles with different pixels can share a hash. Matches are confirmed byte
    // by byte in AddTileRows.
    std::unordered_multimap<uint64_t, int> byHash;  // tile hash -> index in m_tiles
};

CGdiPlusBitmap::CGdiPlusBitmap(int width, int height, int tileWidth)
    : m_nWidth(width), m_nHeight(height) {
    // Keeps the tile width between 1 and the picture width. For a width of 100, a requested 0
    // becomes 1 and 500 becomes 100, which gives one column. A picture of width 0 gets tiles 1
    // pixel wide.
    m_nTileWidth = std::clamp(tileWidth, 1, std::max(1, m_nWidth));
    // Rounds up, so the last column can be narrower: a width of 250 with tiles of 100 gives 3
    // columns, the last one 50 wide.
    m_nTileColumns = (m_nWidth + m_nTileWidth - 1) / m_nTileWidth;
    const int tileRows = (m_nHeight + kTileRows - 1) / kTileRows;
    // Reserves one index slot for each grid cell; AddTileRows appends them in row-major order.
    m_tileAt.reserve(static_cast<size_t>(m_nTileColumns) * tileRows);
}

CGdiPlusBitmap::CGdiPlusBitmap(TImageInfo* image, int tileWidth)
    : CGdiPlusBitmap(image->nX, image->nY, tileWidth) {
    cairo_surface_t* whole = image->surface;
    // Flushes so that any pending drawing is in memory before the raw pixel data is read directly.
    cairo_surface_flush(whole);
    const unsigned char* pixels = cairo_image_surface_get_data(whole);
    const int stride = cairo_image_surface_get_stride(whole);
    TileIndex index;
    // Feeds the picture in bands of kTileRows rows from top to bottom. The last band holds only
    // m_nHeight - y rows, which gives shorter tiles in the bottom row.
    for (int y = 0; y < m_nHeight; y += kTileRows)
        AddTileRows(pixels + static_cast<size_t>(y) * stride, stride,
                    std::min(kTileRows, m_nHeight - y), index);
    // The tiles hold their own copies of the pixels, so the decoded image is freed here and the
    // bitmap keeps no pointer to it.
    CRenderEngine::FreeImage(image);
}

std::unique_ptr<CGdiPlusBitmap> CGdiPlusBitmap::TilesFromPng(const std::vector<BYTE>& png,
                                                             int tileWidth) {
    // The callbacks are lambdas without captures so that they convert to plain function pointers.
    // Their state travels through this struct as the void* context.
    struct Building {
        int tileWidth;
        std::unique_ptr<CGdiPlusBitmap> bitmap;
        TileIndex index;
    } building{tileWidth, nullptr, {}};
    const auto onSize = [](void* context, int width, int height) {
        auto* b = static_cast<Building*>(context);
        // onBand dereferences b->bitmap, so it needs this size callback to have run first.
        b->bitmap.reset(new CGdiPlusBitmap(width, height, b->tileWidth));
    };
    const auto onBand = [](void* context, const unsigned char* pixels, int stride, int rows) {
        auto* b = static_cast<Building*>(context);
        b->bitmap->AddTileRows(pixels, stride, rows, b->index);
    };
    // Any result other than kDone returns null and drops any bitmap built so far. LoadGdiPlusStrip
    // then falls back to decoding the whole picture.
    if (ReadPngBands(png.data(), png.size(), kTileRows, onSize, onBand, &building) !=
        PngBandsResult::kDone)
        return nullptr;
    return std::move(building.bitmap);
}

void CGdiPlusBitmap::AddTileRows(const unsigned char* pixels, int stride, int rows,
                                 TileIndex& index) {
    // Calls must come band by band from top to bottom, each with the full picture width, because
    // m_tileAt is filled by appending and PaintTiles reads it row-major.
    for (int column = 0; column < m_nTileColumns; ++column) {
        const int x = column * m_nTileWidth;
        const int w = std::min(m_nTileWidth, m_nWidth - x);
        const int h = rows;
        // ARGB32 uses four bytes per pixel, so column x starts x*4 bytes into each row.
        const unsigned char* first = pixels + x * 4;
        const uint64_t hash = HashRows(first, stride, w * 4, h);
        int found = -1;
        auto range = index.byHash.equal_range(hash);
        for (auto it = range.first; it != range.second && found < 0; ++it) {
            cairo_surface_t* tile = m_tiles[it->second];
            // Edge tiles can be narrower or shorter, so a candidate with the same hash but a
            // different size is skipped before any bytes are compared.
            if (cairo_image_surface_get_width(tile) != w ||
                cairo_image_surface_get_height(tile) != h)
                continue;
            const unsigned char* data = cairo_image_surface_get_data(tile);
            const int tileStride = cairo_image_surface_get_stride(tile);
            bool same = true;
            for (int r = 0; r < h && same; ++r)
                same = std::memcmp(data + static_cast<size_t>(r) * tileStride,
                                   first + static_cast<size_t>(r) * stride, w * 4) == 0;
            if (same) found = it->second;
        }
        if (found < 0) {
            cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            unsigned char* data = cairo_image_surface_get_data(tile);
            const int tileStride = cairo_image_surface_get_stride(tile);
            for (int r = 0; r < h; ++r)
                std::memcpy(data + static_cast<size_t>(r) * tileStride,
                            first + static_cast<size_t>(r) * stride, w * 4);
            // Pixels written directly into the surface memory must be announced to cairo before
            // the surface is drawn from.
            cairo_surface_mark_dirty(tile);
            found = static_cast<int>(m_tiles.size());
            m_tiles.push_back(tile);
            // Indexing the new tile lets later cells reuse it. A strip made of repeated frames
            // then stores each distinct frame once.
            index.byHash.emplace(hash, found);
        }
        m_tileAt.push_back(found);
    }
}

CGdiPlusBitmap::~CGdiPlusBitmap() {
    CRenderEngine::FreeImage(m_pImage);
    for (cairo_surface_t* tile : m_tiles) cairo_surface_destroy(tile);
}

size_t CGdiPlusBitmap::GetPixelBytes() const {
    // Tiles are counted once each, however many cells share them: ten identical cells of 100x32
    // cost 12,800 bytes.
    if (m_pImage) return static_cast<size_t>(m_nWidth) * m_nHeight * 4;
    size_t bytes = 0;
    for (cairo_surface_t* tile : m_tiles)
        bytes += static_cast<size_t>(cairo_image_surface_get_width(tile)) *
                 cairo_image_surface_get_height(tile) * 4;
    return bytes;
}

void CGdiPlusBitmap::PaintTiles(cairo_t* cr, double originX, double originY) const {
    double left = 0, top = 0, right = 0, bottom = 0;
    // The clip extents are in the current user space. Under Draw's scale they are therefore in
    // bitmap pixels, and cells outside them are skipped.
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    const int tileRows = static_cast<int>(m_tileAt.size()) / std::max(1, m_nTileColumns);
    for (int row = 0; row < tileRows; ++row) {
        const double y = originY + row * kTileRows;
        // A cell is skipped when it lies wholly below or above the clip, and only touching it at
        // the edge also counts as outside.
        if (y >= bottom || y + kTileRows <= top) continue;
        for (int column = 0; column < m_nTileColumns; ++column) {
            const double x = originX + column * m_nTileWidth;
            if (x >= right || x + m_nTileWidth <= left) continue;
            cairo_surface_t* tile =
                m_tiles[m_tileAt[static_cast<size_t>(row) * m_nTileColumns + column]];
            cairo_set_source_surface(cr, tile, x, y);
            // EXTEND_NONE keeps the tile's edge pixels from spreading beyond its own rectangle.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
            cairo_rectangle(cr, x, y, cairo_image_surface_get_width(tile),
                            cairo_image_surface_get_height(tile));
            cairo_fill(cr);
        }
    }
}

void CGdiPlusBitmap::Draw(HDC hDC, int x, int y, int width, int height) const {
    cairo_t* cr = win32::CairoFromDC(hDC);
    // Returns before cairo_save, so nothing has to be restored. A bitmap of zero width or height
    // would also make the scale below divide by zero.
    if (!cr || width <= 0 || height <= 0 || GetWidth() <= 0 || GetHeight() <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // Maps the bitmap's pixel grid onto the target rectangle: 200x100 drawn into 100x50 scales by
    // 0.5 on both axes.
    cairo_scale(cr, static_cast<double>(width) / GetWidth(),
                static_cast<double>(height) / GetHeight());
    if (!m_pImage) {
        PaintTiles(cr, 0, 0);
        cairo_restore(cr);
        return;
    }
    cairo_set_source_surface(cr, m_pImage->surface, 0, 0);
    // EXTEND_PAD repeats the border pixels past the edge, so filtering at the border does not fade
    // toward transparent. CAIRO_FILTER_BEST smooths the scaled result.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CGdiPlusBitmap::DrawPart(HDC hDC, int x, int y, int width, int height, int srcX,
                              int srcY) const {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr || width <= 0 || height <= 0) return;
    cairo_save(cr);
    // Antialiasing is turned off so that the edges of the fill rectangle cover whole pixels only.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (!m_pImage) {
        cairo_rectangle(cr, x, y, width, height);
        cairo_clip(cr);
        // The origin moves so that source pixel (srcX, srcY) lands on (x, y). With srcX 50 and x
        // 10, the tiles start at -40 and only the clipped part shows.
        PaintTiles(cr, x - srcX, y - srcY);
        cairo_restore(cr);
        return;
    }
    cairo_set_source_surface(cr, m_pImage->surface, x - srcX, y - srcY);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

CGdiPlusBitmap* CPaintManagerUI::LoadGdiPlusBitmap(LPCTSTR pstrName) {
    if (!pstrName || !*pstrName) return nullptr;
    // The lambda captures the caller's pointer. This works because CachedOrMade runs it before
    // LoadGdiPlusBitmap returns.
    return CachedOrMade(CacheKey(pstrName), [pstrName]() -> std::unique_ptr<CGdiPlusBitmap> {
        TImageInfo* image = DecodeNamed(pstrName);
        return image ? std::make_unique<CGdiPlusBitmap>(image) : nullptr;
    });
}

CGdiPlusBitmap* CPaintManagerUI::LoadGdiPlusStrip(LPCTSTR pstrName, int frameWidth) {
    if (!pstrName || !*pstrName) return nullptr;
    // One decoded form per picture where it can be: a picture held whole
    // already is not decoded a second time.
    const std::wstring key = CacheKey(pstrName);
    // The check does not wait, so if the whole picture is still being decoded, a separate strip
    // entry is made.
    if (CGdiPlusBitmap* whole = Cached(key)) return whole;
    // The frame width is part of the key, so the same file cut at two widths makes two entries,
    // for example "skin/a.png|strip|64".
    return CachedOrMade(key + L"|strip|" + std::to_wstring(frameWidth),
                        [pstrName, frameWidth]() -> std::unique_ptr<CGdiPlusBitmap> {
                            // Read in bands where the PNG allows it: a strip
                            // is tens of megabytes decoded whole.
                            std::unique_ptr<CGdiPlusBitmap> strip;
                            ForEachSource(pstrName, [&](const std::vector<BYTE>& data) {
                                strip = CGdiPlusBitmap::TilesFromPng(data, frameWidth);
                                if (!strip) {
                                    // A failed banded read, for example on data that is not PNG,
                                    // falls back to a full decode that is then cut into tiles of
                                    // the frame width.
                                    if (TImageInfo* image = CRenderEngine::LoadImage(data))
                                        strip = std::make_unique<CGdiPlusBitmap>(image, frameWidth);
                                }
                                return strip != nullptr;
                            });
                            return strip;
                        });
}

}  // namespace DuiLib
