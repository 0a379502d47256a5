// Checks of registry and file-system entries of the uninstall list.
#include "uninstall_entry_rules.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::vector<std::wstring> Components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (wchar_t c : path) {
        if (IsSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool HasDotComponent(const std::wstring& path) {
    for (const auto& part : Components(path)) {
        // Windows drops trailing dots and blanks from names, so "..." and
        // ".. " reach the parent as well.
        size_t end = part.find_last_not_of(L". ");
        if (end == std::wstring::npos) return true;
    }
    return false;
}

bool HasWildcard(const std::wstring& text) {
    return text.find_first_of(L"*?") != std::wstring::npos;
}

bool HasDriveLetter(const std::wstring& path) {
    return path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':';
}

// Folder paths compared as Windows does: without case, either separator.
std::wstring Normalised(const std::wstring& path) {
    std::wstring out;
    for (const auto& part : Components(path)) {
        for (wchar_t c : part) out += static_cast<wchar_t>(std::towlower(c));
        out += L'\\';
    }
    return out;
}

bool IsLink(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// No folder between the list's folder and the last component is a link.
bool NoLinkOnTheWay(const std::wstring& listFolder, const std::wstring& relative) {
    std::wstring path = listFolder;
    const auto parts = Components(relative);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        path += parts[i];
        if (IsLink(path)) return false;
        path += L'\\';
    }
    return true;
}

}  // namespace

bool IsAcceptedRegistryName(const std::wstring& name) {
    if (name.empty()) return false;
    for (wchar_t c : name) {
        if (IsSeparator(c) || c < 0x20) return false;
    }
    return !HasDotComponent(name);
}

bool ResolveFileEntry(const std::wstring& listFolder, const std::wstring& key, bool wildcardAllowed,
                      std::wstring& path) {
    if (key.empty() || HasDotComponent(key)) return false;
    if (IsSeparator(key[0])) return false;  // root-relative or a network path
    if (HasDriveLetter(key)) {
        if (key.size() < 3 || !IsSeparator(key[2])) return false;  // "C:name" is drive-relative
        if (HasWildcard(key) || Components(key).size() < 2) return false;
        const std::wstring folder = Normalised(listFolder);
        const std::wstring target = Normalised(key);
        // A folder that holds the program folder is more than the list names.
        if (!folder.empty() && folder.size() > target.size() &&
            folder.compare(0, target.size(), target) == 0) {
            return false;
        }
        // Inside the program folder the same link rule holds as for relative
        // entries.
        if (!folder.empty() && target.size() > folder.size() &&
            target.compare(0, folder.size(), folder) == 0) {
            const auto keyParts = Components(key);
            std::wstring below;
            for (size_t i = Components(listFolder).size(); i < keyParts.size(); ++i) {
                below += keyParts[i] + L"\\";
            }
            if (!NoLinkOnTheWay(listFolder, below)) return false;
        }
        path = key;
        return true;
    }
    if (listFolder.empty()) return false;  // relative to nothing known
    const auto parts = Components(key);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (HasWildcard(parts[i])) return false;
    }
    if (!wildcardAllowed && HasWildcard(key)) return false;
    if (!NoLinkOnTheWay(listFolder, key)) return false;
    path = listFolder + key;
    return true;
}
