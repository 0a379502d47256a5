// The runtime in the browser process: start, settings, the engine's
// context, shutdown.
#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "display_internal.h"
#include "include/cef_app.h"
#include "include/cef_layer.h"
#include "src/page_view_ahead.h"
#include "src/runtime_internal.h"
#include "src/runtime_state.h"
#include "win32/standin.h"

namespace cefimpl {
namespace {

std::atomic<bool> g_running{false};
std::mutex g_appMutex;
WebKitWebContext* g_context = nullptr;  // display thread
std::string g_extensionFolder;          // display thread

CefRefPtr<CefApp>& App() {
    static auto* app = new CefRefPtr<CefApp>;
    return *app;
}

std::string ProgramFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

struct Extension {
    std::string library;      // POSIX path of the extension library
    std::string programName;  // e.g. "KDQvrsWorkCef.exe"
};

// The sub-process program named by the settings, as an extension library
// beside it: "Dir\Name.exe" -> "<dir>/libName.so".
Extension FindExtension(const CefString& subprocessPath) {
    Extension found;
    std::wstring wide = subprocessPath.ToWString();
    if (wide.empty()) return found;
    std::filesystem::path path;
    if (wide.find_first_of(L"\\/") == std::wstring::npos)
        path = std::filesystem::path(ProgramFolder()) / subprocessPath.ToString();
    else if (wide[0] == L'/')
        path = subprocessPath.ToString();
    else
        path = win32::ToPosixPath(wide);
    found.programName = path.filename().string();
    std::string stem = path.stem().string();
    found.library = (path.parent_path() / ("lib" + stem + ".so")).string();
    return found;
}

// The engine loads every library of its extension folder: a private folder
// holds only a link to ours.
std::string PrepareExtensionFolder(const std::string& library) {
    std::error_code error;
    if (!std::filesystem::exists(library, error)) return std::string();
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "cef-extension-XXXXXX").string();
    if (!g_mkdtemp(pattern.data())) return std::string();
    std::string link = pattern + "/" + std::filesystem::path(library).filename().string();
    if (symlink(std::filesystem::absolute(library, error).c_str(), link.c_str()) != 0) {
        g_rmdir(pattern.c_str());
        return std::string();
    }
    return pattern;
}

void RemoveExtensionFolder() {
    if (g_extensionFolder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(g_extensionFolder, error);
    g_extensionFolder.clear();
}

struct StartSettings {
    CefSettings settings;
    std::string language;
    bool noProxy = false;
};

void CreateContext(const StartSettings& start) {
    PrepareWebProcessLaunch();
    WebKitWebsiteDataManager* manager;
    if (start.settings.cache_path.empty()) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string base = win32::ToPosixPath(start.settings.cache_path.ToWString());
        manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                  "base-cache-directory", base.c_str(), nullptr);
    }
    // Certificate errors fail the load whatever the command line says.
    webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    if (start.noProxy)
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    // One page keeps its web process across sites: renderer state set up by
    // the browser stays with the page.
    g_context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                     "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr));
    g_object_unref(manager);
    if (!start.language.empty()) {
        const gchar* languages[] = {start.language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(g_context, languages);
    }
    Extension extension = FindExtension(start.settings.browser_subprocess_path);
    g_extensionFolder = PrepareExtensionFolder(extension.library);
    if (!g_extensionFolder.empty()) {
        webkit_web_context_set_web_extensions_directory(g_context, g_extensionFolder.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            g_context, g_variant_new("(s)", extension.programName.c_str()));
        // The first browser's web process starts now, beside the rest of
        // the program's start, instead of once its window exists.
        MakeViewAhead();
    }
}

}  // namespace

WebKitWebContext* WebContext() { return g_context; }
bool RendererExtensionLoaded() { return !g_extensionFolder.empty(); }
bool RuntimeRunning() { return g_running; }
CefRefPtr<CefApp> Application() {
    std::lock_guard lock(g_appMutex);
    return App();
}

}  // namespace cefimpl

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*) { return -1; }

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void*) {
    using namespace cefimpl;
    if (g_running.exchange(true)) return false;
    win32::detail::EnsureDisplayBackend();

    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    if (args.argc > 0 && args.argv)
        commandLine->InitFromArgv(args.argc, args.argv);
    else
        commandLine->InitFromString(CefString(std::wstring(GetCommandLineW())));
    if (application) application->OnBeforeCommandLineProcessing(CefString(), commandLine);
    SetGlobalCommandLine(commandLine);
    {
        std::lock_guard lock(g_appMutex);
        App() = application;
    }

    StartSettings start;
    start.settings = settings;
    // The language: the switch, else the accepted languages, else the locale.
    CefString language = commandLine->GetSwitchValue("lang");
    if (language.empty()) language = settings.accept_language_list;
    if (language.empty()) language = settings.locale;
    start.language = language.ToString();
    start.noProxy = commandLine->HasSwitch("no-proxy-server");

    bool posted = win32::detail::RunOnDisplayThread([start, application] {
        CreateContext(start);
        if (application) {
            if (auto handler = application->GetBrowserProcessHandler())
                handler->OnContextInitialized();
        }
    });
    if (!posted) {
        SetGlobalCommandLine(nullptr);
        std::lock_guard lock(g_appMutex);
        App() = nullptr;
        g_running = false;
    }
    return posted;
}

void CefShutdown() {
    using namespace cefimpl;
    if (!g_running) return;
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    bool posted = win32::detail::RunOnDisplayThread([done] {
        CloseAllBrowsers();
        DropViewAhead();
        RemoveExtensionFolder();
        // The engine's context stays until the process ends: the engine
        // does not support ending it while its helper processes run.
        g_context = nullptr;
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    if (posted && !win32::detail::IsDisplayThread()) {
        // Bounded: the end of the program never hangs on the display.
        std::unique_lock lock(done->mutex);
        done->changed.wait_for(lock, std::chrono::seconds(5), [&] { return done->done; });
    }
    SetGlobalCommandLine(nullptr);
    {
        std::lock_guard lock(g_appMutex);
        App() = nullptr;
    }
    g_running = false;
}

namespace {
std::mutex g_loopMutex;
std::condition_variable g_loopChanged;
bool g_loopQuit = false;
}  // namespace

void CefRunMessageLoop() {
    std::unique_lock lock(g_loopMutex);
    g_loopChanged.wait(lock, [] { return g_loopQuit; });
    g_loopQuit = false;
}

void CefQuitMessageLoop() {
    std::lock_guard lock(g_loopMutex);
    g_loopQuit = true;
    g_loopChanged.notify_all();
}

void CefDoMessageLoopWork() {}
