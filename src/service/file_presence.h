// Tells whether files or folders exist, for many paths at once: each folder
// is looked at once (one enumeration of its names), not each path, so a
// list of records that share a folder costs one look-up of that folder.
#pragma once

#include <map>
#include <string>
#include <unordered_set>

class CFilePresence {
public:
    // True when a file or folder exists at `path` (a Windows path; runs of
    // separators count as one, as the system reads them). Names are
    // compared without regard to case. A path with "." or ".." steps, or
    // without a folder, is looked up on its own.
    bool Exists(const std::wstring& path);

private:
    struct Folder {
        bool exists = false;
        std::unordered_set<std::wstring> names;  // lower-case
    };
    const Folder& Look(const std::wstring& folderKey, const std::wstring& folder);

    std::map<std::wstring, Folder> folders_;  // by lower-case folder
    std::wstring lastFolder_;                 // as the last path gave it
    const Folder* last_ = nullptr;            // its entry in folders_
};
