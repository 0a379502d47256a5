// Current folder, full paths, temporary files, drives and the system folders.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <vector>

#include "files_internal.h"
#include "standin_internal.h"
#include "win32/errors.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

std::string CurrentPosixFolder() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Copies `text` into a caller buffer the Windows way: the length without the
// terminator on success, the size needed with it when the buffer is short.
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD bufferLength) {
    if (!buffer || bufferLength < text.size() + 1) return DWORD(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return DWORD(text.size());
}

DWORD CopyOutAnsi(const std::wstring& text, LPSTR buffer, DWORD bufferLength) {
    std::string narrow = win32::Narrow(text);
    if (!buffer || bufferLength < narrow.size() + 1) return DWORD(narrow.size() + 1);
    std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    return DWORD(narrow.size());
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folds "." and ".." and repeated separators of an absolute Windows path
// ("X:\..." ), keeping a trailing separator.
std::wstring NormalizeWindowsPath(const std::wstring& path) {
    std::wstring prefix = path.substr(0, 3);
    prefix[2] = L'\\';
    prefix[0] = wchar_t(std::towupper(wint_t(prefix[0])));
    std::vector<std::wstring> parts;
    std::wstring part;
    bool trailing = path.size() > 3 && IsSeparator(path.back());
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (part == L"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != L".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    std::wstring result = prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) result += L'\\';
        result += parts[i];
    }
    if (trailing && !parts.empty()) result += L'\\';
    return result;
}

const DriveEntry* DriveFor(const std::vector<DriveEntry>& drives, WCHAR letter) {
    letter = WCHAR(std::towupper(wint_t(letter)));
    for (const DriveEntry& drive : drives) {
        if (drive.letter == letter) return &drive;
    }
    return nullptr;
}

std::wstring ProfileSubfolder(const std::string& rest) {
    std::vector<DriveEntry> drives = Drives();
    const DriveEntry* c = DriveFor(drives, L'C');
    if (!c) return std::wstring();
    return L"C:\\Users\\" + win32::FromUtf8(PosixUserName()) +
           (rest.empty() ? L"" : L"\\" + win32::FromUtf8(rest));
}

}  // namespace

std::wstring FullWindowsPath(const std::wstring& name) {
    const bool drive = name.size() >= 2 && name[1] == L':' && std::iswalpha(wint_t(name[0]));
    // A path from a drive's root needs no current folder: the common case
    // is answered without asking the system for it.
    if (drive && name.size() >= 3 && IsSeparator(name[2])) return NormalizeWindowsPath(name);
    std::wstring current = win32::ToWindowsPath(CurrentPosixFolder());
    std::wstring absolute;
    if (drive) {
        if (!current.empty() &&
            std::towupper(wint_t(current[0])) == std::towupper(wint_t(name[0]))) {
            absolute = current + L"\\" + name.substr(2);
        } else {
            absolute = name.substr(0, 2) + L"\\" + name.substr(2);
        }
    } else if (!name.empty() && IsSeparator(name[0])) {
        absolute = current.substr(0, 2) + name;
    } else {
        absolute = current + L"\\" + name;
    }
    if (absolute.size() < 3 || absolute[1] != L':') return absolute;  // not on any drive
    return NormalizeWindowsPath(absolute);
}

std::wstring UserProfileFolder(const std::string& rest) { return ProfileSubfolder(rest); }

}  // namespace win32::detail

