// The round avatar button, drawn with the kit's round picture.
#include "head_ui.h"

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
    if (!m_bAutoPenColor || !hDC) return m_dwPenColor;
    const COLORREF under = ::GetPixel(hDC, m_rcItem.left + 1, m_rcItem.top + 1);
    if (under == CLR_INVALID) return m_dwPenColor;
    return 0xFF000000 | (static_cast<DWORD>(GetRValue(under)) << 16) |
           (static_cast<DWORD>(GetGValue(under)) << 8) | GetBValue(under);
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
    TImageInfo* picture = m_sBkImage.IsEmpty() ? nullptr : LoadPictureFile(m_sBkImage);
    if (picture) {
        CRenderEngine::DrawEllipseImage(hDC, picture, m_rcItem, m_nPenWidth, GetPenColor(hDC));
        CRenderEngine::FreeImage(picture);
        return;
    }
    // No picture (none set yet, or its file is unreadable): the default
    // picture from the skin, so the button never shows an empty place.
    if (CGdiPlusBitmap* placeholder = CPaintManagerUI::LoadGdiPlusBitmap(m_sDefaultBkImage))
        CRenderEngine::DrawEllipseImage(hDC, placeholder->GetImage(), m_rcItem, m_nPenWidth,
                                        GetPenColor(hDC));
}
