/*
 * Open turns the flags into an access mask, then tries up to two times to open the subkey,
 * creating it when kCreate is set and the key is missing. A refusal goes through AccessRecord,
 * which grants nothing, so the next attempt simply repeats the call. QueryString reads into a
 * MAX_PATH buffer first and reads again at the reported size when that buffer is too small. The
 * key handle is owned by the object and closed by Close or the destructor.
 */
#include "registry_key.h"

namespace Korvix {

namespace {

constexpr DWORD kValueBufferChars = MAX_PATH;  // first read; larger values are read again

}  // namespace

bool RegistryKey::AccessRecord::GrantKeyAccess(HKEY root, const std::wstring& subKey,
                                               REGSAM access) {
    // Access lists are left as the system has them: a refused key stays
    // refused and the open reports the refusal.
    (void)root;
    (void)subKey;
    (void)access;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

RegistryKey::RegistryKey(HKEY root, std::wstring subKey)
    : m_hRoot(root), m_subKey(std::move(subKey)) {}

RegistryKey::~RegistryKey() {
    if (m_hKey) ::RegCloseKey(m_hKey);
}

// Example: kRead | kWow64_32 in a 32-bit process on 64-bit Windows gives KEY_READ |
// KEY_WOW64_32KEY; in a native process the view bit is dropped. Flags with neither kRead nor
// kWrite give an access of 0.
REGSAM RegistryKey::AccessFromFlags(DWORD flags) {
    const bool read = (flags & kRead) != 0;
    const bool write = (flags & kWrite) != 0;
    REGSAM access = 0;
    if (read && write) {
        access = KEY_READ | KEY_WRITE;
    } else if (write) {
        access = KEY_WRITE;
    } else if (read) {
        access = KEY_READ;
    }
    if ((flags & kWow64_32) && IsWow64()) access |= KEY_WOW64_32KEY;
    return access;
}

bool RegistryKey::IsWow64() {
    // Looked up at run time: systems without WOW64 lack the function.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32");
    if (!kernel) return false;
    FARPROC proc = ::GetProcAddress(kernel, "IsWow64Process");
    if (!proc) return false;
    auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(proc));
    BOOL wow64 = FALSE;
    // A failed call counts as not WOW64.
    return isWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

bool RegistryKey::Open(DWORD flags) {
    if (!m_hRoot) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (m_subKey.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A key already open is closed first, so the object holds at most one handle.
    if (m_hKey) {
        ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    m_access = AccessFromFlags(flags);

    LONG result = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result = ::RegOpenKeyExW(m_hRoot, m_subKey.c_str(), 0, m_access, &m_hKey);
        if (result == ERROR_SUCCESS) return true;
        m_hKey = nullptr;
        if (result == ERROR_ACCESS_DENIED) {
            if (!m_accessRecord) m_accessRecord = std::make_unique<AccessRecord>();
            // Only a grant would retry at once; GrantKeyAccess returns false, so control falls
            // through to the create check.
            if (m_accessRecord->GrantKeyAccess(m_hRoot, m_subKey, m_access)) continue;
        }
        // Example: kRead | kCreate on a missing key gets ERROR_FILE_NOT_FOUND from the open, then
        // the key is created and true is returned. If creating fails, the second attempt repeats
        // both steps and its error becomes the last error.
        if ((flags & kCreate) && result == ERROR_FILE_NOT_FOUND) {
            m_created = 1;
            DWORD disposition = 0;
            result =
                ::RegCreateKeyExW(m_hRoot, m_subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  m_access, nullptr, &m_hKey, &disposition);
            if (result == ERROR_SUCCESS) return true;
            m_hKey = nullptr;
            if (result == ERROR_ACCESS_DENIED) {
                if (!m_accessRecord) m_accessRecord = std::make_unique<AccessRecord>();
                m_accessRecord->GrantKeyAccess(m_hRoot, m_subKey, m_access);
            }
        }
    }
    ::SetLastError(static_cast<DWORD>(result));
    return false;
}

bool RegistryKey::QueryString(LPCWSTR valueName, std::wstring& value) {
    if (!m_hKey) return false;
    WCHAR buffer[kValueBufferChars] = {};
    DWORD bytes = sizeof(buffer);
    LONG result = ::RegQueryValueExW(m_hKey, valueName, nullptr, nullptr,
                                     reinterpret_cast<LPBYTE>(buffer), &bytes);
    if (result == ERROR_SUCCESS) {
        // The byte count includes any stored terminator, which the trim below removes.
        const size_t chars = bytes / sizeof(WCHAR);
        value.assign(buffer, chars);
    } else if (result == ERROR_MORE_DATA) {
        // Too large for the first buffer: read again straight into the
        // output, sized from the reported byte count.
        value.assign(bytes / sizeof(WCHAR) + 1, L'\0');
        // Example: a reported 1000 bytes gives 501 zero-filled characters, one more than needed,
        // so an odd byte count or a value stored without a terminator still ends in L'\0'.
        bytes = static_cast<DWORD>(value.size() * sizeof(WCHAR));
        result = ::RegQueryValueExW(m_hKey, valueName, nullptr, nullptr,
                                    reinterpret_cast<LPBYTE>(value.data()), &bytes);
        if (result != ERROR_SUCCESS) {
            value.clear();
            return false;
        }
    } else {
        return false;
    }
    const size_t end = value.find(L'\0');
    if (end != std::wstring::npos) value.resize(end);
    return true;
}

void RegistryKey::Close() {
    if (m_hKey && ::RegCloseKey(m_hKey) == ERROR_SUCCESS) m_hKey = nullptr;
    m_accessRecord.reset();
    // A later Open then fails with ERROR_INVALID_PARAMETER until SetSubKey is called again.
    m_subKey.clear();
}

}  // namespace Korvix