using namespace win32::detail;
using win32::DriveEntry;

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    return CopyOut(win32::ToWindowsPath(CurrentPosixFolder()), buffer, bufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = win32::ToPosixPath(pathName);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return FALSE;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (::chdir(path.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::wstring full = FullWindowsPath(fileName);
    DWORD result = CopyOut(full, buffer, bufferLength);
    if (result < bufferLength && filePart && !full.empty() && !IsSeparator(full.back())) {
        size_t cut = full.find_last_of(L'\\');
        if (cut != std::wstring::npos && cut + 1 < full.size()) *filePart = buffer + cut + 1;
    }
    return result;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    std::wstring temp = UserProfileFolder("AppData\\Local\\Temp");
    if (temp.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string posix = win32::ToPosixPath(temp);
    struct stat info;
    if (::stat(posix.c_str(), &info) != 0) {
        std::string partial;
        for (size_t pos = 1; pos <= posix.size(); ++pos) {
            if (pos == posix.size() || posix[pos] == '/')
                ::mkdir(posix.substr(0, pos).c_str(), 0777);
        }
    }
    return CopyOut(temp + L"\\", buffer, bufferLength);
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    WCHAR wide[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH) return 0;
    return CopyOutAnsi(std::wstring(wide, length), buffer, bufferLength);
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring folder = pathName;
    if (folder.empty() || !IsSeparator(folder.back())) folder += L'\\';
    std::wstring prefix = prefixString ? std::wstring(prefixString).substr(0, 3) : std::wstring();
    std::string posixFolder = win32::ToPosixPath(folder);
    struct stat info;
    if (::stat(posixFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    auto nameFor = [&](UINT number) {
        wchar_t hex[8];
        std::swprintf(hex, 8, L"%X", number & 0xffffu);
        return folder + prefix + hex + L".tmp";
    };
    if (unique != 0) {
        std::wstring name = nameFor(unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::copy(name.begin(), name.end(), tempFileName);
        tempFileName[name.size()] = L'\0';
        return unique & 0xffffu;
    }
    // Numbers are tried in turn from a per-process start until one names a
    // file that did not exist; creating it exclusively makes it ours.
    static std::atomic<UINT> counter{UINT(::getpid()) * 2654435761u};
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        UINT number = counter.fetch_add(1) & 0xffffu;
        if (number == 0) continue;
        std::wstring name = nameFor(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::string posix = win32::ToPosixPath(name);
        int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            std::copy(name.begin(), name.end(), tempFileName);
            tempFileName[name.size()] = L'\0';
            return number;
        }
        if (errno != EEXIST) {
            SetLastError(ErrorFromErrno(errno, posix));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    std::wstring all;
    for (const DriveEntry& drive : win32::Drives()) {
        all += drive.letter;
        all += L":\\";
        all += L'\0';
    }
    if (!buffer || bufferLength < all.size() + 1) return DWORD(all.size() + 1);
    std::copy(all.begin(), all.end(), buffer);
    buffer[all.size()] = L'\0';
    return DWORD(all.size());
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    std::wstring root =
        rootPathName ? std::wstring(rootPathName) : win32::ToWindowsPath(CurrentPosixFolder());
    if (root.size() < 2 || root[1] != L':') return DRIVE_NO_ROOT_DIR;
    std::vector<DriveEntry> drives = win32::Drives();
    const DriveEntry* drive = DriveFor(drives, root[0]);
    return drive ? drive->type : UINT(DRIVE_NO_ROOT_DIR);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes,
                         PULARGE_INTEGER totalNumberOfFreeBytes) {
    std::wstring full =
        FullWindowsPath(directoryName && *directoryName ? std::wstring(directoryName) : L".");
    std::string posix = win32::ToPosixPath(full);
    struct statvfs figures;
    if (::statvfs(posix.c_str(), &figures) != 0) {
        SetLastError(errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(errno, posix));
        return FALSE;
    }
    ULONGLONG total = ULONGLONG(figures.f_blocks) * figures.f_frsize;
    ULONGLONG freeAll = ULONGLONG(figures.f_bfree) * figures.f_frsize;
    ULONGLONG freeCaller = ULONGLONG(figures.f_bavail) * figures.f_frsize;
    std::vector<DriveEntry> drives = win32::Drives();
    if (const DriveEntry* drive =
            full.size() >= 2 && full[1] == L':' ? DriveFor(drives, full[0]) : nullptr) {
        if (drive->totalBytes) total = *drive->totalBytes;
        if (drive->freeBytes) freeAll = freeCaller = *drive->freeBytes;
    }
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = freeCaller;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = total;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = freeAll;
    return TRUE;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return CopyOut(L"C:\\Windows\\System32", buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return CopyOut(L"C:\\Windows", buffer, size);
}
