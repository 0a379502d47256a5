// The uninstaller: removes the product as the installer recorded it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_flow.h"

int main() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 0; words && i < count; ++i) arguments.emplace_back(words[i]);
    if (words) LocalFree(words);
    return UninstallerMain(arguments);
}
