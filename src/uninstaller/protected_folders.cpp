// The system's and the users' folders that uninstall entries may not name.
#include "protected_folders.h"

#include <windows.h>

#include "resolved_path.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

// Below a profile, in the order of the standard layout.
const wchar_t* const kProfileStandardFolders[] = {
    L"AppData", L"AppData\\Local", L"AppData\\Roaming", L"Desktop", L"Documents", L"Downloads",
};

std::wstring Resolved(const std::wstring& path) {
    const std::wstring lexical = LexicalFullPath(path);
    return lexical.empty() ? L"" : ResolvedPath(lexical);
}

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    // The path is given also when the folder does not exist (yet).
    ::SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return path;
}

// A folder of this system's own file system, "" when no drive shows it.
std::wstring OnADrive(const std::string& posixPath) {
    const std::wstring path = win32::ToWindowsPath(posixPath);
    return path.size() >= 2 && path[1] == L':' ? Resolved(path) : L"";
}

}  // namespace

void ProtectedFolders::AddFolder(const std::wstring& resolved) {
    if (!resolved.empty()) m_folders.push_back(resolved);
}

void ProtectedFolders::AddProfilesFolder(const std::wstring& resolved) {
    if (resolved.empty()) return;
    m_folders.push_back(resolved);
    m_profileFolders.push_back(resolved);
}

bool ProtectedFolders::Covers(const std::wstring& resolved) const {
    for (const auto& folder : m_folders) {
        if (SamePath(resolved, folder)) return true;
    }
    for (const auto& profiles : m_profileFolders) {
        if (!IsBelow(resolved, profiles)) continue;
        // <profiles>\<user> and <profiles>\<user>\<standard folder>.
        const std::wstring rest = resolved.substr(profiles.size() + 1);
        const size_t cut = rest.find(L'\\');
        if (cut == std::wstring::npos) return true;
        const std::wstring below = rest.substr(cut + 1);
        for (const wchar_t* standard : kProfileStandardFolders) {
            if (SamePath(below, standard)) return true;
        }
    }
    return false;
}

ProtectedFolders ProtectedFolders::OfThisSystem() {
    ProtectedFolders folders;
    wchar_t drives[1024] = {};
    const DWORD length = ::GetLogicalDriveStringsW(1023, drives);
    if (length > 0 && length < 1024) {
        for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1)
            folders.AddFolder(Resolved(drive));
    }
    wchar_t windows[MAX_PATH] = {};
    const UINT windowsLength = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (windowsLength > 0 && windowsLength < MAX_PATH) folders.AddFolder(Resolved(windows));
    for (int csidl : {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        const std::wstring path = KnownFolder(csidl);
        if (!path.empty()) folders.AddFolder(Resolved(path));
    }
    // The Users folder holds the profiles; the current user's folders may
    // have been moved elsewhere, so they are asked for as well.
    const std::wstring profile = KnownFolder(CSIDL_PROFILE);
    if (!profile.empty()) {
        const std::wstring resolvedProfile = Resolved(profile);
        folders.AddFolder(resolvedProfile);
        folders.AddProfilesFolder(ParentPart(resolvedProfile));
        for (const wchar_t* standard : kProfileStandardFolders)
            folders.AddFolder(Resolved(profile + L"\\" + standard));
    }
    for (int csidl : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL}) {
        const std::wstring path = KnownFolder(csidl);
        if (!path.empty()) folders.AddFolder(Resolved(path));
    }
    // On this system the users' home folders stand beside the profiles: the
    // file system's root and the folder that holds the home folders count
    // as well, under whatever drive shows them.
    folders.AddFolder(OnADrive("/"));
    wchar_t home[4096] = {};
    const DWORD homeLength = ::GetEnvironmentVariableW(L"HOME", home, 4096);
    if (homeLength > 0 && homeLength < 4096 && home[0] == L'/') {
        const std::string posixHome = win32::ToUtf8(home);
        folders.AddFolder(OnADrive(posixHome));
        const size_t cut = posixHome.find_last_of('/');
        if (cut != std::string::npos && cut > 0)
            folders.AddProfilesFolder(OnADrive(posixHome.substr(0, cut)));
    }
    return folders;
}
