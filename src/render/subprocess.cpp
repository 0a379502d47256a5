#include "subprocess.h"

#include <exception>
#include <string>

#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cef_layer.h"
#include "render_app.h"

namespace {

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates a (relative) folder and its missing parents; failures are ignored.
void CreateFolderPath(const std::wstring& path) {
    if (path.empty() || IsFolder(path)) return;
    for (size_t at = path.find_first_of(L"\\/"); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
        if (at > 0) CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

bool RunSubprocess(HINSTANCE instance, CefString cache_folder, CefString log_path) {
    CefEnableHighDPISupport();
    CefMainArgs args(instance);
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    command_line->InitFromString(CefString(std::wstring(GetCommandLineW())));

    // Nothing is ever written into either folder.
    CreateFolderPath(cache_folder.ToWString());
    CreateFolderPath(log_path.ToWString());

    CefRefPtr<CefApp> app;
    if (DuiLib::ClientApp::GetProcessType(command_line) == DuiLib::ClientApp::RendererProcess)
        app = new DuiLib::CRenderApp();

    int exit_code = -1;
    try {
        exit_code = CefExecuteProcess(args, app, nullptr);
    } catch (const std::exception&) {
        return true;
    }
    return exit_code < 0;
}

// The sub-process entry: the runtime calls it once per web process. The
// result is the program's exit code, 0 in every case.
extern "C" int CefSubprocessEntry(HINSTANCE instance) {
    RunSubprocess(instance, CefString(L"BrowserCache"), CefString(L"Log\\render.log"));
    return 0;
}
