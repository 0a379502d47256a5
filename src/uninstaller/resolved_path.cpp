// Resolution of file-system paths for comparing spellings of one object.
#include "resolved_path.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

// Both slash forms count because LexicalFullPath gets text as written; the paths it builds carry
// only backslashes.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folds one character to one character, so SamePath can compare position by position after its
// length check.
wchar_t Folded(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

// Offsets of the separators that end each name after the drive ("C:"):
// the prefix up to ends[i] names the (i+1)-th folder level.
std::vector<size_t> NameEnds(const std::wstring& path) {
    std::vector<size_t> ends;
    // Starts at 3 because index 2 holds the separator after "C:". For "C:\a\b" the ends are {4,
    // 6}, so level 1 is "C:\a" and level 2 is the whole path.
    for (size_t i = 3; i < path.size(); ++i) {
        if (path[i] == L'\\') ends.push_back(i);
    }
    // The whole path is always the deepest level, so `ends` is never empty.
    ends.push_back(path.size());
    return ends;
}

// The final path of an existing file or folder, "" when it cannot be opened.
std::wstring FinalPath(const std::wstring& path) {
    // Access 0 with backup semantics opens folders as well as files without asking for read
    // rights. Sharing every mode does not conflict with handles others already hold.
    HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return L"";
    std::wstring final;
    // With no buffer, the call returns the size needed including the terminator. The second call
    // returns the length written without it, so a result that is not below the buffer size is
    // rejected.
    const DWORD needed = ::GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
    if (needed > 0) {
        std::vector<wchar_t> buffer(needed + 1);
        const DWORD length = ::GetFinalPathNameByHandleW(
            handle, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        if (length > 0 && length < buffer.size()) final.assign(buffer.data(), length);
    }
    ::CloseHandle(handle);
    // Drops the "\\?\" prefix the system puts in front, so the result has the same shape as
    // LexicalFullPath's output.
    if (final.compare(0, 4, L"\\\\?\\") == 0) final.erase(0, 4);
    // After the prefix is dropped, a share starts with "UNC\". Returning "" makes ResolvedPath
    // keep the lexical text.
    if (final.compare(0, 4, L"UNC\\") == 0) return L"";  // a network path has no drive
    while (final.size() > 2 && IsSeparator(final.back())) final.pop_back();
    return final;
}

bool Exists(const std::wstring& path) {
    // A bare "C:" would mean the drive's current folder, so the drive's root is probed with a
    // backslash added.
    const std::wstring probe = path.size() == 2 ? path + L"\\" : path;
    return ::GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::wstring LexicalFullPath(const std::wstring& path) {
    // Callers treat "" as a refusal, so empty or overlong input stops here.
    if (path.empty() || path.size() > kMaxPathChars) return L"";
    // The extra MAX_PATH room covers the current folder prepended to a relative path. If it is
    // still too small, the call returns the size it needs and one retry follows with that size.
    std::vector<wchar_t> buffer(path.size() + MAX_PATH + 1);
    DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                    nullptr);
    }
    // Zero is a failure, and a length still not below the buffer size means the path changed
    // between the two calls.
    if (length == 0 || length >= buffer.size() || length > kMaxPathChars) return L"";
    const std::wstring full(buffer.data(), length);
    // Only the "X:\" form passes; a share or a "\\?\" device path gives "".
    if (full.size() < 3 || !std::iswalpha(static_cast<wint_t>(full[0])) || full[1] != L':' ||
        !IsSeparator(full[2])) {
        return L"";
    }
    // Names lose their trailing dots and blanks; a name made only of them
    // (after the folding above, "..." and ". ") is not a name at all.
    std::wstring out;
    out.reserve(full.size());
    // The drive letter is upper-cased and no root separator follows, so "c:\" and "C:\" both
    // become "C:".
    out += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(full[0])));
    out += L':';
    std::wstring name;
    // Runs one past the end so the last name is closed like the others. For a full path "c:\a.
    // \b..\" the names "a. " and "b.." give "C:\a\b", and the empty name after the final separator
    // is skipped.
    for (size_t i = 3; i <= full.size(); ++i) {
        if (i == full.size() || IsSeparator(full[i])) {
            const size_t end = name.find_last_not_of(L". ");
            if (end == std::wstring::npos) {
                // A non-empty name made only of dots and blanks refuses the whole path, while
                // empty names from doubled or trailing separators are simply skipped.
                if (!name.empty()) return L"";
            } else {
                out += L'\\';
                out.append(name, 0, end + 1);
            }
            name.clear();
        } else {
            name += full[i];
        }
    }
    return out;
}

std::wstring ResolvedPath(const std::wstring& lexical) {
    // Anything shorter than "C:" cannot name a drive and comes back unchanged.
    if (lexical.size() < 2) return lexical;
    const std::vector<size_t> ends = NameEnds(lexical);
    // Levels 0 (the drive) to ends.size(); existing ones form a prefix.
    auto levelPath = [&](size_t level) {
        // Level 0 is the drive alone; level i ends at ends[i-1].
        return level == 0 ? lexical.substr(0, 2) : lexical.substr(0, ends[level - 1]);
    };
    if (lexical.size() == 2) {
        // The root is opened as "C:\", and FinalPath's trimming brings its answer back to the
        // two-character drive form.
        const std::wstring final = Exists(lexical) ? FinalPath(lexical + L"\\") : L"";
        return final.empty() ? lexical : final;
    }
    // The search relies on existence forming a prefix: if a level exists, every shallower one does
    // too.
    size_t low = 0, high = ends.size();  // the deepest existing level lies in [low, high]
    // Without the drive, nothing can be resolved.
    if (!Exists(levelPath(0))) return lexical;
    while (low < high) {
        // Middle is rounded up so that `low = middle` always moves. With low 0 and high 1,
        // rounding down would test 0 again forever. With low 0 and high 3: test 2; if it exists,
        // test 3; else test 1.
        const size_t middle = low + (high - low + 1) / 2;
        if (Exists(levelPath(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    const std::wstring existing = levelPath(low);
    // A drive root is opened with its backslash, for the same reason as in Exists.
    std::wstring final = FinalPath(existing.size() == 2 ? existing + L"\\" : existing);
    // If the existing part cannot be opened or is on a share, the lexical text is kept whole.
    if (final.empty()) return lexical;
    // The part that does not exist yet is appended as written, starting with its backslash. If
    // "C:\p" resolves to "D:\x\p", then "C:\p\new\f" gives "D:\x\p\new\f".
    return final + lexical.substr(existing.size());
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
    // The backslash must sit exactly at folder's length and at least one character must follow. So
    // "C:\ab" is not below "C:\a", "C:\a\" is not below it either, and an empty folder holds
    // nothing.
    if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != L'\\')
        return false;
    return SamePath(path.substr(0, folder.size()), folder);
}

std::wstring ParentPart(const std::wstring& path) {
    // "C:\x" gives "C:", and a path without a backslash gives "".
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? L"" : path.substr(0, cut);
}

std::wstring LastName(const std::wstring& path) {
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? L"" : path.substr(cut + 1);
}
