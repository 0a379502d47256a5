/*
 * Turns a document title and address into a file path directly inside the download folder.
 * ChooseTargetPath chains the steps. SafeBaseName strips folders, drive prefixes, forbidden and
 * control characters, edge spaces and trailing dots from the title, and guards device names.
 * ExtensionFromAddress takes a short ASCII alphanumeric extension from the address path.
 * MakeDownloadPath adds a counter until the path is free, and IsDirectlyInside rejects anything
 * that is not a plain child of the folder, leaving an empty result.
 */
#include "download_file_name.h"

#include <cwctype>

namespace download_file_name {

namespace {

constexpr wchar_t kForbidden[] = L"\\/:*?\"<>|";
constexpr int kMaxCounter = 100000;

bool IsForbidden(wchar_t c) {
    // Control characters below 0x20 and DEL are dropped, along with every character in kForbidden.
    if (c < 0x20 || c == 0x7F) return true;
    for (const wchar_t* f = kForbidden; *f; ++f)
        if (*f == c) return true;
    return false;
}

std::wstring Upper(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
    return out;
}

// "CON", "con.txt", "COM1.docx": names Windows gives to devices whatever
// their extension.
bool IsDeviceName(const std::wstring& name) {
    // The stem ends at the first dot, so "con.tar.gz" is checked as "CON".
    const std::wstring stem = Upper(name.substr(0, name.find(L'.')));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN",    L"AUX",
                                              L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : kDevices)
        if (stem == device) return true;
    // COM and LPT count only with exactly one digit: "COM1" and "LPT0" match, but "COM10" does
    // not.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0))
        return stem[3] >= L'0' && stem[3] <= L'9';
    return false;
}

void TrimEnd(std::wstring& text) {
    while (!text.empty() && (text.back() == L'.' || text.back() == L' ')) text.pop_back();
}

}  // namespace

std::wstring SafeBaseName(const std::wstring& text) {
    std::wstring name = text;
    const size_t separator = name.find_last_of(L"\\/");
    // Only the text after the last slash of either kind is kept, so "a/b\c.doc" becomes "c.doc".
    if (separator != std::wstring::npos) name.erase(0, separator + 1);
    // "C:name" names a file relative to drive C.
    if (name.size() >= 2 && name[1] == L':' && std::iswalpha(name[0])) name.erase(0, 2);
    std::wstring kept;
    for (wchar_t c : name)
        if (!IsForbidden(c)) kept += c;
    size_t start = 0;
    while (start < kept.size() && kept[start] == L' ') ++start;
    kept.erase(0, start);
    // Leading spaces were removed above; here trailing dots and spaces go too, while leading dots
    // stay.
    TrimEnd(kept);
    if (kept.size() > kMaxBaseNameChars) {
        // Cutting to kMaxBaseNameChars can expose a new trailing dot or space, so the trim runs
        // again.
        kept.resize(kMaxBaseNameChars);
        TrimEnd(kept);
    }
    // A name that is empty, or made only of dots such as "..", is replaced by kFallbackName.
    if (kept.find_first_not_of(L'.') == std::wstring::npos) return kFallbackName;
    // An underscore is added in front, so "con.txt" becomes "_con.txt".
    if (IsDeviceName(kept)) kept.insert(0, 1, L'_');
    return kept;
}

std::wstring ExtensionFromAddress(const std::wstring& url) {
    std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    const size_t scheme = path.find(L"://");
    if (scheme != std::wstring::npos) {
        const size_t pathStart = path.find(L'/', scheme + 3);
        path = pathStart == std::wstring::npos ? std::wstring() : path.substr(pathStart);
    }
    // With no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole path becomes
    // the segment.
    const std::wstring segment = path.substr(path.find_last_of(L'/') + 1);
    const size_t dot = segment.find_last_of(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    const std::wstring extension = segment.substr(dot);
    // The dot itself counts toward the size, so "." alone is too short.
    if (extension.size() < 2 || extension.size() > kMaxExtensionChars) return std::wstring();
    for (size_t i = 1; i < extension.size(); ++i)
        if (extension[i] > 0x7F || !std::iswalnum(extension[i])) return std::wstring();
    return extension;
}

std::wstring MakeDownloadPath(const std::wstring& base, const std::wstring& extension,
                              const PathTaken& taken) {
    // For base "a" and ".doc" the tries are "a.doc", then "a(1).doc", "a(2).doc" and so on up to n
    // 99999. A name is skipped if it or the same name plus ".dat" is taken; if every try is taken,
    // the result is empty.
    for (int n = 0; n < kMaxCounter; ++n) {
        const std::wstring path =
            n == 0 ? base + extension : base + L"(" + std::to_wstring(n) + L")" + extension;
        if (!taken(path) && !taken(path + L".dat")) return path;
    }
    return std::wstring();
}

bool IsDirectlyInside(const std::wstring& path, const std::wstring& folder) {
    // folder must end in a backslash and path must be longer than it. The prefix comparison
    // ignores case.
    if (folder.empty() || folder.back() != L'\\' || path.size() <= folder.size()) return false;
    if (Upper(path.substr(0, folder.size())) != Upper(folder)) return false;
    const std::wstring rest = path.substr(folder.size());
    // The rest must be a single name: no slash of either kind, and neither "." nor "..".
    return rest.find_first_of(L"\\/") == std::wstring::npos && rest != L"." && rest != L"..";
}

std::wstring ChooseTargetPath(const std::wstring& folder, const std::wstring& title,
                              const std::wstring& url, const PathTaken& taken) {
    // An empty path from MakeDownloadPath fails IsDirectlyInside's length test, so running out of
    // counters also ends in an empty result.
    const std::wstring path =
        MakeDownloadPath(folder + SafeBaseName(title), ExtensionFromAddress(url), taken);
    return IsDirectlyInside(path, folder) ? path : std::wstring();
}

}  // namespace download_file_name
