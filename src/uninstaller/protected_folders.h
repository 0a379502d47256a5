// The folders of the system and of its users that no uninstall entry may
// name, whatever its spelling: every drive's root, the Windows folder, the
// Program Files folders, the Users folder, each user's profile and the
// profile's standard folders (AppData with Local and Roaming, Desktop,
// Documents, Downloads); on this system also "/" and the home folders.
// Folders below them may be named.
#pragma once

#include <string>
#include <vector>

class ProtectedFolders {
public:
    // Paths as ResolvedPath gives them.
    void AddFolder(const std::wstring& resolved);
    // A folder whose every subfolder is a user's profile.
    void AddProfilesFolder(const std::wstring& resolved);

    // True when `resolved` is one of the folders, a profile in a profiles
    // folder, or a standard folder of such a profile.
    bool Covers(const std::wstring& resolved) const;

    // The folders of this system, each resolved.
    static ProtectedFolders OfThisSystem();

private:
    std::vector<std::wstring> m_folders;
    std::vector<std::wstring> m_profileFolders;
};
