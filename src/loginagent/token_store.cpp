/*
 * Stores and clears the partner token in the agent's scrambled settings file, and checks every
 * write by reading the key back.
 */
#include "token_store.h"

#include "agent_folder.h"
#include "scrambled_ini_file.h"
#include "text_convert.h"

namespace {

constexpr wchar_t kSection[] = L"Set";
constexpr wchar_t kKey[] = L"KDToken";

}  // namespace

std::wstring AgentSettingsPath() { return GetModuleDirScan() + L"\\config.dpt"; }

bool SaveToken(const std::string& token) {
    if (token.size() < kMinimumTokenBytes) return false;
    const std::wstring wide = AnsiToWide(token);
    const std::wstring path = AgentSettingsPath();
    if (!ScrambledIniFile::WriteConfigString(kSection, kKey, wide, path)) return false;
    // A write that reported success but left different text in the file still returns false.
    return ScrambledIniFile::ReadConfigString(kSection, kKey, path) == wide;
}

bool ClearStaleToken() {
    const std::wstring path = AgentSettingsPath();
    // With nothing stored there is nothing to clear, so the file is not rewritten.
    if (ScrambledIniFile::ReadConfigString(kSection, kKey, path).empty()) return true;
    return ScrambledIniFile::WriteConfigString(kSection, kKey, L"", path) &&
           ScrambledIniFile::ReadConfigString(kSection, kKey, path).empty();
}
