/*
 * Reads the deployment INI file row by row as kFields lists it. Each value goes into
 * DeploySettings through a per-field store function, which also reports whether the value is well
 * formed. LoadDeploySettings walks the whole table even after a failure and keeps only the first
 * bad field for the error. LoadProcessSettings runs that load once per process on the path
 * DeploySettingsPath resolves and caches the result, which the getters and RequireDeploySettings
 * read. A refused file leaves the cached settings default-constructed.
 */
#include "deploy_settings.h"

#include <cwctype>
#include <optional>

namespace {

// Caption of the message box RequireDeploySettings shows.
const wchar_t kMessageCaption[] = L"Folioka办公(Kedo)";

// Problem texts for DeploySettingsError: the first two come from LoadDeploySettings itself, the
// rest fill the problem column of kFields and are reported when a field's store calls its value
// malformed.
const wchar_t kFileMissing[] = L"文件不存在";
const wchar_t kValueMissing[] = L"缺少此项";
const wchar_t kAddress[] = L"应为以 http:// 或 https:// 开头的服务地址";
const wchar_t kParamKey[] = L"应为 16 个可打印 ASCII 字符";
const wchar_t kPassphrase[] = L"应为 17 个可打印 ASCII 字符";
const wchar_t kScrambleKey[] = L"应为 8 位十六进制数字，且 4 个字节都不为 0";
const wchar_t kGuid[] = L"应为 36 个字符的 GUID 文本，不带花括号";
const wchar_t kAnyText[] = L"";  // any non-empty value

// Reads one key with an empty default, so an absent key and an empty value both come back as empty
// text, which is what the required check tests.
std::wstring ReadValue(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    WCHAR buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 1024, path.c_str());
    return buffer;
}

// Narrows through UTF-8; for text that passed the printable-ASCII check this keeps each character
// as one byte.
std::string Ascii(const std::wstring& text) { return win32::Narrow(text, CP_UTF8); }

std::wstring WithoutTrailingSlash(std::wstring text) {
    while (!text.empty() && (text.back() == L'/' || text.back() == L'\\')) text.pop_back();
    return text;
}

// Lower-cases each character of text before comparing, so prefix must itself be lower case; a text
// shorter than prefix fails.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size() || wchar_t(std::towlower(text[i])) != prefix[i]) return false;
    }
    return true;
}

// "http://" or "https://" and a host, without blanks or control characters.
bool IsServiceAddress(const std::wstring& text) {
    size_t start = StartsWithNoCase(text, L"https://")  ? 8
                   : StartsWithNoCase(text, L"http://") ? 7
                                                        : 0;
    if (start == 0 || text.size() == start) return false;
    for (wchar_t c : text) {
        if (c <= L' ' || c == 0x7F) return false;
    }
    return true;
}

// Exactly length characters, each from space to '~'; "abc" checked against 16 fails on length
// alone.
bool IsPrintableAscii(const std::wstring& text, size_t length) {
    if (text.size() != length) return false;
    for (wchar_t c : text) {
        if (c < L' ' || c > L'~') return false;
    }
    return true;
}

// Eight hexadecimal digits, four non-zero bytes.
bool ParseScrambleKey(const std::wstring& text, std::array<BYTE, 4>* key) {
    // Each pair of hex digits becomes one byte, high digit first: "0A1B2C3D" gives 0x0A, 0x1B,
    // 0x2C, 0x3D.
    if (text.size() != 8) return false;
    for (size_t i = 0; i < 4; ++i) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            wchar_t c = text[i * 2 + j];
            if (!std::iswxdigit(c)) return false;
            value = value * 16 + static_cast<unsigned>(
                                     std::iswdigit(c) ? c - L'0' : std::towupper(c) - L'A' + 10);
        }
        // A zero byte refuses the whole key, e.g. "00112233" fails on its first pair; bytes of
        // earlier pairs have already been written into key.
        if (value == 0) return false;
        (*key)[i] = static_cast<BYTE>(value);
    }
    return true;
}

bool IsGuidText(const std::wstring& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Dashes at positions 8, 13, 18 and 23 give the 8-4-4-4-12 layout; every other character
        // must be a hex digit, so braces are refused.
        bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
    }
    return true;
}

