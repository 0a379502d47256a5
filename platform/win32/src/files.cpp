// Files: opening with share modes, reading, writing, sizes and attributes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cwctype>
#include <list>
#include <map>
#include <mutex>

#include "files_internal.h"
#include "pipe_internal.h"
#include "errno_map.h"
#include "win32/errors.h"
#include "win32/standin.h"
#include "win32/sync.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

bool WantsRead(DWORD access) {
    return access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE);
}
bool WantsWrite(DWORD access) {
    return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}
bool WantsDelete(DWORD access) { return access & (DELETE | GENERIC_ALL); }

struct OpenRecord {
    DWORD access;
    DWORD share;
};

// Every open file handle of this process, by file identity, so a new open
// can be checked against the share modes of the ones before it.
struct ShareTable {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::list<OpenRecord>> opens;
};

ShareTable& Shares() {
    static ShareTable* table = new ShareTable;  // lives past static destruction
    return *table;
}

bool HasDataAccess(DWORD access) {
    return WantsRead(access) || WantsWrite(access) || WantsDelete(access);
}

// An open that asks only for attributes neither needs nor limits sharing.
bool Conflicts(const OpenRecord& a, const OpenRecord& b) {
    if (!HasDataAccess(a.access) || !HasDataAccess(b.access)) return false;
    return (WantsRead(a.access) && !(b.share & FILE_SHARE_READ)) ||
           (WantsWrite(a.access) && !(b.share & FILE_SHARE_WRITE)) ||
           (WantsDelete(a.access) && !(b.share & FILE_SHARE_DELETE)) ||
           (WantsRead(b.access) && !(a.share & FILE_SHARE_READ)) ||
           (WantsWrite(b.access) && !(a.share & FILE_SHARE_WRITE)) ||
           (WantsDelete(b.access) && !(a.share & FILE_SHARE_DELETE));
}

class FileObject : public FdObject {
public:
    FileObject(int fd, std::pair<dev_t, ino_t> id, std::list<OpenRecord>::iterator record,
               std::string path, bool deleteOnClose)
        : FdObject(fd),
          id_(id),
          record_(record),
          path_(std::move(path)),
          deleteOnClose_(deleteOnClose) {}
    ~FileObject() override {
        ShareTable& table = Shares();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.opens.find(id_);
        if (it != table.opens.end()) {
            it->second.erase(record_);
            if (it->second.empty()) table.opens.erase(it);
        }
        if (deleteOnClose_) ::unlink(path_.c_str());
    }

private:
    std::pair<dev_t, ino_t> id_;
    std::list<OpenRecord>::iterator record_;
    std::string path_;
    bool deleteOnClose_;
};

std::string ParentOf(const std::string& posixPath) {
    std::string path = posixPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool IsReadOnlyFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR);
}

