// The program's folders and pieces of Windows paths.
#include "path_utils.h"

namespace {

std::wstring WithTrailingBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
    return folder;
}

// Position of the last backslash, else of the last slash.
size_t LastSeparator(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    return cut != std::wstring::npos ? cut : path.rfind(L'/');
}

}  // namespace

std::wstring GetModulePath() {
    WCHAR path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(path, length);
}

std::wstring GetModuleDir() {
    std::wstring path = GetModulePath();
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring GetModuleFolder() { return WithTrailingBackslash(GetModuleDir()); }

std::wstring GetTempFolder() {
    WCHAR path[MAX_PATH] = {};
    DWORD length = GetTempPathW(MAX_PATH, path);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return WithTrailingBackslash(std::wstring(path, length));
}

std::wstring GetAppDataFolder() {
    WCHAR path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return std::wstring();
    }
    return WithTrailingBackslash(path);
}

std::wstring GetFileBaseName(const std::wstring& path) {
    size_t cut = LastSeparator(path);
    if (cut == std::wstring::npos) return path;
    std::wstring name = path.substr(cut + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) name.pop_back();
    return name;
}

std::wstring GetDirectoryPart(const std::wstring& path) {
    size_t cut = LastSeparator(path);
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}
