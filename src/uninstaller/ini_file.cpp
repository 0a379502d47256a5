// INI text into sections of keys and values.
#include "ini_file.h"

namespace {

// Strips every character of `blanks` from both ends, and gives "" for text made only of blanks.
// Example: Trim(L"  a b \t", L" \t") finds first=2 and last=4, and returns "a b".
std::wstring Trim(const std::wstring& text, const wchar_t* blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) return L"";
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

bool IniFile::Parse(const std::wstring& text) {
    Korvix::CAutoLock guard(&m_lock);
    std::wstring section;
    bool haveSection = false;
    size_t start = 0;
    while (start < text.size()) {
        // Built with an explicit length, because a literal L"\n\0" read as a C string ends at its
        // zero. With the length, the search finds either a line feed or a zero character.
        size_t end = text.find_first_of(std::wstring(L"\n\0", 2), start);
        // `last` is decided before `end` is clamped, because text[end] may only be read while end
        // is a real index.
        const bool last = end == std::wstring::npos || text[end] == L'\0';
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = Trim(text.substr(start, end - start), L" \t\r");
        start = end + 1;
        // A "[]" line is dropped here, and so are short lines such as "a=". "a=1", with three
        // characters, is the shortest key line that is kept.
        if (line.size() > 2) {
            if (line.front() == L'[' && line.back() == L']') {
                section = line.substr(1, line.size() - 2);
                haveSection = true;
            } else if (line.front() != L';' && haveSection) {
                const size_t equals = line.find(L'=');
                if (equals != std::wstring::npos) {
                    const std::wstring key = Trim(line.substr(0, equals), L" \t");
                    std::wstring value = Trim(line.substr(equals + 1), L" \t");
                    // Strips one pair of outer quotes at a time while more than two characters
                    // remain. Example: `""x""` becomes `"x"` and then `x`. A value of exactly two
                    // quotes stays as written.
                    while (value.size() > 2 && value.front() == L'"' && value.back() == L'"') {
                        value = value.substr(1, value.size() - 2);
                    }
                    // Uses the helper that takes no lock, because m_lock is already held here.
                    SetValueLocked(section, key, value);
                }
            }
        }
        if (last) break;  // a zero character ends the text
    }
    return true;
}

bool IniFile::GetValue(const std::wstring& section, const std::wstring& key, std::wstring& value) {
    Korvix::CAutoLock guard(&m_lock);
    auto found = m_sections.find(section);
    if (found == m_sections.end()) return false;
    auto entry = found->second.find(key);
    if (entry == found->second.end()) return false;
    value = entry->second;
    return true;
}

bool IniFile::SetValue(const std::wstring& section, const std::wstring& key,
                       const std::wstring& value) {
    Korvix::CAutoLock guard(&m_lock);
    SetValueLocked(section, key, value);
    return true;
}

void IniFile::SetValueLocked(const std::wstring& section, const std::wstring& key,
                             const std::wstring& value) {
    // operator[] creates the section and the key when they are missing, so a repeated key
    // overwrites the earlier value.
    m_sections[section][key] = value;
}

bool IniFile::GetKeys(const std::wstring& section, std::vector<std::wstring>& keys) {
    Korvix::CAutoLock guard(&m_lock);
    auto found = m_sections.find(section);
    if (found == m_sections.end()) return false;
    // The keys come in std::map order, which is ascending. They are appended after whatever `keys`
    // already held.
    for (const auto& entry : found->second) keys.push_back(entry.first);
    return !keys.empty();
}
