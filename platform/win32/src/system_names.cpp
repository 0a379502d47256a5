// The user and computer names.
#include <unistd.h>

#include <climits>
#include <string>

#include "standin_internal.h"
#include "win32/errors.h"
#include "win32/system.h"
#include "win32/text.h"

namespace {

// Copies a name with the GetUserName size rules: *size counts the null, both
// in (the buffer) and out (what was copied, or what is needed).
template <class Char>
BOOL CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // needed counts the terminating null, so a three-letter name such as "bob" needs 4; that same
    // count is written back on failure and on success.
    DWORD needed = DWORD(name.size() + 1);
    // A null buffer acts as a size query: it fails the same way as a short buffer, with *size set
    // to the count needed.
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = needed;
    return TRUE;
}

}  // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    return CopyName(win32::FromUtf8(win32::detail::PosixUserName()), buffer, size);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
    return CopyName(win32::Narrow(win32::FromUtf8(win32::detail::PosixUserName())), buffer, size);
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[HOST_NAME_MAX + 1] = {};
    // gethostname is given one byte less than the zero-filled buffer, so the last byte always
    // stays a terminator; a failure or an empty name falls back to "localhost".
    if (::gethostname(host, sizeof host - 1) != 0 || !*host)
        std::snprintf(host, sizeof host, "localhost");
    std::wstring name = win32::FromUtf8(host);
    // Keeps only the text before the first dot, so "build.example" becomes "build"; with no dot,
    // find returns npos and the whole name is kept.
    name = name.substr(0, name.find(L'.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    for (auto& c : name) {
        if (c >= L'a' && c <= L'z') c = WCHAR(c - L'a' + L'A');
    }
    // Unlike CopyName, the size written on success leaves out the null while the size written on
    // failure includes it, and the error here is ERROR_BUFFER_OVERFLOW.
    if (!buffer || *size < name.size() + 1) {
        *size = DWORD(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = DWORD(name.size());
    return TRUE;
}
