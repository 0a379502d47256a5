// What one entry of the uninstall list may remove. The list is a file in the
// program folder that anyone able to write there could have changed, so
// every entry is checked before it is acted on:
// - registry entries name one subkey or one value: an empty name (which
//   would name the whole parent key), a separator or a "." or ".."
//   component is refused;
// - a relative file or folder entry must stay inside the list's folder: no
//   ".." component, no leading separator, no drive prefix, and no folder on
//   the way below the list's folder may be a symbolic link (the last
//   component may be one: then the link itself is removed);
// - an absolute entry is taken as the installer wrote it (shortcuts and
//   menu folders lie outside the program folder), but it must have a drive
//   letter, no "." or ".." component and no wildcard, and it may be neither
//   a drive root nor a folder that holds the list's folder.
#pragma once

#include <string>

// True when the text may name one registry subkey or value.
bool IsAcceptedRegistryName(const std::wstring& name);

// The file-system path a file (type 3, 5, 6) or folder (type 4) entry names,
// in `path`; false when the entry is refused. `listFolder` ends with a
// separator or is empty (then only absolute entries are accepted).
bool ResolveFileEntry(const std::wstring& listFolder, const std::wstring& key, bool wildcardAllowed,
                      std::wstring& path);
