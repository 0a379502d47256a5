// Folders, listing, moving and copying files.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "files_internal.h"
#include "standin_internal.h"
#include "win32/errors.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

class FindObject : public KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

void FillFindData(const std::wstring& name, const struct stat& info, bool isLink,
                  WIN32_FIND_DATAW* data) {
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = AttributesFromStat(info, isLink);
    data->ftCreationTime = FileTimeFromTimespec(
        info.st_ctim.tv_sec < info.st_mtim.tv_sec ? info.st_ctim : info.st_mtim);
    data->ftLastAccessTime = FileTimeFromTimespec(info.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(info.st_mtim);
    ULONGLONG size = S_ISDIR(info.st_mode) ? 0 : ULONGLONG(info.st_size);
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size & 0xffffffffu);
    size_t count = std::min(name.size(), size_t(MAX_PATH - 1));
    std::copy(name.begin(), name.begin() + long(count), data->cFileName);
    data->cFileName[count] = L'\0';
}

bool IsDriveRoot(const std::string& posixFolder) {
    std::string folder = NormalizePosixPath(posixFolder);
    for (const DriveEntry& drive : Drives()) {
        if (drive.posixRoot == folder) return true;
    }
    return false;
}

// Copies the contents, permissions and modification time of a regular file.
bool CopyRegularFile(const std::string& from, const std::string& to, const struct stat& info,
                     bool sync) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastError(ErrorFromErrno(errno, from));
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        SetLastError(ErrorFromErrno(errno, to));
        ::close(in);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[65536]);
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(in, buffer.get(), 65536);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) {
                SetLastError(ErrorFromErrno(errno, from));
                ok = false;
            }
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            ssize_t put = ::write(out, buffer.get() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                SetLastError(ErrorFromErrno(errno, to));
                ok = false;
            } else {
                done += put;
            }
        }
        if (!ok) break;
    }
    if (ok) {
        ::fchmod(out, info.st_mode & 07777);
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
        if (sync) ::fsync(out);
    }
    ::close(in);
    ::close(out);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// The name program code asked for as the last component, with the folder
// part resolved: renaming "a.txt" to "A.TXT" must not resolve to itself.
std::string LiteralLastComponent(const std::string& resolved, LPCWSTR windowsName) {
    std::wstring name = windowsName;
    while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
    size_t cut = name.find_last_of(L"\\/:");
    std::wstring last = cut == std::wstring::npos ? name : name.substr(cut + 1);
    size_t slash = resolved.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
    return folder + ToUtf8(last);
}

