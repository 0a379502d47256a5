/*
 * Decides whether a page address may use the bridge. DefaultBridgeOrigins builds the program
 * folder (the folder of this module, found through dladdr) and the allowed hosts from the
 * deployment settings, once. IsBridgeOrigin first tries the Windows-form file path. Otherwise it
 * parses the address with GLib and checks a file address against the folder, or an http(s) address
 * against each host by scheme, host and port.
 */
#include "bridge_origin.h"

#include <dlfcn.h>
#include <glib.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "deploy_settings.h"

namespace DuiLib {
namespace {

struct Origin {
    std::string scheme;
    std::string host;
    // -1 when the address names no port; ParseOrigin then fills in 80 for http and 443 for https.
    int port = -1;
    std::string path;  // decoded
};

// Lower-cases ASCII letters; the cast to unsigned char keeps bytes above 127 within the range
// tolower accepts.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ParseOrigin(const std::string& url, Origin* out) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        g_clear_error(&error);
        return false;
    }
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    out->scheme = Lower(scheme ? scheme : "");
    out->host = Lower(host ? host : "");
    out->port = g_uri_get_port(uri);
    out->path = path ? path : "";
    g_uri_unref(uri);
    if (out->port == -1) {
        if (out->scheme == "http") out->port = 80;
        if (out->scheme == "https") out->port = 443;
    }
    return true;
}

// The path of a file address in the Windows form the program builds
// ("file:///C:\dir\page.html", any number of slashes), as a POSIX path;
// empty for any other address.
std::string WindowsFormFilePath(const std::string& url) {
    if (url.size() < 5 || Lower(url.substr(0, 5)) != "file:") return {};
    size_t at = url.find_first_not_of('/', 5);
    if (at == std::string::npos || url.size() < at + 3 ||
        !std::isalpha(static_cast<unsigned char>(url[at])) || url[at + 1] != ':' ||
        (url[at + 2] != '\\' && url[at + 2] != '/'))
        return {};
    std::string rest = url.substr(at);
    // Query and fragment are cut off before unescaping, so an escaped '?' or '#' stays part of the
    // file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    char* decoded = g_uri_unescape_string(rest.c_str(), nullptr);
    if (!decoded) return {};
    std::string path = win32::ToPosixPath(win32::Widen(decoded, CP_UTF8));
    g_free(decoded);
    return path;
}

bool InsideFolder(const std::string& path, const std::string& folder) {
    // Only absolute POSIX paths are compared; an empty program folder admits no file.
    if (folder.empty() || folder[0] != '/' || path.empty() || path[0] != '/') return false;
    // Links resolved when the file is there, so both sides name real folders.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // realpath fails for a missing file, which then keeps its lexically normalised form, so ".."
    // parts are still folded away.
    if (char* real = realpath(path.c_str(), nullptr)) {
        normal = real;
        free(real);
    }
    const std::string base = std::filesystem::path(folder).lexically_normal().string();
    const std::string prefix = base.back() == '/' ? base : base + "/";
    // The path must be strictly longer than the prefix: the folder itself does not count, and
    // "/opt/app2/x" does not match the folder "/opt/app".
    return normal.size() > prefix.size() && normal.compare(0, prefix.size(), prefix) == 0;
}

// The folder of the module that holds this code, links resolved.
std::string ModuleFolder() {
    Dl_info info{};
    // dladdr on a function of this file names the shared library that holds it, not the host
    // executable.
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return {};
    char* real = realpath(info.dli_fname, nullptr);
    if (!real) return {};
    std::string folder = std::filesystem::path(real).parent_path().string();
    free(real);
    return folder;
}

}  // namespace

const BridgeOrigins& DefaultBridgeOrigins() {
    static const BridgeOrigins origins = [] {
        BridgeOrigins made;
        made.programFolder = ModuleFolder();
        // The settings beside this library, unless the environment names a
        // file: the process itself is the engine's web process, elsewhere.
        std::wstring ini = DeploySettingsPath();
        const char* env = std::getenv("FOLIOKA_DEPLOY_INI");
        // With FOLIOKA_DEPLOY_INI set and not empty, the path from DeploySettingsPath is kept;
        // otherwise deploy.ini beside this module is read.
        if ((!env || !*env) && !made.programFolder.empty())
            ini = win32::ToWindowsPath(made.programFolder + "/deploy.ini");
        DeploySettings settings;
        if (LoadDeploySettings(ini, &settings)) {
            for (const std::wstring* host :
                 {&settings.apiHost, &settings.pagesHost, &settings.catalogueHost}) {
                // Empty hosts are skipped; if the settings cannot be loaded the list stays empty,
                // so no http(s) page gets the bridge.
                if (!host->empty()) made.hosts.push_back(win32::Narrow(*host, CP_UTF8));
            }
        }
        return made;
    }();
    return origins;
}

bool IsBridgeOrigin(const std::string& url, const BridgeOrigins& origins) {
    // A Windows-form file address is decided here alone; every other address goes to the GLib
    // parse below.
    if (std::string path = WindowsFormFilePath(url); !path.empty())
        return InsideFolder(path, origins.programFolder);
    Origin page;
    if (!ParseOrigin(url, &page)) return false;
    if (page.scheme == "file")
        return (page.host.empty() || page.host == "localhost") &&
               InsideFolder(page.path, origins.programFolder);
    if (page.scheme != "http" && page.scheme != "https") return false;
    for (const std::string& host : origins.hosts) {
        Origin allowed;
        // A host entry that GLib cannot parse is skipped, and the others are still tried.
        if (!ParseOrigin(host, &allowed)) continue;
        if (allowed.scheme == page.scheme && !allowed.host.empty() && allowed.host == page.host &&
            allowed.port == page.port)
            return true;
    }
    return false;
}

}  // namespace DuiLib
