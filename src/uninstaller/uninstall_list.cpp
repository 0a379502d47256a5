// The uninstall list's section "Uninstall" into ordered entries.
#include "uninstall_list.h"

#include <algorithm>
#include <climits>

#include "ini_file.h"

int LeadingInteger(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // The value is clamped to INT_MAX at each digit, so a long digit run cannot overflow.
        // "-99999999999" gives -INT_MAX.
        value = std::min<long long>(value * 10 + (text[i] - L'0'), INT_MAX);
    }
    return static_cast<int>(negative ? -value : value);
}

ListParseResult ParseUninstallList(const std::wstring& text, std::vector<UninstallEntry>& entries) {
    IniFile ini;
    ini.Parse(text);
    std::vector<std::wstring> keys;
    // A missing section or a section without keys gives kNoKeys and leaves `entries` as it was.
    if (!ini.GetKeys(L"Uninstall", keys)) return ListParseResult::kNoKeys;
    for (const auto& key : keys) {
        std::wstring value;
        ini.GetValue(L"Uninstall", key, value);
        const int type = LeadingInteger(value);
        // Values starting with no digits give 0 and, like any number outside 1 to 7, are dropped
        // without a report.
        if (type >= 1 && type <= 7) entries.push_back({key, type});
    }
    if (entries.empty()) return ListParseResult::kNoEntries;
    // Registry entries come first and type 7 comes last. Within a type, "C:\a\b" sorts before
    // "C:\a" because the longer string with the same start compares greater.
    std::sort(entries.begin(), entries.end(), [](const UninstallEntry& a, const UninstallEntry& b) {
        if (a.Type != b.Type) return a.Type < b.Type;
        return a.Path > b.Path;
    });
    return ListParseResult::kOk;
}
