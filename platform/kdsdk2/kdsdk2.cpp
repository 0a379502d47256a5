// KDSDK2: a stand-in for the partner's closed login library, loaded by the
// login agent as "KDSDK2.dll" from its own folder. It keeps the partner's
// side of a login: initialisation with the application's identifiers, the
// login (a window for a person, a scripted answer for tests), the login
// state across processes, status texts with signed partner tokens, logout
// and close. Files, script and record: standin_files.h.
//
// Exports (C names, standard calling convention):
//   int KDSDK_VidInit(const char* configuration, callback, callback)
//       configuration: UTF-8 JSON object with the string members "appid",
//       "key" and "mchId", which must equal the deployment's [Login] AppId,
//       AppKey and MchId. 0 when they do; every other call fails with 2
//       until an initialisation has succeeded in this process.
//   int KDSDK_VidLogin(HWND parent)
//       0 when the user signed in (the account is kept in the login state);
//       1 when the user gave up.
//   int KDSDK_VidGetLoginStatus(char* buffer, int size)
//       0 and a zero-terminated text {"loginInfo":{"loginstatus":true|false,
//       "account":..., "token":...}} (account and token only when signed in;
//       the token is issued afresh at each call); 1 scripted failure,
//       3 no buffer, 4 buffer too small, 5 no partner secret to sign with.
//   int KDSDK_VidLogout()   ends the login state; 0 (or the scripted result)
//   int KDSDK_VidClose()    releases the initialisation; 0 (or scripted)
// The callbacks are kept but never called.
#include <json/json.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include <windows.h>

#include "login_window.h"
#include "partner_token.h"
#include "standin_files.h"

typedef void(WINAPI* KdsdkCallback)(void*);

extern "C" {
__attribute__((visibility("default"))) int WINAPI KDSDK_VidInit(const char* configuration,
                                                                KdsdkCallback first,
                                                                KdsdkCallback second);
__attribute__((visibility("default"))) int WINAPI KDSDK_VidLogin(HWND parent);
__attribute__((visibility("default"))) int WINAPI KDSDK_VidGetLoginStatus(char* buffer, int size);
__attribute__((visibility("default"))) int WINAPI KDSDK_VidLogout();
__attribute__((visibility("default"))) int WINAPI KDSDK_VidClose();
}

namespace {

constexpr int kNotInitialised = 2;

std::mutex g_lock;
bool g_initialised = false;

bool Initialised() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_initialised;
}

int Recorded(const std::string& call, int result) {
    kdsdk2::RecordCall(call + " " + std::to_string(result));
    return result;
}

bool ConfigurationMatches(const char* configuration) {
    if (!configuration) return false;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const size_t length = std::strlen(configuration);
    if (!reader->parse(configuration, configuration + length, &root, &errors) || !root.isObject()) {
        return false;
    }
    const kdsdk2::Deployment deployment = kdsdk2::ReadDeployment();
    auto equals = [&](const char* member, const std::string& expected) {
        return root[member].isString() && !expected.empty() && root[member].asString() == expected;
    };
    return root.size() == 3 && equals("appid", deployment.appId) &&
           equals("key", deployment.appKey) && equals("mchId", deployment.mchId);
}

// A call the script holds: recorded once, then the script is read again
// until it lets the call go; the call answers by the script as it is then.
kdsdk2::Script HoldWhile(const char* call, bool (*held)(const kdsdk2::Script&)) {
    kdsdk2::Script script = kdsdk2::ReadScript();
    if (!held(script)) return script;
    kdsdk2::RecordCall(std::string(call) + " held");
    while (held(script)) {
        Sleep(20);
        script = kdsdk2::ReadScript();
    }
    return script;
}

__attribute__((constructor)) void RecordLoad() { kdsdk2::RecordCall("load"); }

}  // namespace

int WINAPI KDSDK_VidInit(const char* configuration, KdsdkCallback, KdsdkCallback) {
    const bool ok = ConfigurationMatches(configuration);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_initialised = ok;
    }
    return Recorded("init", ok ? 0 : 1);
}

int WINAPI KDSDK_VidLogin(HWND parent) {
    if (!Initialised()) return Recorded("login", kNotInitialised);
    const kdsdk2::Script script =
        HoldWhile("login", [](const kdsdk2::Script& s) { return s.login == "hold"; });
    std::string account;
    if (script.login == "hang") {
        kdsdk2::RecordCall("login hangs");
        for (;;) Sleep(1000);
    } else if (script.login == "accept") {
        account = script.account;
    } else if (script.login != "cancel") {
        std::wstring signedIn;
        std::wstring snapshot =
            script.snapshot.empty() ? std::wstring() : win32::ToWindowsPath(script.snapshot);
        if (kdsdk2::CLoginWindow::Run(parent, snapshot, &signedIn)) {
            account = win32::ToUtf8(signedIn);
        }
    }
    if (account.empty() || !kdsdk2::WriteSession(account)) return Recorded("login", 1);
    return Recorded("login", 0);
}

int WINAPI KDSDK_VidGetLoginStatus(char* buffer, int size) {
    if (!Initialised()) return Recorded("status", kNotInitialised);
    const kdsdk2::Script script =
        HoldWhile("status", [](const kdsdk2::Script& s) { return s.holdStatus; });
    if (script.failStatus) return Recorded("status", 1);
    if (!buffer || size <= 0) return Recorded("status", 3);
    Json::Value info(Json::objectValue);
    const std::string account = kdsdk2::SessionAccount();
    info["loginstatus"] = !account.empty();
    if (!account.empty()) {
        std::string token = kdsdk2::MakePartnerToken(kdsdk2::ReadDeployment().tokenSecret, account,
                                                     static_cast<int64_t>(std::time(nullptr)));
        if (token.empty()) return Recorded("status", 5);
        if (script.tokenBytes >= 0 && token.size() > size_t(script.tokenBytes)) {
            token.resize(size_t(script.tokenBytes));
        }
        info["account"] = account;
        info["token"] = token;
    }
    Json::Value root;
    root["loginInfo"] = info;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, root);
    if (text.size() + 1 > size_t(size)) return Recorded("status", 4);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return Recorded("status", 0);
}

int WINAPI KDSDK_VidLogout() {
    if (!Initialised()) return Recorded("logout", kNotInitialised);
    const kdsdk2::Script script =
        HoldWhile("logout", [](const kdsdk2::Script& s) { return s.holdLogout; });
    kdsdk2::RemoveSession();
    return Recorded("logout", script.logoutResult);
}

int WINAPI KDSDK_VidClose() {
    if (!Initialised()) return Recorded("close", kNotInitialised);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_initialised = false;
    }
    return Recorded("close", kdsdk2::ReadScript().closeResult);
}