// Check for fields whose content is free; only the required flag can refuse them.
bool AnyText(const std::wstring&) { return true; }

// How a field is stored; each tells whether the value is well formed.
using Store = bool (*)(const std::wstring& value, DeploySettings& settings);

// Each table row instantiates its own function with the member pointer fixed, so Store stays a
// plain function pointer. The value is stored before it is checked, so a malformed value still
// lands in the settings.
template <std::wstring DeploySettings::*Field, bool (*Check)(const std::wstring&)>
bool StoreText(const std::wstring& value, DeploySettings& settings) {
    settings.*Field = value;
    return Check(value);
}

template <std::wstring DeploySettings::*Field>
bool StoreAddress(const std::wstring& value, DeploySettings& settings) {
    settings.*Field = WithoutTrailingSlash(value);
    return IsServiceAddress(settings.*Field);
}

// A narrow ASCII text; `Length` 0: any length.
template <std::string DeploySettings::*Field, size_t Length>
bool StoreAscii(const std::wstring& value, DeploySettings& settings) {
    // The length check runs on the wide text, not the narrowed copy; with Length 0 every value
    // passes here.
    settings.*Field = Ascii(value);
    return Length == 0 || IsPrintableAscii(value, Length);
}

template <std::array<BYTE, 4> DeploySettings::*Field>
bool StoreScrambleKey(const std::wstring& value, DeploySettings& settings) {
    // The parsed bytes go straight into the array; no text is kept.
    return ParseScrambleKey(value, &(settings.*Field));
}

// One field of the file: where it is, whether it must be there, what a
// malformed value lacks, how it is stored.
struct FieldRule {
    const wchar_t* section;
    const wchar_t* key;
    // When set, an empty value is reported as missing, which takes precedence over problem.
    bool required;
    const wchar_t* problem;
    Store store;
};

using S = DeploySettings;
// Rows are checked in this order, so the earliest bad row is the one the error names.
const FieldRule kFields[] = {
    {L"Service", L"ApiHost", true, kAddress, StoreAddress<&S::apiHost>},
    {L"Service", L"PagesHost", true, kAddress, StoreAddress<&S::pagesHost>},
    {L"Service", L"CatalogueHost", true, kAddress, StoreAddress<&S::catalogueHost>},
    {L"Service", L"CaFile", false, kAnyText, StoreText<&S::caFile, AnyText>},
    {L"Keys", L"ParamKey", true, kParamKey, StoreAscii<&S::paramKey, 16>},
    {L"Keys", L"DatabasePassphrase", true, kPassphrase, StoreAscii<&S::databasePassphrase, 17>},
    {L"Keys", L"ScrambleKeyMap", true, kScrambleKey, StoreScrambleKey<&S::scrambleKeyMap>},
    {L"Keys", L"ScrambleKeyDpt", true, kScrambleKey, StoreScrambleKey<&S::scrambleKeyDpt>},
    {L"Keys", L"ScrambleKeyUdl", true, kScrambleKey, StoreScrambleKey<&S::scrambleKeyUdl>},
    {L"Statistics", L"StartEvent", true, kGuid, StoreText<&S::startEvent, IsGuidText>},
    {L"Statistics", L"LoginEvent", true, kGuid, StoreText<&S::loginEvent, IsGuidText>},
    {L"Statistics", L"UninstallEvent", true, kGuid, StoreText<&S::uninstallEvent, IsGuidText>},
    {L"Statistics", L"Installation", true, kGuid, StoreText<&S::installationEvent, IsGuidText>},
    {L"Login", L"AppId", true, kAnyText, StoreAscii<&S::loginAppId, 0>},
    {L"Login", L"AppKey", true, kAnyText, StoreAscii<&S::loginAppKey, 0>},
    {L"Login", L"MchId", true, kAnyText, StoreAscii<&S::loginMchId, 0>},
    {L"Reachability", L"Host1", true, kAnyText, StoreAscii<&S::reachabilityHost1, 0>},
    {L"Reachability", L"Host2", true, kAnyText, StoreAscii<&S::reachabilityHost2, 0>},
};

