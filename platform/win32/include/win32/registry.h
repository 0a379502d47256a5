// The registry.
//
// The simulated registry lives in files under <stand-in root>/registry/ and is
// shared by every process using that root. Each call takes a file lock, picks
// up what other processes changed, and writes changes back at once.
//
// Sizes of string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are in bytes of
// our WCHAR, which is wchar_t (4 bytes): a string of n characters with its
// terminator is (n+1)*sizeof(WCHAR) bytes, so size/sizeof(WCHAR) is always a
// character count, as it is on Windows.
//
// The simulated program is a 32-bit program on 64-bit Windows: under
// HKEY_LOCAL_MACHINE\SOFTWARE the default view (and KEY_WOW64_32KEY) is the
// SOFTWARE\WOW6432Node subtree, KEY_WOW64_64KEY reaches the native tree.
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#pragma once

#include <string>

#include "win32/types.h"

typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000u))))
#define HKEY_CURRENT_USER \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001u))))
#define HKEY_LOCAL_MACHINE \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002u))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003u))))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

#define REG_OPTION_NON_VOLATILE 0x0000
#define REG_OPTION_VOLATILE 0x0001
#define REG_CREATED_NEW_KEY 0x0001
#define REG_OPENED_EXISTING_KEY 0x0002

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key that has no subkeys.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with everything below it.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegFlushKey(HKEY key);
// Mounts a hive file (created empty when missing) as HKEY_LOCAL_MACHINE\name
// or HKEY_USERS\name, for every process sharing the root.
LSTATUS RegLoadKeyW(HKEY key, LPCWSTR subKey, LPCWSTR file);
LSTATUS RegUnLoadKeyW(HKEY key, LPCWSTR subKey);

namespace win32 {

// Test hook: marks a key (existing or not) so that opening or creating it, or
// creating keys directly below it, fails with ERROR_ACCESS_DENIED. The mark
// is kept in the stand-in root, so other processes see it too. `view` takes
// KEY_WOW64_32KEY or KEY_WOW64_64KEY as the open calls do (0: default view).
void SetRegistryKeyRefused(HKEY root, const std::wstring& subKey, REGSAM view, bool refused);

}  // namespace win32
