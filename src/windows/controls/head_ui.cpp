// The round avatar button, drawn with cairo.
#include "head_ui.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace {

bool FileExists(LPCTSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program's folder with its trailing backslash.
CDuiString ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    CDuiString folder(path, static_cast<int>(length));
    const int slash = folder.ReverseFind(L'\\');
    return slash >= 0 ? folder.Left(slash + 1) : CDuiString();
}

// Reads and decodes a picture file; null when it cannot be read or decoded.
TImageInfo* LoadPictureFile(LPCTSTR path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    std::vector<BYTE> data;
    BYTE buffer[16384];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        data.insert(data.end(), buffer, buffer + read);
    CloseHandle(file);
    return data.empty() ? nullptr : CRenderEngine::LoadImage(data);
}

void EllipsePath(cairo_t* cr, const RECT& rc) {
    const double w = rc.right - rc.left, h = rc.bottom - rc.top;
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, rc.left + w / 2.0, rc.top + h / 2.0);
    cairo_scale(cr, w / 2.0, h / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

}  // namespace

CHeadUI::CHeadUI() : m_sDefaultBkImage(L"Head\\100_1.png") {}

LPCTSTR CHeadUI::GetClass() const { return L"ButtonHeadUI"; }

LPVOID CHeadUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::wcscmp(pstrName, L"ButtonHeadUI") == 0) return static_cast<CHeadUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CHeadUI::SetBkImage(LPCTSTR pStrImage) {
    const CDuiString path = pStrImage ? pStrImage : L"";
    if (!path.IsEmpty() && FileExists(path)) {
        m_sHeadImage = path;
        CButtonUI::SetBkImage(path);
    } else {
        m_sHeadImage = ModuleFolder() + path;
    }
    Invalidate();
}

DWORD CHeadUI::GetPenColor(HDC hDC) {
    if (!m_bAutoPenColor) return m_dwPenColor;
    cairo_t* cr = hDC ? win32::CairoFromDC(hDC) : nullptr;
    if (!cr) return m_dwPenColor;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return m_dwPenColor;
    double x = m_rcItem.left + 1.5, y = m_rcItem.top + 1.5;
    cairo_user_to_device(cr, &x, &y);
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    const int px = static_cast<int>(std::floor(x - offsetX));
    const int py = static_cast<int>(std::floor(y - offsetY));
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    if (!data || px < 0 || py < 0 || px >= cairo_image_surface_get_width(target) ||
        py >= cairo_image_surface_get_height(target))
        return m_dwPenColor;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return m_dwPenColor;
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(
        data + static_cast<size_t>(py) * cairo_image_surface_get_stride(target))[px];
    // Stored premultiplied: back to plain red, green and blue.
    const uint32_t alpha = format == CAIRO_FORMAT_ARGB32 ? pixel >> 24 : 0xFF;
    auto channel = [&](int shift) -> DWORD {
        const uint32_t c = (pixel >> shift) & 0xFF;
        if (alpha == 0) return 0;
        return std::min<uint32_t>(255, (c * 255 + alpha / 2) / alpha);
    };
    return 0xFF000000 | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

void CHeadUI::SetPenColor(DWORD color) {
    m_dwPenColor = color;
    Invalidate();
}

void CHeadUI::SetAutoPenColor(bool bAuto) {
    m_bAutoPenColor = bAuto;
    Invalidate();
}

void CHeadUI::SetPenWidth(int width) {
    m_nPenWidth = width;
    Invalidate();
}

void CHeadUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name = pstrName;
    const wchar_t* value = pstrValue ? pstrValue : L"";
    if (name == L"defaultbkimage")
        SetDefaultBkImage(value);
    else if (name == L"bkimage")
        SetBkImage(value);
    else if (name == L"pencolor")
        SetPenColor(ParseColor(value));
    else if (name == L"autopencolor")
        SetAutoPenColor(std::wcscmp(value, L"true") == 0);
    else if (name == L"penwidth")
        SetPenWidth(static_cast<int>(std::wcstol(value, nullptr, 10)));
    else
        CButtonUI::SetAttribute(pstrName, pstrValue);
}

void CHeadUI::PaintBkImage(HDC hDC) {
    cairo_t* cr = win32::CairoFromDC(hDC);
    if (!cr) return;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    // The circle narrows the DC's own clip (the area being painted).
    EllipsePath(cr, m_rcItem);
    cairo_clip(cr);
    TImageInfo* picture = m_sBkImage.IsEmpty() ? nullptr : LoadPictureFile(m_sBkImage);
    if (picture) {
        const int w = GetWidth(), h = GetHeight();
        if (w > 0 && h > 0 && picture->nX > 0 && picture->nY > 0) {
            cairo_save(cr);
            cairo_translate(cr, m_rcItem.left, m_rcItem.top);
            cairo_scale(cr, static_cast<double>(w) / picture->nX,
                        static_cast<double>(h) / picture->nY);
            cairo_set_source_surface(cr, picture->surface, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
            EllipsePath(cr, m_rcItem);
            CRenderEngine::SetSourceColor(cr, GetPenColor(hDC));
            cairo_set_line_width(cr, m_nPenWidth);
            cairo_stroke(cr);
        }
        CRenderEngine::FreeImage(picture);
    }
    cairo_restore(cr);
}
