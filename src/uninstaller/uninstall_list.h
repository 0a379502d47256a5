// The uninstall list "Unins.dat" that the installer writes: its entries, in
// the order in which they are removed.
#pragma once

#include <string>
#include <vector>

enum UninstallEntryType {
    kEntryRegistryTree = 1,  // a subkey of the program-list key
    kEntryRunValue = 2,      // a value under the Run key
    kEntryFile = 3,          // a file or wildcard pattern (5 and 6 alike)
    kEntryDirectory = 4,     // a folder with all it holds
    kEntryInstallFolder = 7  // the program folder itself, once empty
};

struct UninstallEntry {
    std::wstring Path;  // the key as written
    int Type = 0;       // 1 to 7
};

enum class ListParseResult { kOk, kNoKeys, kNoEntries };

// Reads the section "Uninstall" of the list text: every key whose value
// starts with a number from 1 to 7 becomes an entry. Entries come out
// ordered by type, and within a type by path in descending order, so that
// what lies inside a folder is removed before the folder.
ListParseResult ParseUninstallList(const std::wstring& text, std::vector<UninstallEntry>& entries);

// The leading decimal integer of the text (blanks and a sign allowed before
// the digits); 0 when there are no digits.
int LeadingInteger(const std::wstring& text);
