// Shell file operations and the known folders of the user profile.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files_internal.h"
#include "standin_internal.h"
#include "win32/errors.h"
#include "win32/shell.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

using namespace win32::detail;

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Creates each missing folder of `windowsPath` from the top down.
DWORD CreateAllLevels(const std::wstring& windowsPath) {
    // Checks the whole path first, before creating anything: an existing folder gives
    // ERROR_ALREADY_EXISTS, and an existing file gives ERROR_FILE_EXISTS.
    std::string posix = win32::ToPosixPath(windowsPath);
    struct stat info;
    if (::stat(posix.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? DWORD(ERROR_ALREADY_EXISTS) : DWORD(ERROR_FILE_EXISTS);
    }
    // Visits each prefix that ends at a separator or at the end: "C:\\a\\b" gives "C:", "C:\\a"
    // and "C:\\a\\b".
    for (size_t i = 1; i <= windowsPath.size(); ++i) {
        if (i != windowsPath.size() && !IsPathSeparator(windowsPath[i])) continue;
        std::wstring level = windowsPath.substr(0, i);
        if (level.size() == 2 && level[1] == L':') continue;  // the drive itself
        std::string levelPosix = win32::ToPosixPath(level);
        // An existing component that is not a folder stops the walk, because nothing can be
        // created below it.
        if (::stat(levelPosix.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return ERROR_FILE_EXISTS;
            continue;
        }
        // EEXIST is accepted because another creator may make the folder between the stat and the
        // mkdir.
        if (::mkdir(levelPosix.c_str(), 0777) != 0 && errno != EEXIST)
            return ErrorFromErrno(errno, levelPosix);
    }
    return ERROR_SUCCESS;
}

// Removes `name` inside the folder `parentFd`; a folder goes with everything
// in it. Never follows a symbolic link: a link is removed, not its target.
bool RemoveTreeAt(int parentFd, const std::string& name) {
    struct stat info;
    // AT_SYMLINK_NOFOLLOW examines a link itself, so a link to a folder is unlinked as a file.
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(parentFd, name.c_str(), 0) == 0;
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link since the check.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // All names are collected before any removal, so readdir never reads a folder while its
    // entries are being removed.
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(dir)) {
        std::string child = entry->d_name;
        if (child != "." && child != "..") children.push_back(child);
    }
    bool ok = true;
    // The call comes before `&& ok`, so every child is tried even after an earlier failure.
    for (const std::string& child : children) ok = RemoveTreeAt(::dirfd(dir), child) && ok;
    ::closedir(dir);
    // The folder itself is removed only when all its children went.
    return ok && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

// Trailing slashes are dropped except for the root, so "/a/b/" splits into folder "/a" and name
// "b".
bool RemoveTree(const std::string& posixPath) {
    std::string path = posixPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = RemoveTreeAt(fd, name);
    ::close(fd);
    return ok;
}

// Deletes one entry of an FO_DELETE list; returns a Windows error code.
DWORD DeleteEntry(const std::wstring& entry, bool filesOnly) {
    // Wildcards count only in the last component; "C:\\tmp\\*.log" lists "C:\\tmp\\" and matches
    // "*.log".
    size_t cut = entry.find_last_of(L"\\/");
    std::wstring last = cut == std::wstring::npos ? entry : entry.substr(cut + 1);
    if (!HasWildcards(last)) {
        std::string posix = win32::ToPosixPath(entry);
        struct stat info;
        // lstat checks existence, so a link whose target is missing can still be deleted.
        if (::lstat(posix.c_str(), &info) != 0) return ErrorFromErrno(errno, posix);
        return RemoveTree(posix) ? DWORD(ERROR_SUCCESS) : ErrorFromErrno(errno, posix);
    }
    std::wstring folderPart =
        cut == std::wstring::npos ? std::wstring(L".") : entry.substr(0, cut + 1);
    std::string folder = win32::ToPosixPath(folderPart);
    DIR* dir = ::opendir(folder.c_str());
    // Any failure to list the folder reports ERROR_PATH_NOT_FOUND, whatever the cause.
    if (!dir) return ERROR_PATH_NOT_FOUND;
    std::vector<std::string> matches;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (WildcardMatch(last, win32::FromUtf8(name))) matches.push_back(name);
    }
    ::closedir(dir);
    DWORD result = ERROR_SUCCESS;
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return ErrorFromErrno(errno, folder);
    for (const std::string& name : matches) {
        struct stat info;
        // An entry that vanished after the listing is skipped without an error.
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // FOF_FILESONLY skips folders only among wildcard matches; a folder named outright is
        // still removed with its contents.
        if (filesOnly && S_ISDIR(info.st_mode)) continue;
        // Each failure overwrites result, so the error of the last failing match is kept.
        if (!RemoveTreeAt(folderFd, name)) result = ErrorFromErrno(errno, folder + "/" + name);
    }
    ::close(folderFd);
    return result;
}

}  // namespace

int SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security) {
    (void)window;
    (void)security;
    // Both the return value and the last error carry the same code.
    if (!path || !*path || PathIsRelativeW(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return ERROR_BAD_PATHNAME;
    }
    std::wstring full = win32::detail::FullWindowsPath(path);
    while (full.size() > 3 && IsPathSeparator(full.back())) full.pop_back();
    DWORD result = CreateAllLevels(full);
    SetLastError(result);
    return int(result);
}

// Only the part up to the last separator is created: "C:\\a\\b\\f.txt" creates "C:\\a\\b", and a
// path with no separator succeeds at once.
BOOL MakeSureDirectoryPathExists(PCSTR dirPath) {
    if (!dirPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring path = win32::Widen(dirPath);
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return TRUE;  // no folder part
    std::wstring folder = win32::detail::FullWindowsPath(path.substr(0, cut + 1));
    while (folder.size() > 3 && IsPathSeparator(folder.back())) folder.pop_back();
    DWORD result = CreateAllLevels(folder);
    // A folder that already exists counts as success.
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) return TRUE;
    SetLastError(result);
    return FALSE;
}

int SHFileOperationW(LPSHFILEOPSTRUCTW fileOp) {
    if (!fileOp) return ERROR_INVALID_PARAMETER;
    fileOp->fAnyOperationsAborted = FALSE;
    if (fileOp->wFunc != FO_DELETE) {
        fileOp->fAnyOperationsAborted = TRUE;
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    if (!fileOp->pFrom || !*fileOp->pFrom) return ERROR_INVALID_PARAMETER;
    DWORD result = ERROR_SUCCESS;
    // pFrom is a list of strings ended by an empty string; each step moves past one string and its
    // terminator.
    for (const WCHAR* entry = fileOp->pFrom; *entry; entry += std::wcslen(entry) + 1) {
        DWORD one = DeleteEntry(entry, (fileOp->fFlags & FOF_FILESONLY) != 0);
        // The first entry's error is kept, while later entries are still deleted.
        if (one != ERROR_SUCCESS && result == ERROR_SUCCESS) result = one;
    }
    if (result != ERROR_SUCCESS) fileOp->fAnyOperationsAborted = TRUE;
    return int(result);
}

HRESULT SHGetFolderPathW(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path) {
    (void)window;
    (void)token;
    (void)flags;
    if (!path) return E_INVALIDARG;
    // Cleared first, so any failure leaves an empty string.
    path[0] = L'\0';
    const char* below = nullptr;
    const wchar_t* systemFolder = nullptr;  // a folder of the system drive
    // Flag bits such as CSIDL_FLAG_CREATE are masked off before the folder is chosen.
    switch (folder & ~CSIDL_FLAG_MASK) {
        case CSIDL_WINDOWS:
            systemFolder = L"C:\\Windows";
            break;
        case CSIDL_PROGRAM_FILES:
            systemFolder = L"C:\\Program Files";
            break;
        case CSIDL_PROGRAM_FILESX86:
            systemFolder = L"C:\\Program Files (x86)";
            break;
        case CSIDL_APPDATA:
            below = "AppData\\Roaming";
            break;
        case CSIDL_LOCAL_APPDATA:
            below = "AppData\\Local";
            break;
        case CSIDL_PROFILE:
            below = "";
            break;
        case CSIDL_DESKTOPDIRECTORY:
            below = "Desktop";
            break;
        case CSIDL_PERSONAL:
            below = "Documents";
            break;
        default:
            return E_INVALIDARG;
    }
    std::wstring windowsPath =
        systemFolder ? std::wstring(systemFolder) : win32::detail::UserProfileFolder(below);
    // MAX_PATH counts the terminator, so a path of MAX_PATH characters is refused.
    if (windowsPath.empty() || windowsPath.size() >= MAX_PATH) return E_FAIL;
    std::copy(windowsPath.begin(), windowsPath.end(), path);
    path[windowsPath.size()] = L'\0';
    struct stat info;
    // The path has already been written, so a caller gets it even when the result is E_FAIL.
    if (::stat(win32::ToPosixPath(windowsPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return S_OK;
    // With CSIDL_FLAG_CREATE, a missing folder is created together with its parents.
    if (folder & CSIDL_FLAG_CREATE) {
        DWORD created = CreateAllLevels(windowsPath);
        if (created == ERROR_SUCCESS || created == ERROR_ALREADY_EXISTS) return S_OK;
    }
    return E_FAIL;  // the folder is known but does not exist
}
