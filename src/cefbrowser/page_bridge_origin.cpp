#include "page_bridge_origin.h"

#include <windows.h>

#include <cwctype>
#include <vector>

#include "deploy_settings.h"
#include "path_utils.h"

namespace DuiLib {

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

struct WebOrigin {
    std::wstring scheme;  // lower case
    std::wstring host;    // lower case
    std::wstring port;    // empty for the scheme's default
    bool valid = false;
};

WebOrigin ParseWebOrigin(const std::wstring& url) {
    WebOrigin origin;
    const size_t colon = url.find(L"://");
    if (colon == std::wstring::npos) return origin;
    origin.scheme = Lower(url.substr(0, colon));
    if (origin.scheme != L"http" && origin.scheme != L"https") return origin;
    const size_t start = colon + 3;
    size_t end = url.find_first_of(L"/\\?#", start);
    if (end == std::wstring::npos) end = url.size();
    std::wstring authority = url.substr(start, end - start);
    // Credentials before the host would let a foreign host pass for ours.
    if (authority.find(L'@') != std::wstring::npos) return origin;
    std::wstring host = authority;
    const size_t port = authority.rfind(L':');
    if (port != std::wstring::npos && authority.find(L']') == std::wstring::npos) {
        host = authority.substr(0, port);
        origin.port = authority.substr(port + 1);
        for (wchar_t c : origin.port)
            if (c < L'0' || c > L'9') return origin;
    }
    if ((origin.scheme == L"http" && origin.port == L"80") ||
        (origin.scheme == L"https" && origin.port == L"443"))
        origin.port.clear();
    origin.host = Lower(host);
    origin.valid = !origin.host.empty();
    return origin;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A POSIX path with single slashes and without "." steps; empty when it
// holds a ".." step or is not absolute.
std::string NormalisePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::string();
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        const std::string step = path.substr(i, next - i);
        i = next;
        if (step.empty() || step == ".") continue;
        if (step == "..") return std::string();
        out += "/" + step;
    }
    return out.empty() ? std::string("/") : out;
}

// The POSIX path a file address names; empty when it is not one.
std::string FilePathOf(const std::wstring& url) {
    if (Lower(url.substr(0, 5)) != L"file:") return std::string();
    std::wstring rest = url.substr(5);
    const size_t cut = rest.find_first_of(L"?#");
    if (cut != std::wstring::npos) rest.resize(cut);
    // Percent escapes are UTF-8 bytes.
    std::string utf8 = win32::ToUtf8(rest), decoded;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && HexValue(utf8[i + 1]) >= 0 &&
            HexValue(utf8[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexValue(utf8[i + 1]) * 16 + HexValue(utf8[i + 2])));
            i += 2;
        } else {
            decoded.push_back(utf8[i]);
        }
    }
    size_t start = decoded.find_first_not_of("/\\");
    if (start == std::string::npos) return std::string();
    std::string path = decoded.substr(start);
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive) {
        // Refuse ".." before the layer resolves the Windows path.
        std::string slashes = path;
        for (char& c : slashes)
            if (c == '\\') c = '/';
        if (NormalisePath("/" + slashes).empty()) return std::string();
        return NormalisePath(win32::ToPosixPath(win32::FromUtf8(path)));
    }
    return NormalisePath("/" + path);
}

}  // namespace

bool IsBridgeOriginFor(const std::wstring& url, const std::vector<std::wstring>& hosts,
                       const std::string& program_folder) {
    const WebOrigin origin = ParseWebOrigin(url);
    if (origin.valid) {
        for (const std::wstring& host : hosts) {
            const WebOrigin allowed = ParseWebOrigin(host);
            if (allowed.valid && allowed.scheme == origin.scheme && allowed.host == origin.host &&
                allowed.port == origin.port)
                return true;
        }
        return false;
    }
    const std::string path = FilePathOf(url);
    const std::string folder = NormalisePath(program_folder);
    if (path.empty() || folder.empty() || folder == "/") return false;
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool IsBridgeOrigin(const std::wstring& url) {
    // Every page call asks, so the allowed set is worked out once: the
    // program folder and the deployment's hosts do not change while it runs.
    struct Allowed {
        std::vector<std::wstring> hosts;
        std::string folder;
    };
    static const Allowed allowed = [] {
        const DeploySettings& settings = GetDeploySettings();
        return Allowed{{settings.apiHost, settings.pagesHost, settings.catalogueHost},
                       win32::ToPosixPath(GetModuleDir())};
    }();
    return IsBridgeOriginFor(url, allowed.hosts, allowed.folder);
}

}  // namespace DuiLib
