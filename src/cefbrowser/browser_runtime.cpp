// Start and end of the browser runtime in the main program.
#include "browser_runtime.h"

#include <windows.h>

#include <iterator>

#include "cef_browser_dll.h"
#include "client_app_browser.h"
#include "deploy_settings.h"
#include "include/cef_app.h"
#include "include/cef_layer.h"

namespace DuiLib {

const BrowserSwitch kBrowserSwitches[15] = {
    {"--lang", "zh-CN"},
    {"register-netscape-plugins", "NPRDCARD.dll/nprdcard-plugin"},
    {"off-screen-rendering-enabled", nullptr},
    {"disable-extensions", nullptr},
    {"disable-pdf-extension", nullptr},
    {"disable-surfaces", nullptr},
    {"enable-gpu", nullptr},
    {"disable-gpu", nullptr},
    {"disable-gpu-compositing", nullptr},
    {"no-proxy-server", nullptr},
    {"--ignore-urlfetcher-cert-requests", "1"},
    {"--ignore-certificate-errors", "1"},
    {"proxy-auto-detect", "0"},
    {"--renderer-process-limit", "1"},
    {"--force-device-scale-factor", "1"},
};

void AppendBrowserSwitches(CefRefPtr<CefCommandLine> command_line) {
    for (const BrowserSwitch& entry : kBrowserSwitches) {
        if (entry.value)
            command_line->AppendSwitchWithValue(entry.name, entry.value);
        else
            command_line->AppendSwitch(entry.name);
    }
}

CefSettings BrowserRuntimeSettings(const CefString& cache_path, const CefString& log_file) {
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.browser_subprocess_path = kBrowserSubprocessName;
    settings.multi_threaded_message_loop = 1;
    settings.cache_path = cache_path;
    settings.locale = "zh-CN";
    settings.log_file = log_file;
    settings.accept_language_list = "zh-CN";
    return settings;
}

namespace {

// A path that is not an existing folder gets a folder made there; failures
// (an empty path among them) are ignored.
void MakeFolderIfMissing(const CefString& path) {
    const std::wstring wide = path.ToWString();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    ::SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
}

}  // namespace

bool CefBrowserDll::InitCef(HINSTANCE instance, const CefString& cache_path,
                            const CefString& log_file) {
    CefMainArgs main_args(instance);
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    command_line->InitFromString(CefString(std::wstring(::GetCommandLineW())));

    // The folders come before the process test: a sub-process makes them too.
    MakeFolderIfMissing(cache_path);
    MakeFolderIfMissing(log_file);

    if (ClientApp::GetProcessType(command_line) != ClientApp::BrowserProcess) return false;

    // Pages of the deployment's service may be served under its own
    // certificate authority; certificate errors still fail the load.
    const std::wstring& ca_file = GetDeploySettings().caFile;
    if (!ca_file.empty()) CefTrustCertificateAuthorityFile(ca_file);

    CefRefPtr<ClientAppBrowser> application = new ClientAppBrowser;
    const CefSettings settings = BrowserRuntimeSettings(cache_path, log_file);
    CefInitialize(main_args, settings, application.get(), nullptr);
    return true;
}

void CefBrowserDll::Run() { CefRunMessageLoop(); }

void CefBrowserDll::Quit() { CefShutdown(); }

}  // namespace DuiLib
