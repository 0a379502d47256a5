/*
 * Answers existence questions with one cached enumeration per folder: Exists turns each run of
 * separators into one backslash, splits the path into folder and last name, and checks the name
 * against that folder's cached set of lower-cased names. Paths it cannot split cleanly go to a
 * direct attribute query instead. A folder that cannot be enumerated is cached as absent and is
 * not enumerated again. last_ points into folders_, and std::map never moves its nodes on insert,
 * so the pointer stays valid.
 */
#include "file_presence.h"

#include <windows.h>

#include <cwctype>

namespace {

// Lower-cases each character with towlower, so both folder keys and names compare without regard
// to case.
std::wstring Lower(const std::wstring& text) {
    std::wstring lower = text;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower;
}

// An empty path counts as missing without a system call. Any attributes at all count as present,
// whether a file or a folder.
bool LookUpAlone(const std::wstring& path) {
    return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool CFilePresence::Exists(const std::wstring& path) {
    // The path with each run of separators made one backslash.
    std::wstring plain;
    plain.reserve(path.size());
    for (wchar_t c : path) {
        const bool separator = c == L'\\' || c == L'/';
        // A separator that follows a backslash already kept is dropped, so "a//b" and "a\/b" both
        // become "a\b".
        if (separator && !plain.empty() && plain.back() == L'\\') continue;
        plain += separator ? L'\\' : c;
    }
    const size_t slash = plain.rfind(L'\\');
    // No backslash, one only at the start, or one at the end leaves no folder and name to split;
    // "C:\dir\" is one such path.
    if (slash == std::wstring::npos || slash == 0 || slash + 1 == plain.size()) {
        return LookUpAlone(path);
    }
    const std::wstring_view folder(plain.data(), slash);
    const std::wstring_view name = std::wstring_view(plain).substr(slash + 1);
    // Any folder step that begins with a dot (".." but also "\.git"), and a colon after the
    // drive's own, send the original path to the direct query.
    if (name == L"." || name == L".." || folder.find(L"\\.") != std::wstring_view::npos ||
        folder.find(L':', 2) != std::wstring_view::npos) {
        return LookUpAlone(path);
    }
    // Records of one folder mostly follow each other: the folder of the last
    // question is answered without building its key.
    if (!last_ || folder != lastFolder_) {
        lastFolder_.assign(folder);
        last_ = &Look(Lower(lastFolder_), lastFolder_);
    }
    return last_->exists && last_->names.count(Lower(std::wstring(name))) != 0;
}

const CFilePresence::Folder& CFilePresence::Look(const std::wstring& folderKey,
                                                 const std::wstring& folder) {
    auto known = folders_.find(folderKey);
    if (known != folders_.end()) return known->second;
    // operator[] inserts an entry with exists false before enumerating, so a failed enumeration is
    // cached too.
    Folder& entry = folders_[folderKey];
    // A drive root ("C:") is enumerated as "C:\*".
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return entry;
    entry.exists = true;
    do {
        entry.names.insert(Lower(found.cFileName));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return entry;
}
