// One registry key, opened (and on request created) with an access mask
// derived from simple flags, in the 32-bit view under WOW64 when asked.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace Korvix {

class RegistryKey {
public:
    // Open flags, combined.
    enum : DWORD {
        kRead = 0x1,
        kWrite = 0x2,
        kCreate = 0x4,      // create the key when it does not exist
        kWow64_32 = 0x100,  // under WOW64, open the 32-bit view
    };

    // What the key object does when the system refuses it access. Access
    // lists are never changed here: a refused key stays refused.
    struct AccessRecord {
        // Always false (and leaves ERROR_ACCESS_DENIED as the last error);
        // the open then fails.
        bool GrantKeyAccess(HKEY root, const std::wstring& subKey, REGSAM access);
    };

    RegistryKey() = default;
    RegistryKey(HKEY root, std::wstring subKey);
    ~RegistryKey();

    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Set before opening.
    void SetRoot(HKEY root) { m_hRoot = root; }
    void SetSubKey(std::wstring subKey) { m_subKey = std::move(subKey); }
    HKEY GetRoot() const { return m_hRoot; }
    const std::wstring& GetSubKey() const { return m_subKey; }

    // Opens the subkey under the root (two attempts; creates it with
    // kCreate). False with no root or an empty subkey path; on failure the
    // last error holds the system's answer.
    bool Open(DWORD flags);
    // Reads a value as text up to its first terminator; the value's type is
    // not checked. False when no key is open or the read fails.
    bool QueryString(LPCWSTR valueName, std::wstring& value);
    // Closes the key, drops the access record and clears the subkey path.
    void Close();

    // The opened key (null until opened); values are written on it directly.
    HKEY GetHandle() const { return m_hKey; }
    REGSAM GetAccess() const { return m_access; }
    // True when the last open had to create the key.
    bool WasCreated() const { return m_created != 0; }

private:
    static REGSAM AccessFromFlags(DWORD flags);
    static bool IsWow64();

    REGSAM m_access = 0;
    HKEY m_hRoot = nullptr;
    HKEY m_hKey = nullptr;
    std::wstring m_subKey;
    int m_created = 0;
    std::unique_ptr<AccessRecord> m_accessRecord;  // made on the first refusal
};

}  // namespace Korvix
