// Private profile (INI) files, read and written as Windows does: names are
// compared without case, blanks around names and values are dropped, and a
// write keeps every other line of the file as it was.

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "errno_map.h"
#include "win32/errors.h"
#include "win32/ini.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

// Serialises reads and writes of INI files within this process.
std::mutex& IniLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

wchar_t FoldChar(wchar_t c) {
    if (c >= L'a' && c <= L'z') return c - 32;
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F)) {
        return c - 32;
    }
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

// A NUL counts as a blank: a stray NUL byte (often at the end of a file)
// never becomes part of a name or a line of its own.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\0'; }

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::wstring TrimRight(const std::wstring& text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return text.substr(0, end);
}

// One line of the file as the parser sees it.
struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::wstring name;       // section or key name, trimmed
    std::wstring value;      // key value, trimmed
    bool hasEquals = false;  // a key line with "=" (only those are listed as keys)
};

Line Classify(const std::wstring& raw) {
    Line line;
    std::wstring text = Trim(raw);
    if (text.empty() || text[0] == L';') return line;
    if (text[0] == L'[') {
        size_t close = text.find(L']');
        line.kind = Line::kSection;
        line.name =
            Trim(text.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
        return line;
    }
    line.kind = Line::kKey;
    size_t eq = text.find(L'=');
    if (eq == std::wstring::npos) {
        line.name = text;
    } else {
        line.hasEquals = true;
        line.name = Trim(text.substr(0, eq));
        line.value = Trim(text.substr(eq + 1));
    }
    return line;
}

// A file name without a folder lives in the Windows folder.
std::string IniPosixPath(const std::wstring& fileName) {
    if (fileName.find_first_of(L"\\/:") == std::wstring::npos) {
        return win32::ToPosixPath(L"C:\\Windows\\" + fileName);
    }
    return win32::ToPosixPath(fileName);
}

// The lines of a file, or nothing when it cannot be read (errno kept).
std::optional<std::vector<std::wstring>> LoadLines(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    std::wstring text = win32::Widen(bytes, CP_ACP);
    // Lines end with CR LF, LF or a bare CR.
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (end < text.size() && text[end] == L'\r' && start < text.size() &&
            text[start] == L'\n') {
            ++start;
        }
    }
    return lines;
}

bool SaveLines(const std::string& path, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) {
        text += line;
        text += L"\r\n";
    }
    std::string bytes = win32::Narrow(text, CP_ACP);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                     : win32::detail::WindowsErrorFromErrno(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) SetLastError(ERROR_WRITE_FAULT);
    return ok;
}

// What a read found: one value, or a list (section or key names).
struct ReadResult {
    bool list = false;
    std::vector<std::wstring> items;  // one entry when !list
};

ReadResult ReadProfile(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                       const std::wstring& fileName) {
    ReadResult result;
    result.list = (section == nullptr || key == nullptr);
    // Names are looked up without the blanks around them.
    const std::wstring sectionName = section ? Trim(section) : std::wstring();
    const std::wstring keyName = key ? Trim(key) : std::wstring();
    std::optional<std::vector<std::wstring>> lines;
    {
        std::lock_guard<std::mutex> guard(IniLock());
        lines = LoadLines(IniPosixPath(fileName));
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (lines) {
        bool inSection = false;
        for (const std::wstring& raw : *lines) {
            Line line = Classify(raw);
            if (line.kind == Line::kSection) {
                if (section == nullptr) {
                    result.items.push_back(line.name);
                    error = ERROR_SUCCESS;
                }
                // Only the first section of a name counts.
                if (inSection) break;
                inSection = section != nullptr && SameName(line.name, sectionName);
                if (inSection && key == nullptr) error = ERROR_SUCCESS;
            } else if (line.kind == Line::kKey && inSection) {
                if (key == nullptr) {
                    if (line.hasEquals) result.items.push_back(line.name);
                } else if (SameName(line.name, keyName)) {
                    std::wstring value = line.value;
                    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') &&
                        value.back() == value[0]) {
                        value = value.substr(1, value.size() - 2);
                    }
                    result.items.push_back(value);
                    SetLastError(ERROR_SUCCESS);
                    return result;
                }
            }
        }
    }
    if (!result.list) result.items.push_back(TrimRight(defaultValue ? defaultValue : L""));
    SetLastError(error);
    return result;
}

// Copies a read result into the caller's buffer with the Windows cut rules:
// a value cut at the buffer returns size-1; a cut list returns size-2 and
// still ends with two zeros.
template <class Char>
DWORD CopyResult(bool list, const std::vector<std::basic_string<Char>>& items, Char* buffer,
                 DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    if (buffer == nullptr) return 0;
    if (!list) {
        const std::basic_string<Char>& value = items.empty() ? std::basic_string<Char>() : items[0];
        if (value.size() < size) {
            std::copy(value.begin(), value.end(), buffer);
            buffer[value.size()] = 0;
            return static_cast<DWORD>(value.size());
        }
        std::copy(value.begin(), value.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_MORE_DATA);
        return size - 1;
    }
    std::basic_string<Char> joined;
    for (const auto& item : items) {
        joined += item;
        joined.push_back(0);
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    if (joined.size() + 1 <= size) {
        std::copy(joined.begin(), joined.end(), buffer);
        buffer[joined.size()] = 0;
        if (joined.empty()) buffer[1] = 0;
        return static_cast<DWORD>(joined.size());
    }
    std::copy(joined.begin(), joined.begin() + (size - 2), buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    SetLastError(ERROR_MORE_DATA);
    return size - 2;
}

// The leading decimal number of a value, computed in 32 bits: a value too
// large wraps around and a negative one is its two's complement ("-1" reads
// as 4294967295), as Windows reads it.
UINT ParseProfileInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - L'0');
    }
    return negative ? 0u - value : value;
}