void RecordPendingMove(const std::string& from, const std::string& to) {
    std::ofstream out(StandinRoot() + "/pending-moves", std::ios::app);
    out << from << '\t' << to << '\n';
}

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security) {
    (void)security;
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = win32::ToPosixPath(pathName);
    if (::mkdir(path.c_str(), 0777) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? DWORD(ERROR_PATH_NOT_FOUND)
                                                         : ErrorFromErrno(errno, path));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security) {
    if (!pathName) return CreateDirectoryW(nullptr, security);
    return CreateDirectoryW(win32::Widen(pathName).c_str(), security);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = win32::ToPosixPath(pathName);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return FALSE;
    }
    if (S_ISLNK(info.st_mode)) {
        // A link to a folder is removed itself; its target stays.
        struct stat target;
        if (::stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (::unlink(path.c_str()) != 0) {
            SetLastError(ErrorFromErrno(errno, path));
            return FALSE;
        }
        return TRUE;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (::rmdir(path.c_str()) != 0) {
        SetLastError(errno == EEXIST ? DWORD(ERROR_DIR_NOT_EMPTY) : ErrorFromErrno(errno, path));
        return FALSE;
    }
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !*fileName || !findData) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring name = fileName;
    size_t cut = name.find_last_of(L"\\/");
    std::wstring folderPart, pattern;
    if (cut == std::wstring::npos) {
        if (name.size() >= 2 && name[1] == L':') {
            folderPart = name.substr(0, 2);
            pattern = name.substr(2);
        } else {
            pattern = name;
        }
    } else {
        folderPart = name.substr(0, cut + 1);
        pattern = name.substr(cut + 1);
    }
    std::string folder = folderPart.empty() ? std::string(".") : win32::ToPosixPath(folderPart);
    if (folder.empty()) folder = ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<FindObject>();
    std::vector<std::pair<std::wstring, std::string>> names;
    bool root = IsDriveRoot(folder);
    while (dirent* entry = ::readdir(dir)) {
        std::string posixName = entry->d_name;
        if ((posixName == "." || posixName == "..") && root) continue;
        std::wstring wide = win32::FromUtf8(posixName);
        if (!pattern.empty() && WildcardMatch(pattern, wide)) names.emplace_back(wide, posixName);
    }
    ::closedir(dir);
    // "." and ".." come first, as a Windows listing has them.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
        return rank(a.second) < rank(b.second);
    });
    for (const auto& [wide, posixName] : names) {
        std::string full = (folder == "/" ? std::string() : folder) + "/" + posixName;
        struct stat info;
        if (::lstat(full.c_str(), &info) != 0) continue;
        bool isLink = S_ISLNK(info.st_mode);
        if (isLink) {
            struct stat target;
            if (::stat(full.c_str(), &target) == 0) info = target;
        }
        WIN32_FIND_DATAW data;
        FillFindData(wide, info, isLink, &data);
        object->entries.push_back(data);
    }
    if (object->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = object->entries[0];
    object->next = 1;
    HANDLE handle = NewHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    auto object = LookupHandleAs<FindObject>(findFile);
    if (!object || !findData) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = object->entries[object->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    if (!LookupHandleAs<FindObject>(findFile) || !RemoveHandle(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {

// rename(2); with `keepExisting` the rename fails with EEXIST instead of
// replacing a file that has the new name, decided by the file system in
// the same step (a file system that cannot decide it falls back to the
// caller's earlier check).
bool RenameFile(const std::string& from, const std::string& to, bool keepExisting) {
    if (keepExisting) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Flushes what `path` names (a file's data, or a folder's entries) to the
// disk as FlushToDisk does for a descriptor; false, with errno set, when
// that failed.
bool FlushPathToDisk(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = win32::detail::FlushToDisk(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    if (!existingFileName || !*existingFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string from = win32::ToPosixPath(existingFileName);
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, from));
        return FALSE;
    }
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // Nothing reboots here: the request is kept beside the drive table.
        RecordPendingMove(from, newFileName ? win32::ToPosixPath(newFileName) : std::string());
        return TRUE;
    }
    if (!newFileName || !*newFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (OpenWithoutShareDelete(info)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::string to = win32::ToPosixPath(newFileName);
    struct stat target;
    bool sameFile = false;
    if (::lstat(to.c_str(), &target) == 0) {
        if (target.st_dev == info.st_dev && target.st_ino == info.st_ino) {
            to = LiteralLastComponent(to, newFileName);  // a change of case only
            sameFile = true;
        } else if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        } else if (S_ISDIR(target.st_mode) || S_ISDIR(info.st_mode) ||
                   OpenWithoutShareDelete(target)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    } else {
        std::string parent = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/'));
        struct stat parentInfo;
        if (!parent.empty() && ::stat(parent.c_str(), &parentInfo) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    }
    // Write-through: the file's data reaches the disk before its new name
    // does (a crash leaves the old file or the whole new one), and the move
    // is on the disk when this returns. Only this file and its folders are
    // flushed, not everything the system has yet to write.
    const bool writeThrough = (flags & MOVEFILE_WRITE_THROUGH) != 0;
    if (writeThrough && S_ISREG(info.st_mode) && !FlushPathToDisk(from, false)) {
        SetLastError(ErrorFromErrno(errno, from));
        return FALSE;
    }
    if (RenameFile(from, to, !(flags & MOVEFILE_REPLACE_EXISTING) && !sameFile)) {
        if (writeThrough) {
            FlushPathToDisk(FolderOf(to), true);
            if (FolderOf(from) != FolderOf(to)) FlushPathToDisk(FolderOf(from), true);
        }
        return TRUE;
    }
    int error = errno;
    if (error == EEXIST) {
        // A file of that name appeared since the check above.
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (error != EXDEV) {
        SetLastError(ErrorFromErrno(error, to));
        return FALSE;
    }
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    // Another file system: copy beside the target, swap it in, then remove the source.
    std::string temp = to + ".moving-" + std::to_string(::getpid());
    if (!CopyRegularFile(from, temp, info, (flags & MOVEFILE_WRITE_THROUGH) != 0)) return FALSE;
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, to));
        ::unlink(temp.c_str());
        return FALSE;
    }
    ::unlink(from.c_str());
    if (flags & MOVEFILE_WRITE_THROUGH) {
        FlushPathToDisk(FolderOf(to), true);
        FlushPathToDisk(FolderOf(from), true);
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    if (!existingFileName || !newFileName || !*existingFileName || !*newFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string from = win32::ToPosixPath(existingFileName);
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, from));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string to = win32::ToPosixPath(newFileName);
    struct stat target;
    if (::stat(to.c_str(), &target) == 0) {
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR) ||
            (target.st_dev == info.st_dev && target.st_ino == info.st_ino)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    } else {
        size_t slash = to.rfind('/');
        struct stat parentInfo;
        if (slash != std::string::npos &&
            ::stat(to.substr(0, slash ? slash : 1).c_str(), &parentInfo) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    }
    return CopyRegularFile(from, to, info, false) ? TRUE : FALSE;
}
