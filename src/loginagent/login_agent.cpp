/*
 * Runs one switch of the login agent against the login library in the agent's folder. Each command
 * loads the library, initialises it with a configuration built from the deploy settings, and then
 * queries, logs in, logs out or closes. Tokens reach the store only after the library reports a
 * signed-in state.
 */
#include "login_agent.h"

#include <windows.h>

#include "deploy_settings.h"
#include "init_configuration.h"
#include "login_library.h"
#include "login_status.h"
#include "agent_folder.h"
#include "token_store.h"

namespace {

constexpr int kSuccess = 1;
constexpr int kFailure = -1;
constexpr int kSilentFailure = 0;
constexpr int kSilentTries = 4;

std::string InitConfiguration() {
    const DeploySettings& settings = GetDeploySettings();
    return BuildInitConfiguration(settings.loginAppId, settings.loginAppKey, settings.loginMchId);
}

int InteractiveLogin(HWND parent) {
    // The stale token is emptied before the library loads; if that fails, the run ends with -1
    // without touching the library.
    if (!ClearStaleToken()) return kFailure;
    LoginLibrary library = LoadLoginLibrary(GetModuleDirScan());
    InitLoginLibrary(library, InitConfiguration());
    std::string token;
    // An existing login is taken without showing a window. Only otherwise does Login run over
    // parent, and only its result 0 leads to a second query.
    if (QueryLoginStatus(library, &token) == LoginStatus::SignedIn) {
        return SaveToken(token) ? kSuccess : kFailure;
    }
    if (library.Login && library.Login(parent) == 0 &&
        QueryLoginStatus(library, &token) == LoginStatus::SignedIn) {
        return SaveToken(token) ? kSuccess : kFailure;
    }
    return kFailure;
}

int SilentRefresh() {
    if (!ClearStaleToken()) return kSilentFailure;
    LoginLibrary library = LoadLoginLibrary(GetModuleDirScan());
    const std::string configuration = InitConfiguration();
    // Each round re-initialises the library. A signed-in state with a token under
    // kMinimumTokenBytes is retried, up to 4 rounds, while a signed-out state ends the run at
    // once.
    for (int attempt = 0; attempt < kSilentTries; ++attempt) {
        InitLoginLibrary(library, configuration);
        std::string token;
        if (QueryLoginStatus(library, &token) != LoginStatus::SignedIn) return kSilentFailure;
        if (token.size() >= kMinimumTokenBytes) {
            return SaveToken(token) ? kSuccess : kSilentFailure;
        }
    }
    // Signed in, but the library never gave a whole token: nothing to hand on.
    return kSilentFailure;
}

int Logout() {
    // The partner token belongs to the login that ends here.
    ClearStaleToken();
    LoginLibrary library = LoadLoginLibrary(GetModuleDirScan());
    InitLoginLibrary(library, InitConfiguration());
    return library.Logout ? library.Logout() : kFailure;
}

int CloseLibrary() {
    LoginLibrary library = LoadLoginLibrary(GetModuleDirScan());
    InitLoginLibrary(library, InitConfiguration());
    if (!library.Close) return kFailure;
    const int closed = library.Close();
    // Only this command unloads the library, after Close; without a Close export the module stays
    // loaded until the agent exits.
    UnloadLoginLibrary(library);
    return closed == 0 ? kSuccess : kSilentFailure;
}

}  // namespace

int LoginAgentMain(const std::vector<std::wstring>& arguments) {
    // The window is looked up before the switch is read; "-o" and "-c" run without it.
    HWND mainWindow = FindWindowW(kMainWindowClass, kMainWindowTitle);
    if (arguments.size() < 2) return kFailure;
    const wchar_t* command = arguments[1].c_str();
    if (_wcsicmp(command, L"-l") == 0) {
        return mainWindow ? InteractiveLogin(mainWindow) : kFailure;
    }
    if (_wcsicmp(command, L"-ll") == 0) {
        if (!mainWindow) return kFailure;
        return InteractiveLogin(FindWindowW(kEditorWindowClass, kMainWindowTitle));
    }
    if (_wcsicmp(command, L"-s") == 0) return mainWindow ? SilentRefresh() : kFailure;
    if (_wcsicmp(command, L"-o") == 0) return Logout();
    if (_wcsicmp(command, L"-c") == 0) return CloseLibrary();
    return kFailure;
}
