// The uninstaller's reader of INI text: sections of keys and values, all
// compared by their UTF-16 code units (case matters).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korvix_lock.h"

class IniFile {
public:
    // Adds the sections, keys and values of the text. Lines end at a line
    // feed or a zero character; blanks, tabs and carriage returns around a
    // line are ignored, as are lines of two characters or fewer, comments
    // (";") and key lines before the first section. A repeated key keeps
    // its last value. Always true.
    bool Parse(const std::wstring& text);
    // False when the section or the key is missing.
    bool GetValue(const std::wstring& section, const std::wstring& key, std::wstring& value);
    bool SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    // Appends the section's keys in ascending order; true when the section
    // exists and the list is not empty afterwards.
    bool GetKeys(const std::wstring& section, std::vector<std::wstring>& keys);

private:
    void SetValueLocked(const std::wstring& section, const std::wstring& key,
                        const std::wstring& value);

    Korvix::CLock m_lock;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> m_sections;
};