std::shared_ptr<FdObject> LookupFd(HANDLE handle) {
    auto object = LookupHandleAs<FdObject>(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

bool SeekTo(HANDLE file, LONGLONG distance, DWORD method, LONGLONG* newPosition) {
    auto object = LookupFd(file);
    if (!object) return false;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    off_t base = 0;
    if (whence == SEEK_CUR) base = ::lseek(object->Fd(), 0, SEEK_CUR);
    if (whence == SEEK_END) {
        struct stat info;
        base = ::fstat(object->Fd(), &info) == 0 ? info.st_size : 0;
    }
    if (base + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t result = ::lseek(object->Fd(), off_t(base + distance), SEEK_SET);
    if (result < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *newPosition = result;
    return true;
}

// File transfers finish before they return; an OVERLAPPED given with one
// reports that, as GetOverlappedResult and its event expect.
void CompleteAtOnce(LPOVERLAPPED overlapped, DWORD transferred) {
    if (!overlapped) return;
    overlapped->InternalHigh = transferred;
    overlapped->Internal = ERROR_SUCCESS;
    if (overlapped->hEvent) SetEvent(overlapped->hEvent);
}

}  // namespace

FdObject::~FdObject() {
    if (fd_ >= 0) ::close(fd_);
}

int HandleFd(HANDLE handle) {
    auto object = LookupFd(handle);
    return object ? object->Fd() : -1;
}

DWORD MissingPathError(const std::string& posixPath) {
    struct stat info;
    std::string parent = ParentOf(posixPath);
    if (::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

DWORD ErrorFromErrno(int error, const std::string& posixPath) {
    return error == ENOENT ? MissingPathError(posixPath) : WindowsErrorFromErrno(error);
}

bool OpenWithoutShareDelete(const struct stat& info) {
    ShareTable& table = Shares();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.opens.find({info.st_dev, info.st_ino});
    if (it == table.opens.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [](const OpenRecord& r) {
        return HasDataAccess(r.access) && !(r.share & FILE_SHARE_DELETE);
    });
}

bool OpenWouldConflict(const struct stat& info, DWORD access, DWORD shareMode) {
    ShareTable& table = Shares();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.opens.find({info.st_dev, info.st_ino});
    if (it == table.opens.end()) return false;
    OpenRecord wanted{access, shareMode};
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const OpenRecord& r) { return Conflicts(wanted, r); });
}

FILETIME FileTimeFromTimespec(const struct timespec& time) {
    // 100 ns intervals since 1601-01-01; the POSIX epoch is 11644473600 s later.
    ULONGLONG ticks =
        ULONGLONG(time.tv_sec + 11644473600LL) * 10000000ULL + ULONGLONG(time.tv_nsec) / 100;
    FILETIME result;
    result.dwLowDateTime = DWORD(ticks & 0xffffffffu);
    result.dwHighDateTime = DWORD(ticks >> 32);
    return result;
}

DWORD AttributesFromStat(const struct stat& info, bool isLink) {
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if (isLink) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

bool HasWildcards(const std::wstring& name) {
    return name.find_first_of(L"*?") != std::wstring::npos;
}

bool WildcardMatch(const std::wstring& pattern, const std::wstring& name) {
    std::wstring p = pattern == L"*.*" ? std::wstring(L"*") : pattern;
    auto same = [](wchar_t a, wchar_t b) {
        return std::towupper(wint_t(a)) == std::towupper(wint_t(b));
    };
    // Iterative match with backtracking to the last star.
    size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
    while (ni < name.size()) {
        if (pi < p.size() && (p[pi] == L'?' || same(p[pi], name[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == L'*') {
            star = pi++;
            mark = ni;
        } else if (star != std::wstring::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == L'*') ++pi;
    // "name." also matches a name without an extension, as on Windows.
    if (pi + 1 == p.size() && p[pi] == L'.' && name.find(L'.') == std::wstring::npos) return true;
    return pi == p.size();
}

bool FlushToDisk(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

}  // namespace win32::detail

using namespace win32::detail;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    (void)security;
    (void)templateFile;
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (IsPipePath(fileName)) return OpenPipeClient(fileName, desiredAccess, flagsAndAttributes);
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) desiredAccess |= DELETE;
    std::string path = win32::ToPosixPath(fileName);
    struct stat info;
    bool exists = ::stat(path.c_str(), &info) == 0;
    bool read = WantsRead(desiredAccess), write = WantsWrite(desiredAccess);
    bool isFolder = exists && S_ISDIR(info.st_mode);

    if (exists && creationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (!exists &&
        (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING)) {
        SetLastError(MissingPathError(path));
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (isFolder && (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || write)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool truncate = exists && (creationDisposition == CREATE_ALWAYS ||
                               creationDisposition == TRUNCATE_EXISTING);
    // The read-only attribute refuses writing even to a user the system would let through.
    if (exists && IsReadOnlyFile(info) && (write || truncate || (desiredAccess & DELETE))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    int flags = O_CLOEXEC;
    if (isFolder) {
        flags |= O_RDONLY | O_DIRECTORY;
    } else if (read && write) {
        flags |= O_RDWR;
    } else if (write) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (!isFolder && (desiredAccess & FILE_APPEND_DATA) &&
        !(desiredAccess & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL))) {
        flags |= O_APPEND;
    }
    if (!exists) {
        flags |= O_CREAT;
        if (creationDisposition == CREATE_NEW) flags |= O_EXCL;
    }
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0 && errno == EACCES && !read && !write && exists) {
        fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);  // attribute-only access
    }
    if (fd < 0) {
        int error = errno;
        SetLastError(error == EEXIST ? DWORD(ERROR_FILE_EXISTS) : ErrorFromErrno(error, path));
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened;
    ::fstat(fd, &opened);
    std::pair<dev_t, ino_t> id{opened.st_dev, opened.st_ino};
    std::list<OpenRecord>::iterator record;
    {
        ShareTable& table = Shares();
        std::lock_guard<std::mutex> guard(table.lock);
        OpenRecord mine{desiredAccess, shareMode};
        std::list<OpenRecord>& records = table.opens[id];
        for (const OpenRecord& other : records) {
            if (Conflicts(mine, other)) {
                if (records.empty()) table.opens.erase(id);
                ::close(fd);
                if (!exists) ::unlink(path.c_str());
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
        records.push_back(mine);
        record = std::prev(records.end());
    }
    auto object = std::make_shared<FileObject>(
        fd, id, record, path, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    bool reportExisting =
        exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    HANDLE handle = NewHandle(object);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    std::wstring wide = fileName ? win32::Widen(fileName) : std::wstring();
    return CreateFileW(fileName ? wide.c_str() : nullptr, desiredAccess, shareMode, security,
                       creationDisposition, flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    if (auto piped = PipeReadFile(file, buffer, bytesToRead, bytesRead, overlapped)) return *piped;
    auto object = LookupFd(file);
    if (!object) return FALSE;
    char* out = static_cast<char*>(buffer);
    DWORD total = 0;
    if (overlapped) {
        off_t offset = off_t(overlapped->u.s.Offset) | (off_t(overlapped->u.s.OffsetHigh) << 32);
        ::lseek(object->Fd(), offset, SEEK_SET);
    }
    while (total < bytesToRead) {
        ssize_t got = ::read(object->Fd(), out + total, bytesToRead - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastError(errno == EBADF || errno == EISDIR ? DWORD(ERROR_ACCESS_DENIED)
                                                           : ErrorFromErrno(errno, ""));
            if (bytesRead) *bytesRead = total;
            return FALSE;
        }
        if (got == 0) break;
        total += DWORD(got);
        // A pipe or terminal returns what it has; a file is read until full or at its end.
        struct stat info;
        if (::fstat(object->Fd(), &info) == 0 && !S_ISREG(info.st_mode)) break;
    }
    if (bytesRead) *bytesRead = total;
    CompleteAtOnce(overlapped, total);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    if (auto piped = PipeWriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped))
        return *piped;
    auto object = LookupFd(file);
    if (!object) return FALSE;
    const char* in = static_cast<const char*>(buffer);
    DWORD total = 0;
    if (overlapped) {
        off_t offset = off_t(overlapped->u.s.Offset) | (off_t(overlapped->u.s.OffsetHigh) << 32);
        ::lseek(object->Fd(), offset, SEEK_SET);
    }
    while (total < bytesToWrite) {
        ssize_t put = ::write(object->Fd(), in + total, bytesToWrite - total);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            int error = errno;
            SetLastError(error == EBADF   ? DWORD(ERROR_ACCESS_DENIED)
                         : error == EPIPE ? DWORD(ERROR_NO_DATA)
                                          : ErrorFromErrno(error, ""));
            if (bytesWritten) *bytesWritten = total;
            return FALSE;
        }
        total += DWORD(put);
    }
    if (bytesWritten) *bytesWritten = total;
    CompleteAtOnce(overlapped, total);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    LONGLONG distance =
        distanceToMoveHigh
            ? LONGLONG((ULONGLONG(DWORD(*distanceToMoveHigh)) << 32) | DWORD(distanceToMove))
            : LONGLONG(distanceToMove);
    LONGLONG position = 0;
    if (!SeekTo(file, distance, moveMethod, &position)) return INVALID_SET_FILE_POINTER;
    if (!distanceToMoveHigh && position > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh) *distanceToMoveHigh = LONG(ULONGLONG(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(ULONGLONG(position) & 0xffffffffu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                      DWORD moveMethod) {
    LONGLONG position = 0;
    if (!SeekTo(file, distanceToMove.QuadPart, moveMethod, &position)) return FALSE;
    if (newFilePointer) newFilePointer->QuadPart = position;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto object = LookupFd(file);
    if (!object) return FALSE;
    off_t position = ::lseek(object->Fd(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object->Fd(), position) != 0) {
        SetLastError(errno == EBADF || errno == EINVAL ? DWORD(ERROR_ACCESS_DENIED)
                                                       : ErrorFromErrno(errno, ""));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = LookupFd(file);
    if (!object) return FALSE;
    if (!FlushToDisk(object->Fd())) {
        SetLastError(ErrorFromErrno(errno, ""));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    auto object = LookupFd(file);
    if (!object) return FALSE;
    struct stat info;
    if (::fstat(object->Fd(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, ""));
        return FALSE;
    }
    if (fileSize) fileSize->QuadPart = S_ISDIR(info.st_mode) ? 0 : info.st_size;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    auto object = LookupFd(file);
    if (!object) return FALSE;
    if (!information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info;
    if (::fstat(object->Fd(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, ""));
        return FALSE;
    }
    *information = {};
    information->dwFileAttributes = AttributesFromStat(info, false);
    information->ftCreationTime = FileTimeFromTimespec(info.st_ctim);
    information->ftLastAccessTime = FileTimeFromTimespec(info.st_atim);
    information->ftLastWriteTime = FileTimeFromTimespec(info.st_mtim);
    // The device number stands in for the volume, the inode for the index.
    information->dwVolumeSerialNumber = DWORD(info.st_dev ^ (uint64_t(info.st_dev) >> 32));
    const uint64_t size = S_ISDIR(info.st_mode) ? 0 : uint64_t(info.st_size);
    information->nFileSizeHigh = DWORD(size >> 32);
    information->nFileSizeLow = DWORD(size);
    information->nNumberOfLinks = DWORD(info.st_nlink);
    information->nFileIndexHigh = DWORD(uint64_t(info.st_ino) >> 32);
    information->nFileIndexLow = DWORD(info.st_ino);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = DWORD(ULONGLONG(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(ULONGLONG(size.QuadPart) & 0xffffffffu);
}

namespace {

bool StatForAttributes(LPCWSTR fileName, std::string* path, struct stat* info, bool* isLink) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    *path = win32::ToPosixPath(fileName);
    struct stat linkInfo;
    if (::lstat(path->c_str(), &linkInfo) != 0) {
        SetLastError(ErrorFromErrno(errno, *path));
        return false;
    }
    *isLink = S_ISLNK(linkInfo.st_mode);
    if (!*isLink || ::stat(path->c_str(), info) != 0) *info = linkInfo;
    return true;
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::string path;
    struct stat info;
    bool isLink = false;
    if (!StatForAttributes(fileName, &path, &info, &isLink)) return INVALID_FILE_ATTRIBUTES;
    return AttributesFromStat(info, isLink);
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName) return GetFileAttributesW(nullptr);
    return GetFileAttributesW(win32::Widen(fileName).c_str());
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                          LPVOID fileInformation) {
    if (infoLevel != GetFileExInfoStandard || !fileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    struct stat info;
    bool isLink = false;
    if (!StatForAttributes(fileName, &path, &info, &isLink)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(fileInformation);
    data->dwFileAttributes = AttributesFromStat(info, isLink);
    data->ftCreationTime = FileTimeFromTimespec(
        info.st_ctim.tv_sec < info.st_mtim.tv_sec ? info.st_ctim : info.st_mtim);
    data->ftLastAccessTime = FileTimeFromTimespec(info.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(info.st_mtim);
    ULONGLONG size = S_ISDIR(info.st_mode) ? 0 : ULONGLONG(info.st_size);
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size & 0xffffffffu);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
    std::string path;
    struct stat info;
    bool isLink = false;
    if (!StatForAttributes(fileName, &path, &info, &isLink)) return FALSE;
    if (S_ISDIR(info.st_mode)) return TRUE;  // folders keep their permissions
    mode_t mode = info.st_mode & 07777;
    if (fileAttributes & FILE_ATTRIBUTE_READONLY) {
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (!(mode & S_IWUSR)) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode |= (S_IWUSR | S_IWGRP | S_IWOTH) & ~mask;
        mode |= S_IWUSR;
    }
    if (::chmod(path.c_str(), mode) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = win32::ToPosixPath(fileName);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode) || IsReadOnlyFile(info)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (OpenWithoutShareDelete(info)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (!fileName) return DeleteFileW(nullptr);
    return DeleteFileW(win32::Widen(fileName).c_str());
}

BOOL PathFileExistsW(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    struct stat info;
    return ::stat(win32::ToPosixPath(path).c_str(), &info) == 0;
}

BOOL PathFileExistsA(LPCSTR path) {
    if (!path || !*path) return FALSE;
    return PathFileExistsW(win32::Widen(path).c_str());
}

BOOL PathIsRelativeW(LPCWSTR path) {
    if (!path || !*path) return TRUE;
    if (path[0] == L'\\' || path[0] == L'/') return FALSE;
    if (path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return FALSE;
    return TRUE;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    struct stat info;
    if (::stat(win32::ToPosixPath(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return FALSE;
    return BOOL(FILE_ATTRIBUTE_DIRECTORY);
}
