// C runtime file functions that take Windows paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files_internal.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

// The MSVC mode string without what POSIX fopen does not know: "t" (text
// mode is the default here), the cache hints and ",ccs=..." encodings.
std::string PosixMode(const std::string& mode) {
    std::string result;
    for (char c : mode.substr(0, mode.find(','))) {
        if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b' || c == 'x') result += c;
    }
    return result + "e";
}

FILE* OpenPosix(const std::string& path, const std::string& mode) {
    std::string posixMode = PosixMode(mode);
    if (posixMode.empty() || (posixMode[0] != 'r' && posixMode[0] != 'w' && posixMode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), posixMode.c_str());
    // Windows refuses to open a folder as a file; POSIX lets a folder be
    // opened for reading.
    struct stat info;
    if (file && ::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EACCES;
        return nullptr;
    }
    return file;
}

}  // namespace

FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode) {
    if (!fileName || !mode || !*fileName) {
        errno = EINVAL;
        return nullptr;
    }
    return OpenPosix(win32::ToPosixPath(fileName), win32::ToUtf8(mode));
}

errno_t _wfopen_s(FILE** file, const wchar_t* fileName, const wchar_t* mode) {
    if (!file) return EINVAL;
    *file = _wfopen(fileName, mode);
    return *file ? 0 : errno;
}

errno_t fopen_s(FILE** file, const char* fileName, const char* mode) {
    if (!file) return EINVAL;
    *file = nullptr;
    if (!fileName || !mode || !*fileName) return EINVAL;
    *file = OpenPosix(win32::ToPosixPathA(fileName), mode);
    return *file ? 0 : errno;
}

int _wremove(const wchar_t* fileName) {
    if (!fileName || !*fileName) {
        errno = EINVAL;
        return -1;
    }
    std::string path = win32::ToPosixPath(fileName);
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EACCES;  // removes files only
        return -1;
    }
    return ::unlink(path.c_str());
}
