// Writes `count` values named <prefix>0 .. <prefix>N-1 into one shared key,
// one call at a time, so two copies running at once contend for the registry.
// Usage: registry_writer <prefix> <count>   (root from WIN32_STANDIN_ROOT)
#include <cstdlib>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::wstring prefix = win32::FromUtf8(argv[1]);
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Shared", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return 3;
        }
        DWORD value = static_cast<DWORD>(i);
        std::wstring name = prefix + std::to_wstring(i);
        LSTATUS status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return 4;
    }
    return 0;
}
