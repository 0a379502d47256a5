// Checks of registry and file-system entries of the uninstall list.
#include "uninstall_entry_rules.h"

#include <windows.h>

#include <cwctype>
#include <utility>

#include "resolved_path.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name made only of dots and blanks: Windows drops trailing dots and
// blanks from names, so "..." and ".. " reach the parent as well. One pass.
bool HasDotComponent(const std::wstring& path) {
    bool onlyDots = true, empty = true;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (!empty && onlyDots) return true;
            onlyDots = true;
            empty = true;
        } else {
            empty = false;
            if (path[i] != L'.' && path[i] != L' ') onlyDots = false;
        }
    }
    return false;
}

bool HasWildcard(const std::wstring& text) {
    return text.find_first_of(L"*?") != std::wstring::npos;
}

bool HasDriveLetter(const std::wstring& path) {
    return path.size() >= 2 && std::iswalpha(static_cast<wint_t>(path[0])) && path[1] == L':';
}

// A wildcard before the last separator.
bool HasWildcardInFolders(const std::wstring& path) {
    const size_t last = path.find_last_of(L"\\/");
    return last != std::wstring::npos && path.find_first_of(L"*?") < last;
}

}  // namespace

bool IsAcceptedRegistryName(const std::wstring& name) {
    if (name.empty() || name.size() > kMaxKeyNameChars) return false;
    for (wchar_t c : name) {
        if (IsSeparator(c) || c < 0x20) return false;
    }
    return !HasDotComponent(name);
}

UninstallEntryRules::UninstallEntryRules(const std::wstring& listFolder,
                                         ProtectedFolders protectedFolders)
    : m_listFolder(listFolder), m_protected(std::move(protectedFolders)) {
    if (!listFolder.empty()) {
        m_lexicalFolder = LexicalFullPath(listFolder);
        if (!m_lexicalFolder.empty()) m_resolvedFolder = ResolvedPath(m_lexicalFolder);
    }
}

bool UninstallEntryRules::ResolveFileEntry(const std::wstring& key, bool wildcardAllowed,
                                           std::wstring& path) const {
    if (key.empty() || key.size() > kMaxPathChars || HasDotComponent(key)) return false;
    if (IsSeparator(key[0])) return false;  // root-relative or a network path
    const bool absolute = HasDriveLetter(key);
    if (absolute) {
        if (key.size() < 3 || !IsSeparator(key[2])) return false;  // "C:name" is drive-relative
        if (HasWildcard(key)) return false;
    } else {
        if (m_resolvedFolder.empty()) return false;  // relative to nothing known
        if (HasWildcardInFolders(key) || (!wildcardAllowed && HasWildcard(key))) return false;
        if (m_listFolder.size() + key.size() > kMaxPathChars) return false;
    }
    const std::wstring lexical = LexicalFullPath(absolute ? key : m_listFolder + key);
    if (lexical.size() <= 2) return false;  // nothing, or a drive's root
    const std::wstring name = LastName(lexical);
    // What is removed: the name in its folder as that folder resolves (a
    // link as the last name is removed itself). What it leads to: the same
    // with that link followed.
    const std::wstring removed = ResolvedPath(ParentPart(lexical)) + L"\\" + name;
    const std::wstring followed = HasWildcard(name) ? removed : ResolvedPath(lexical);

    const bool insideAsWritten = !absolute || IsBelow(lexical, m_lexicalFolder);
    if (insideAsWritten && !IsBelow(removed, m_resolvedFolder)) return false;
    for (const std::wstring* target : {&removed, &followed}) {
        // A folder that holds the program folder is more than the list names.
        if (IsBelow(m_resolvedFolder, *target)) return false;
        if (m_protected.Covers(*target)) return false;
    }
    path = removed;
    return true;
}
