// The process-wide bitmap cache and the smoothed drawing of its bitmaps.
#include "duilib/UIBitmapCache.h"

#include <cairo.h>

#include <cwctype>
#include <map>
#include <memory>
#include <mutex>

#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

struct BitmapCache {
    std::mutex lock;
    std::map<std::wstring, std::unique_ptr<CGdiPlusBitmap>> entries;
};

// Never destroyed: bitmaps handed out stay valid until the process ends,
// also for threads still drawing during exit.
BitmapCache& Cache() {
    static auto* cache = new BitmapCache;
    return *cache;
}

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
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0)
        data.insert(data.end(), buffer, buffer + got);
    CloseHandle(file);
    return ok && !data.empty();
}

std::unique_ptr<CGdiPlusBitmap> Decode(const std::vector<BYTE>& data) {
    TImageInfo* image = CRenderEngine::LoadImage(data);
    if (!image) return nullptr;
    return std::make_unique<CGdiPlusBitmap>(image);
}

}  // namespace

CGdiPlusBitmap::~CGdiPlusBitmap() { CRenderEngine::FreeImage(m_pImage); }

void CGdiPlusBitmap::Draw(HDC hDC, int x, int y, int width, int height) const {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr || !m_pImage->surface || width <= 0 || height <= 0 || GetWidth() <= 0 ||
        GetHeight() <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(width) / GetWidth(),
                static_cast<double>(height) / GetHeight());
    cairo_set_source_surface(cr, m_pImage->surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CGdiPlusBitmap::DrawPart(HDC hDC, int x, int y, int width, int height, int srcX,
                              int srcY) const {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr || !m_pImage->surface || width <= 0 || height <= 0) return;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_surface(cr, m_pImage->surface, x - srcX, y - srcY);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

CGdiPlusBitmap* CPaintManagerUI::LoadGdiPlusBitmap(LPCTSTR pstrName) {
    if (!pstrName || !*pstrName) return nullptr;
    BitmapCache& cache = Cache();
    // Decoding under the lock: concurrent first requests for a name decode
    // it once and all receive the same bitmap.
    std::lock_guard guard(cache.lock);
    const std::wstring key = CacheKey(pstrName);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return it->second.get();

    std::unique_ptr<CGdiPlusBitmap> bitmap;
    std::vector<BYTE> data;
    if (LoadZipFile(pstrName, data)) bitmap = Decode(data);
    if (!bitmap && ReadFileBytes(pstrName, data)) bitmap = Decode(data);
    if (!bitmap && ReadFileBytes(std::wstring(GetResourcePath().Str()) + pstrName, data))
        bitmap = Decode(data);
    if (!bitmap) return nullptr;
    CGdiPlusBitmap* result = bitmap.get();
    cache.entries.emplace(key, std::move(bitmap));
    return result;
}

}  // namespace DuiLib
