// The process's environment variables as program code reads them.
#include <cstdlib>

#include "win32/errors.h"
#include "win32/processes.h"
#include "win32/text.h"

// Looks the wide name up, as UTF-8, in the C runtime's environment. A value of n characters that
// fits (n < size) is copied with its terminator and n is returned. Otherwise nothing is written
// and n + 1 is returned, so a 5-character value with size 5 gives 6. An empty value returns 0 with
// the last error cleared, which tells it apart from the failures.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* raw = std::getenv(win32::ToUtf8(name).c_str());
    if (!raw) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::wstring value = win32::FromUtf8(raw);
    if (!buffer || value.size() >= size) return static_cast<DWORD>(value.size() + 1);
    value.copy(buffer, value.size());
    buffer[value.size()] = L'\0';
    if (value.empty()) SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(value.size());
}