bool WriteProfile(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                  const std::wstring& fileName) {
    if (section == nullptr) {
        // Windows flushes its cache for an all-null call; nothing is cached here.
        if (key == nullptr && value == nullptr) return true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Names are written and looked up without the blanks around them.
    const std::wstring sectionName = Trim(section);
    const std::wstring keyName = key ? Trim(key) : std::wstring();
    std::lock_guard<std::mutex> guard(IniLock());
    std::string path = IniPosixPath(fileName);
    std::vector<std::wstring> lines;
    auto loaded = LoadLines(path);
    if (loaded) lines = std::move(*loaded);
    // A delete from a file that does not exist leaves an empty file.
    if ((key == nullptr || value == nullptr) && !loaded) return SaveLines(path, lines);

    // Locate the first section of the name and where it ends.
    size_t sectionLine = lines.size();
    size_t sectionEnd = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        Line line = Classify(lines[i]);
        if (line.kind != Line::kSection) continue;
        if (sectionLine == lines.size()) {
            if (SameName(line.name, sectionName)) sectionLine = i;
        } else {
            sectionEnd = i;
            break;
        }
    }
    bool found = sectionLine < lines.size();

    if (key == nullptr) {
        if (!found) return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(sectionLine),
                    lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd));
        return SaveLines(path, lines);
    }
    size_t keyLine = lines.size();
    std::wstring storedName;
    if (found) {
        for (size_t i = sectionLine + 1; i < sectionEnd; ++i) {
            Line line = Classify(lines[i]);
            if (line.kind == Line::kKey && SameName(line.name, keyName)) {
                keyLine = i;
                storedName = line.name;
                break;
            }
        }
    }
    if (value == nullptr) {
        if (keyLine == lines.size()) return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(keyLine));
        return SaveLines(path, lines);
    }
    if (keyLine < lines.size()) {
        lines[keyLine] = storedName + L"=" + value;
    } else if (found) {
        // After the section's last non-blank line.
        size_t at = sectionEnd;
        while (at > sectionLine + 1 && Trim(lines[at - 1]).empty()) --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), keyName + L"=" + value);
    } else {
        lines.push_back(L"[" + sectionName + L"]");
        lines.push_back(keyName + L"=" + value);
    }
    return SaveLines(path, lines);
}

std::wstring WideOrEmpty(const char* text) { return text ? win32::Widen(text, CP_ACP) : L""; }

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned,
                               DWORD size, LPCWSTR fileName) {
    ReadResult result = ReadProfile(section, key, defaultValue, fileName ? fileName : L"win.ini");
    return CopyResult<wchar_t>(result.list, result.items, returned, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    // Without a section or a key there is a list of names, not a number.
    if (section == nullptr || key == nullptr) return 0;
    static const wchar_t kMissing[] = L"\x1\x2missing";
    ReadResult result = ReadProfile(section, key, kMissing, fileName ? fileName : L"win.ini");
    if (result.items.empty() || result.items[0] == kMissing) return static_cast<UINT>(defaultValue);
    return ParseProfileInt(result.items[0]);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    return WriteProfile(section, key, value, fileName ? fileName : L"win.ini") ? TRUE : FALSE;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned,
                               DWORD size, LPCSTR fileName) {
    std::wstring wideSection = WideOrEmpty(section);
    std::wstring wideKey = WideOrEmpty(key);
    std::wstring wideDefault = WideOrEmpty(defaultValue);
    ReadResult result =
        ReadProfile(section ? wideSection.c_str() : nullptr, key ? wideKey.c_str() : nullptr,
                    wideDefault.c_str(), fileName ? WideOrEmpty(fileName) : L"win.ini");
    DWORD error = GetLastError();
    std::vector<std::string> items;
    for (const std::wstring& item : result.items) items.push_back(win32::Narrow(item, CP_ACP));
    SetLastError(error);
    return CopyResult<char>(result.list, items, returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (section == nullptr || key == nullptr) return 0;
    std::wstring wideFile = fileName ? WideOrEmpty(fileName) : L"win.ini";
    return GetPrivateProfileIntW(WideOrEmpty(section).c_str(), WideOrEmpty(key).c_str(),
                                 defaultValue, wideFile.c_str());
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    std::wstring wideSection = WideOrEmpty(section);
    std::wstring wideKey = WideOrEmpty(key);
    std::wstring wideValue = WideOrEmpty(value);
    return WriteProfile(section ? wideSection.c_str() : nullptr, key ? wideKey.c_str() : nullptr,
                        value ? wideValue.c_str() : nullptr,
                        fileName ? WideOrEmpty(fileName) : L"win.ini")
               ? TRUE
               : FALSE;
}
