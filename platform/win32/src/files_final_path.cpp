// The final path of an open file or folder.
#include <unistd.h>

#include <string>
#include <vector>

#include "files_internal.h"
#include "win32/errors.h"
#include "win32/standin.h"

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR filePath, DWORD filePathLength, DWORD flags) {
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int fd = win32::detail::HandleFd(file);
    if (fd < 0) return 0;
    // The kernel keeps the opened object's path, links already followed.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::wstring windowsPath =
        win32::ToWindowsPath(std::string(buffer.begin(), buffer.end()));
    // Outside every drive there is no DOS name for it.
    if (windowsPath.size() < 3 || windowsPath[1] != L':') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const std::wstring result = L"\\\\?\\" + windowsPath;
    if (!filePath || filePathLength < result.size() + 1) return DWORD(result.size() + 1);
    result.copy(filePath, result.size());
    filePath[result.size()] = L'\0';
    return DWORD(result.size());
}
