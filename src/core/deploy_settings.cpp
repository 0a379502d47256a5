#include "deploy_settings.h"

#include <cwctype>

namespace {

std::wstring ReadValue(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    WCHAR buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 1024, path.c_str());
    return buffer;
}

std::string ReadAscii(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    return win32::Narrow(ReadValue(path, section, key), CP_UTF8);
}

std::wstring WithoutTrailingSlash(std::wstring text) {
    while (!text.empty() && (text.back() == L'/' || text.back() == L'\\')) text.pop_back();
    return text;
}

// Eight hexadecimal digits, four non-zero bytes.
bool ParseScrambleKey(const std::wstring& text, std::array<BYTE, 4>* key) {
    if (text.size() != 8) return false;
    for (size_t i = 0; i < 4; ++i) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            wchar_t c = text[i * 2 + j];
            if (!std::iswxdigit(c)) return false;
            value = value * 16 + static_cast<unsigned>(
                                     std::iswdigit(c) ? c - L'0' : std::towupper(c) - L'A' + 10);
        }
        if (value == 0) return false;
        (*key)[i] = static_cast<BYTE>(value);
    }
    return true;
}

bool IsGuidText(const std::wstring& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
    }
    return true;
}

}  // namespace

bool LoadDeploySettings(const std::wstring& iniPath, DeploySettings* out) {
    if (!out || GetFileAttributesW(iniPath.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    DeploySettings& s = *out;
    s.apiHost = WithoutTrailingSlash(ReadValue(iniPath, L"Service", L"ApiHost"));
    s.pagesHost = WithoutTrailingSlash(ReadValue(iniPath, L"Service", L"PagesHost"));
    s.catalogueHost = WithoutTrailingSlash(ReadValue(iniPath, L"Service", L"CatalogueHost"));
    s.caFile = ReadValue(iniPath, L"Service", L"CaFile");
    s.paramKey = ReadAscii(iniPath, L"Keys", L"ParamKey");
    s.databasePassphrase = ReadAscii(iniPath, L"Keys", L"DatabasePassphrase");
    bool ok = s.paramKey.size() == 16 && s.databasePassphrase.size() == 17;
    ok &= ParseScrambleKey(ReadValue(iniPath, L"Keys", L"ScrambleKeyMap"), &s.scrambleKeyMap);
    ok &= ParseScrambleKey(ReadValue(iniPath, L"Keys", L"ScrambleKeyDpt"), &s.scrambleKeyDpt);
    ok &= ParseScrambleKey(ReadValue(iniPath, L"Keys", L"ScrambleKeyUdl"), &s.scrambleKeyUdl);
    s.startEvent = ReadValue(iniPath, L"Statistics", L"StartEvent");
    s.loginEvent = ReadValue(iniPath, L"Statistics", L"LoginEvent");
    s.uninstallEvent = ReadValue(iniPath, L"Statistics", L"UninstallEvent");
    s.installationEvent = ReadValue(iniPath, L"Statistics", L"Installation");
    for (const std::wstring* id :
         {&s.startEvent, &s.loginEvent, &s.uninstallEvent, &s.installationEvent}) {
        ok &= IsGuidText(*id);
    }
    s.loginAppId = ReadAscii(iniPath, L"Login", L"AppId");
    s.loginAppKey = ReadAscii(iniPath, L"Login", L"AppKey");
    s.loginMchId = ReadAscii(iniPath, L"Login", L"MchId");
    s.reachabilityHost1 = ReadAscii(iniPath, L"Reachability", L"Host1");
    s.reachabilityHost2 = ReadAscii(iniPath, L"Reachability", L"Host2");
    return ok;
}

std::wstring DeploySettingsPathIn(const std::wstring& folder) {
    std::wstring named(GetEnvironmentVariableW(L"FOLIOKA_DEPLOY_INI", nullptr, 0), L'\0');
    if (!named.empty()) {
        named.resize(GetEnvironmentVariableW(L"FOLIOKA_DEPLOY_INI", named.data(),
                                             static_cast<DWORD>(named.size())));
    }
    if (!named.empty()) {
        return named[0] == L'/' ? win32::ToWindowsPath(win32::ToUtf8(named)) : named;
    }
    return folder + L"\\deploy.ini";
}

std::wstring DeploySettingsPath() {
    WCHAR module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module, length);
    size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    return DeploySettingsPathIn(folder);
}

const DeploySettings& GetDeploySettings() {
    static const DeploySettings settings = [] {
        DeploySettings loaded;
        if (!LoadDeploySettings(DeploySettingsPath(), &loaded)) loaded = DeploySettings();
        return loaded;
    }();
    return settings;
}
