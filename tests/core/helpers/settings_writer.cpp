// Writes many keys into one settings file, for the tests that run several
// writers at once. Arguments: the settings file (Windows path, UTF-8), a key
// prefix and a count. Writes [Load] <prefix><i> = "value-<prefix><i>" for
// every i below the count; exit code 0 when every write succeeded.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "scrambled_ini_file.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::wstring path = win32::FromUtf8(argv[1]);
    std::wstring prefix = win32::FromUtf8(argv[2]);
    int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        std::wstring key = prefix + std::to_wstring(i);
        if (!ScrambledIniFile::WriteConfigString(L"Load", key, L"value-" + key, path)) return 1;
    }
    return 0;
}
