// File objects and helpers shared by the file, folder and shell functions.
#pragma once

#include <sys/stat.h>

#include <string>

#include "kernel_object.h"
#include "win32/files.h"

namespace win32::detail {

// A handle that owns a POSIX file descriptor (files, folders opened with
// FILE_FLAG_BACKUP_SEMANTICS). ReadFile and WriteFile work on any of these.
class FdObject : public KernelObject {
public:
    explicit FdObject(int fd) : fd_(fd) {}
    ~FdObject() override;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// The descriptor behind a handle, or -1 (last error ERROR_INVALID_HANDLE).
int HandleFd(HANDLE handle);

// Flushes an open file or folder to the disk. False, with errno set, when
// that failed; a file system that cannot flush (EINVAL, EROFS) counts as
// flushed.
bool FlushToDisk(int fd);

// Windows error for a failed POSIX call on `posixPath`: a missing name is
// ERROR_FILE_NOT_FOUND when its folder exists, ERROR_PATH_NOT_FOUND when not.
DWORD ErrorFromErrno(int error, const std::string& posixPath);
DWORD MissingPathError(const std::string& posixPath);

// True when another handle of this process has the file open without
// FILE_SHARE_DELETE, so it cannot be deleted or renamed now.
bool OpenWithoutShareDelete(const struct stat& info);
// True when opening the file with `access` and `shareMode` would fail with
// ERROR_SHARING_VIOLATION because of a handle this process has open on it.
bool OpenWouldConflict(const struct stat& info, DWORD access, DWORD shareMode);

// Windows attributes of a file as stat() describes it.
DWORD AttributesFromStat(const struct stat& info, bool isLink);
FILETIME FileTimeFromTimespec(const struct timespec& time);

// Windows wildcard match (* and ?), ignoring case; "*.*" matches every name.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& name);
bool HasWildcards(const std::wstring& name);

// Absolute Windows path for `name` (relative to the current folder), with
// "." and ".." folded; as GetFullPathNameW gives it.
std::wstring FullWindowsPath(const std::wstring& name);
// C:\Users\<user>, or a folder below it ("AppData\Roaming").
std::wstring UserProfileFolder(const std::string& rest);

}  // namespace win32::detail