// The process's settings and, when the file was refused, why.
struct ProcessSettings {
    DeploySettings settings;
    std::optional<DeploySettingsError> error;
};

const ProcessSettings& LoadProcessSettings() {
    // A function-local static: the file is read once, on first use, and C++ makes concurrent first
    // callers wait for that single initialisation.
    static const ProcessSettings loaded = [] {
        ProcessSettings made;
        DeploySettingsError error;
        if (!LoadDeploySettings(DeploySettingsPath(), &made.settings, &error)) {
            made.settings = DeploySettings();  // nothing of a refused file is used
            made.error = error;
        }
        return made;
    }();
    return loaded;
}

}  // namespace

bool LoadDeploySettings(const std::wstring& iniPath, DeploySettings* out,
                        DeploySettingsError* error) {
    if (!out) return false;
    // first collects the error and is copied out only on failure, so a caller's error is left
    // untouched on success.
    DeploySettingsError first;
    first.file = iniPath;
    bool ok = true;
    // A missing file leaves field empty, which DeploySettingsErrorMessage uses to drop the field
    // line.
    if (GetFileAttributesW(iniPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        first.problem = kFileMissing;
        ok = false;
    } else {
        for (const FieldRule& rule : kFields) {
            const std::wstring value = ReadValue(iniPath, rule.section, rule.key);
            const bool missing = rule.required && value.empty();
            // The store runs for every row even after a failure, so out still receives every
            // readable value.
            const bool wellFormed = rule.store(value, *out);
            // ok guards the report so only the first failing row is recorded, e.g. "[Keys]
            // ParamKey".
            if (ok && (missing || !wellFormed)) {
                ok = false;
                first.field = std::wstring(L"[") + rule.section + L"] " + rule.key;
                first.problem = missing ? kValueMissing : rule.problem;
            }
        }
    }
    if (!ok && error) *error = first;
    return ok;
}

std::wstring DeploySettingsPathIn(const std::wstring& folder) {
    // The first call, with no buffer, returns the size needed including the terminator, or 0 when
    // the variable is unset; the second returns the length without it, and resize drops the
    // trailing null.
    std::wstring named(GetEnvironmentVariableW(L"FOLIOKA_DEPLOY_INI", nullptr, 0), L'\0');
    if (!named.empty()) {
        named.resize(GetEnvironmentVariableW(L"FOLIOKA_DEPLOY_INI", named.data(),
                                             static_cast<DWORD>(named.size())));
    }
    if (!named.empty()) {
        // A value starting with '/' is converted through UTF-8 by win32::ToWindowsPath; any other
        // value is used as given.
        return named[0] == L'/' ? win32::ToWindowsPath(win32::ToUtf8(named)) : named;
    }
    return folder + L"\\deploy.ini";
}

std::wstring DeploySettingsPath() {
    WCHAR module[MAX_PATH] = {};
    // With a null module handle this is the running program's own path.
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module, length);
    size_t slash = folder.find_last_of(L"\\/");
    // Keeps the folder without its trailing separator; a path with no separator yields an empty
    // folder and so "\deploy.ini".
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    return DeploySettingsPathIn(folder);
}

const DeploySettings& GetDeploySettings() { return LoadProcessSettings().settings; }

const DeploySettingsError* GetDeploySettingsError() {
    const ProcessSettings& loaded = LoadProcessSettings();
    // Points into the cached static, so the pointer stays valid for the rest of the process.
    return loaded.error ? &*loaded.error : nullptr;
}

std::wstring DeploySettingsErrorMessage(const DeploySettingsError& error) {
    std::wstring message = L"部署设置文件有误，程序无法启动。\n\n文件：" + error.file;
    if (!error.field.empty()) message += L"\n字段：" + error.field;
    message += L"\n问题：" + error.problem;
    return message;
}

void RequireDeploySettings() {
    const DeploySettingsError* error = GetDeploySettingsError();
    if (!error) return;
    // ExitProcess does not return, so a caller only continues past this function when the settings
    // loaded.
    MessageBoxW(nullptr, DeploySettingsErrorMessage(*error).c_str(), kMessageCaption,
                MB_OK | MB_ICONERROR);
    ExitProcess(kDeploySettingsExitCode);
}
