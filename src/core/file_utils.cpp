// Folder trees, deletes and moves with retries, file sizes and versions.
#include "file_utils.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "path_utils.h"
#include "text_convert.h"

namespace {

constexpr int kMoveAttempts = 3;
constexpr int kTargetDeleteTries = 3;
constexpr DWORD kRetryDelayMs = 5000;

std::mutex g_sleepLock;
// Replaced by SetRetrySleepFunction under g_sleepLock.
RetrySleepFunction g_sleep;  // empty: Sleep

void RetrySleep(DWORD milliseconds) {
    // The function is copied under the lock and called after it is released, so a long wait never
    // blocks SetRetrySleepFunction, and a replacement mid-wait does not destroy the function still
    // running.
    RetrySleepFunction sleep;
    {
        std::lock_guard<std::mutex> guard(g_sleepLock);
        sleep = g_sleep;
    }
    if (sleep) {
        sleep(milliseconds);
    } else {
        Sleep(milliseconds);
    }
}

// One delete attempt: a plain file first (unless the path is a pattern),
// then the shell for folders, patterns and files the plain delete refused.
bool DeleteOnce(const std::wstring& path) {
    if (path.find(L'*') == std::wstring::npos) {
        // Clears a read-only attribute that would make DeleteFileW fail.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A file already gone counts as deleted; any other failure, such as the path being a
        // folder, falls through to the shell.
        if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    }
    return ShellDeletePath(path);
}

// The fixed version record of a file, or false when it has none.
bool ReadFixedVersion(const std::wstring& path, VS_FIXEDFILEINFO& info) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return false;
    void* fixed = nullptr;
    UINT length = 0;
    // The "\\" query points at the fixed record inside block; it is copied out because block is
    // freed on return.
    if (!VerQueryValueW(block.data(), L"\\", &fixed, &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }
    info = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
    return true;
}

}  // namespace

bool CreateDirectoryTree(const std::wstring& path) {
    if (path.empty()) return false;
    // SHCreateDirectoryExW returns an error code rather than a BOOL; an existing folder, or a file
    // of that name, counts as success.
    int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
}

bool ShellDeletePath(const std::wstring& path) {
    if (path.empty()) return true;
    std::wstring from = path;
    // The shell reads pFrom as a list ended by two nulls: this one plus the one c_str supplies.
    from.push_back(L'\0');  // the list ends with an empty entry
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation) == 0;
}

bool DeletePathWithRetry(const std::wstring& path, int tries, DWORD delayMs) {
    // left runs from tries down to 0 inclusive, e.g. tries 3 gives attempts at 3, 2, 1 and 0.
    for (int left = tries; left >= 0; --left) {
        if (DeleteOnce(path)) return true;
        RetrySleep(delayMs);
    }
    return false;
}

bool MoveFileWithRetry(const std::wstring& source, const std::wstring& target) {
    if (!PathFileExistsW(source.c_str())) return false;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        if (attempt > 0) RetrySleep(kRetryDelayMs);
        // MoveFileW refuses an existing target, so it is deleted first; if that fails, this
        // attempt is spent.
        if (PathFileExistsW(target.c_str()) &&
            !DeletePathWithRetry(target, kTargetDeleteTries, kRetryDelayMs)) {
            continue;
        }
        std::wstring folder = GetDirectoryPart(target);
        if (!folder.empty() && !PathFileExistsW(folder.c_str()) && !CreateDirectoryTree(folder)) {
            continue;
        }
        // A failed move falls through to the next attempt, which first waits kRetryDelayMs.
        if (MoveFileW(source.c_str(), target.c_str())) return true;
    }
    return false;
}

void SetRetrySleepFunction(RetrySleepFunction sleep) {
    std::lock_guard<std::mutex> guard(g_sleepLock);
    g_sleep = std::move(sleep);
}

float GetFileSizeMB(const wchar_t* path) {
    if (!path) return 0.0f;
    std::string narrow = WideToGbk(path);
    FILE* file = nullptr;
    // The path is narrowed to GBK for fopen_s; a name that narrows to empty text, or a file that
    // will not open, gives 0.
    if (narrow.empty() || fopen_s(&file, narrow.c_str(), "rb") != 0 || !file) return 0.0f;
    float size = 0.0f;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long bytes = std::ftell(file);
        // ftell's byte count divided by 1024 twice, e.g. 3145728 bytes gives 3.0.
        if (bytes > 0) size = static_cast<float>(bytes) / 1024.0f / 1024.0f;
    }
    std::fclose(file);
    return size;
}

bool GetFileVersionNumbers(const std::wstring& path, DWORD& high, DWORD& low) {
    VS_FIXEDFILEINFO info{};
    if (!ReadFixedVersion(path, info)) return false;
    // A zero high part falls back to splitting the low part: LS 0x00020003 gives high 2, low 3.
    if (info.dwFileVersionMS != 0) {
        high = info.dwFileVersionMS;
        low = info.dwFileVersionLS;
    } else {
        high = HIWORD(info.dwFileVersionLS);
        low = LOWORD(info.dwFileVersionLS);
    }
    return true;
}

std::wstring GetProductVersionString() {
    VS_FIXEDFILEINFO info{};
    std::wstring path = GetModulePath();
    if (path.empty() || !ReadFixedVersion(path, info)) return std::wstring();
    return win32::FormatW(L"%d.%d.%d.%d", HIWORD(info.dwProductVersionMS),
                          LOWORD(info.dwProductVersionMS), HIWORD(info.dwProductVersionLS),
                          LOWORD(info.dwProductVersionLS));
}
