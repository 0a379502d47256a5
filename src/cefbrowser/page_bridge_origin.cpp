#include "page_bridge_origin.h"

#include <windows.h>

#include "deploy_settings.h"
#include "include/cef_parser.h"

namespace DuiLib {

namespace {

bool IsSlash(wchar_t c) { return c == L'/' || c == L'\\'; }

// A Windows path with "." and ".." steps resolved and one backslash between
// steps; empty when the layer cannot make it whole.
std::wstring FullPath(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return std::wstring();
    full.resize(length);
    return full;
}

// The Windows path a file address's path names: a drive letter after the
// slashes makes it a Windows path, otherwise it is a POSIX path. Empty when
// it holds a character no file name holds.
std::wstring WindowsPathOfFileAddress(const CefString& address_path) {
    const std::wstring decoded = CefURIDecode(address_path).ToWString();
    for (wchar_t c : decoded)
        if (c < L' ') return std::wstring();
    size_t start = 0;
    while (start < decoded.size() && IsSlash(decoded[start])) ++start;
    const std::wstring rest = decoded.substr(start);
    const bool drive =
        rest.size() >= 2 && rest[1] == L':' &&
        ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
        (rest.size() == 2 || IsSlash(rest[2]));
    if (drive) return rest;
    return win32::ToWindowsPath(win32::ToUtf8(L"/" + rest));
}

bool InsideFolder(const std::wstring& windows_path, const std::wstring& folder) {
    const std::wstring full_folder = FullPath(folder);
    const std::wstring full_path = FullPath(windows_path);
    if (full_folder.empty() || full_path.empty()) return false;
    // Compared as the files the layer opens, so that a drive's folder and
    // the names' case are read as they are when the page loads.
    const std::string base = win32::ToPosixPath(full_folder);
    const std::string file = win32::ToPosixPath(full_path);
    if (base.empty() || base == "/") return false;
    return file.size() > base.size() + 1 && file.compare(0, base.size(), base) == 0 &&
           file[base.size()] == '/';
}

bool IsWebScheme(const CefString& scheme) { return scheme == "http" || scheme == "https"; }

// The folder of the module that holds this code.
std::wstring ThisModuleFolder() {
    static const int kInThisModule = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&kInThisModule), &module))
        return std::wstring();
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    const std::wstring file(path, length);
    const size_t slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

}  // namespace

bool IsBridgeOrigin(const CefString& url, const BridgeOrigins& origins) {
    CefURLParts page;
    if (!CefParseURL(url, page)) return false;
    if (IsWebScheme(page.scheme)) {
        for (const std::wstring& host : origins.hosts) {
            CefURLParts allowed;
            if (CefParseURL(host, allowed) && IsWebScheme(allowed.scheme) &&
                allowed.scheme == page.scheme && allowed.host == page.host &&
                allowed.port == page.port)
                return true;
        }
        return false;
    }
    if (page.scheme == "file" && (page.host.empty() || page.host == "localhost")) {
        const std::wstring path = WindowsPathOfFileAddress(page.path);
        return !path.empty() && InsideFolder(path, origins.programFolder);
    }
    return false;
}

const BridgeOrigins& DefaultBridgeOrigins() {
    // Every page call asks, and neither the folder nor the deployment's
    // hosts change while the program runs.
    static const BridgeOrigins origins = [] {
        BridgeOrigins made;
        made.programFolder = ThisModuleFolder();
        DeploySettings settings;
        if (!made.programFolder.empty() &&
            LoadDeploySettings(DeploySettingsPathIn(made.programFolder), &settings)) {
            for (const std::wstring* host :
                 {&settings.apiHost, &settings.pagesHost, &settings.catalogueHost})
                if (!host->empty()) made.hosts.push_back(*host);
        }
        return made;
    }();
    return origins;
}

bool IsBridgeOrigin(const CefString& url) { return IsBridgeOrigin(url, DefaultBridgeOrigins()); }

bool BridgeOriginCheck::Allows(const CefString& url) {
    std::lock_guard lock(mutex_);
    if (!asked_ || url != url_) {
        allowed_ = IsBridgeOrigin(url);
        url_ = url;
        asked_ = true;
    }
    return allowed_;
}

}  // namespace DuiLib
