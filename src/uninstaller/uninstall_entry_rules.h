// What one entry of the uninstall list may remove. The list is a file in the
// program folder that anyone able to write there could have changed, so
// every entry is checked before it is acted on, on the path it resolves to
// (resolved_path.h), never on its spelling alone:
// - registry entries name one subkey or one value of at most 255
//   characters: an empty name (which would name the whole parent key), a
//   separator or a "." or ".." component is refused;
// - file and folder entries longer than a Windows path (32,767 characters)
//   are refused at once;
// - a relative file or folder entry must stay inside the list's folder: no
//   ".." component, no leading separator, no drive prefix, and the folder
//   that holds what it names must resolve inside the list's folder (a link
//   on the way that leads out is refused; a link as the last name is
//   removed itself);
// - an absolute entry is taken as the installer wrote it (shortcuts and
//   menu folders lie outside the program folder), but it must have a drive
//   letter, no "." or ".." component and no wildcard; one that lies in the
//   program folder as written must resolve there too; and it may neither
//   resolve to a folder that holds the program folder nor to one of the
//   system's or the users' own folders (protected_folders.h).
#pragma once

#include <string>

#include "protected_folders.h"

// True when the text may name one registry subkey or value.
bool IsAcceptedRegistryName(const std::wstring& name);

class UninstallEntryRules {
public:
    // `listFolder` ends with a separator or is empty (then only absolute
    // entries are accepted). The program folder and `protectedFolders` are
    // resolved once here.
    UninstallEntryRules(const std::wstring& listFolder, ProtectedFolders protectedFolders);

    // The path a file (type 3, 5, 6) or folder (type 4) entry removes, in
    // `path`; false when the entry is refused.
    bool ResolveFileEntry(const std::wstring& key, bool wildcardAllowed, std::wstring& path) const;

private:
    std::wstring m_listFolder;
    std::wstring m_lexicalFolder;   // the list's folder as written, made absolute
    std::wstring m_resolvedFolder;  // and as it resolves
    ProtectedFolders m_protected;
};
