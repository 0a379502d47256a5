// Files, folders, registry entries, processes and windows for the
// uninstaller.
#include "uninstaller_utils.h"

#include <cstdlib>

#include "file_stream.h"
#include "path_utils.h"
#include "registry_key.h"

bool ReadWholeFile(const std::wstring& path, std::vector<char>& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // Empty files and files over the limit are refused before any allocation. This check also
    // keeps the ULONG cast in the read lossless.
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < 1 || size.QuadPart > kMaxWholeFileBytes) {
        ::CloseHandle(file);
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    // The stream owns the handle from here: its release closes it.
    auto* stream = new Korvix::CFileStream(file);
    ULONG read = 0;
    // A short read counts as a failure just like an error result.
    const bool ok =
        SUCCEEDED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) &&
        read == bytes.size();
    stream->Release();
    // On failure the buffer is cleared, so callers never see part of a file.
    if (!ok) bytes.clear();
    return ok;
}

std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> pieces;
    // An empty separator cannot be searched for: non-empty text comes back as one piece and empty
    // text as none.
    if (separator.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    // The added separator lets the last piece end at a match like the others. Text "a;;b" with ";"
    // becomes "a;;b;" and gives "a" and "b".
    const std::wstring all = text + separator;
    size_t start = 0;
    for (size_t at; (at = all.find(separator, start)) != std::wstring::npos;
         start = at + separator.size()) {
        std::wstring piece = all.substr(start, at - start);
        if (!piece.empty() && piece != separator) pieces.push_back(std::move(piece));
    }
    return pieces;
}

bool DeleteDirectoryTree(const std::wstring& path) {
    if (path.empty() || !::PathFileExistsW(path.c_str())) return false;
    std::wstring from = path;
    // The shell is given the folder without a trailing backslash.
    if (from.back() == L'\\') from.pop_back();
    from.push_back(L'\0');  // the shell's list ends with two zeros
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    // pFrom is a list ended by two zeros: the string's own terminator plus the pushed one.
    operation.pFrom = from.c_str();
    // No progress window, confirmation or error dialog, so an unattended run is never stopped by
    // shell UI.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    return ::SHFileOperationW(&operation) == 0;
}

bool RemoveDirectoryWithRetry(const std::wstring& path, int retries, DWORD pauseMs) {
    // Makes retries + 1 attempts. Each failure, including the last, sets attributes to normal
    // (clearing read-only) and pauses. With retries 2 that is three attempts and three pauses.
    for (; retries >= 0; --retries) {
        if (::RemoveDirectoryW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
            ::GetLastError() == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::Sleep(pauseMs);
    }
    return false;
}

bool DeleteRegValue(const std::wstring& subKey, const std::wstring& valueName) {
    Korvix::RegistryKey key(HKEY_LOCAL_MACHINE, subKey);
    // Opening needs write access, so a key that cannot be opened fails even if the value is
    // already gone.
    if (!key.Open(Korvix::RegistryKey::kRead | Korvix::RegistryKey::kWrite)) return false;
    const LSTATUS status = ::RegDeleteValueW(key.GetHandle(), valueName.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool DeleteRegTree(const std::wstring& subKey) {
    if (subKey.empty()) return false;
    // No access list is widened to force the deletion: a key the user may
    // not delete stays, and the entry counts as failed.
    const LSTATUS status = ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, subKey.c_str());
    // A key that is already absent counts as deleted.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::wstring TempFile::Create() {
    const std::wstring folder = GetTempFolder();
    if (folder.empty()) return L"";
    // Only the three-letter prefix is random. With 0 as its unique number, GetTempFileNameW picks
    // a free name and creates the file itself.
    std::srand(::GetTickCount());
    wchar_t prefix[4] = {L'A', L'A', L'A', 0};
    for (int i = 0; i < 3; ++i) prefix[i] = static_cast<wchar_t>(L'A' + std::rand() % 26);
    wchar_t name[MAX_PATH] = {};
    // The name buffer has MAX_PATH characters, as GetTempFileNameW expects.
    if (!::GetTempFileNameW(folder.c_str(), prefix, 0, name)) return L"";
    m_path = name;
    return m_path;
}

void TempFile::Close() {
    // A failed DeleteFileW is ignored. The path is forgotten either way, so the destructor's
    // second Close does nothing.
    if (m_deleteOnClose && !m_path.empty()) ::DeleteFileW(m_path.c_str());
    m_path.clear();
}

std::wstring GetFileNamePart(const std::wstring& path) {
    size_t separator = path.rfind(L'\\');
    // The slash is looked for only when there is no backslash at all, so "a/b\c" gives "c".
    if (separator == std::wstring::npos) separator = path.rfind(L'/');
    if (separator == std::wstring::npos) return path;
    std::wstring name = path.substr(separator + 1);
    while (!name.empty() && name.back() == L' ') name.pop_back();
    return name;
}

bool RunProcessHidden(const std::wstring& program, const std::wstring& arguments) {
    // The program is quoted so blanks in its path do not split it. CreateProcessW may write into
    // the command line, hence data() of a non-const string.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    if (commandLine.size() >= 1024) return false;  // longer than the command buffer
    STARTUPINFOW startup{};
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

void BringWindowToFront(HWND window) {
    if (!::IsWindowVisible(window)) ::ShowWindow(window, SW_SHOW);
    // Restoring goes through WM_SYSCOMMAND so the window's own restore handling runs.
    if (::IsIconic(window)) ::SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ::BringWindowToTop(window);
    ::SetForegroundWindow(window);
}
