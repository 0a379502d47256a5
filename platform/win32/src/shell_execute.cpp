// Opening programs, documents, folders and web addresses the way the
// Windows shell does. Programs run through CreateProcessW; everything else
// goes to the desktop's opener, started detached so it never needs reaping.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <optional>

#include "process_internal.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/processes.h"
#include "win32/standin.h"
#include "win32/text.h"

// execve hands this environment to the opener, so the opener sees the same variables as the
// caller.
extern char** environ;

#ifndef ERROR_BAD_FORMAT
// Defined here only when the included headers lack it; it becomes the hInstApp value when
// CreateProcessW rejects the executable image.
#define ERROR_BAD_FORMAT 11L
#endif
#ifndef ERROR_NO_ASSOCIATION
// Defined here only when the included headers lack it; it is the last error for a verb other than
// open and for a missing opener.
#define ERROR_NO_ASSOCIATION 1155L
#endif

namespace {

// The value ShellExecute returns on success (any number above 32).
constexpr INT_PTR kLaunched = 42;

// hInstApp holds a ShellExecute status number in a handle-sized field; this cast packs the number
// into that field.
HINSTANCE AsInstance(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// Sets the shell-style code and the thread's last error together, then returns false so a caller
// can write `return Fail(...)`; in ShellExecuteExW that false becomes FALSE.
bool Fail(SHELLEXECUTEINFOW* info, INT_PTR shellError, DWORD lastError) {
    info->hInstApp = AsInstance(shellError);
    SetLastError(lastError);
    return false;
}

// A null string becomes empty, so callers can join and test fields without checking for null.
std::wstring Text(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

// A null or empty verb counts as open, and the test ignores case: "OPEN" passes, while "edit" or
// "runas" fail.
bool IsOpenVerb(LPCWSTR verb) {
    if (!verb || !*verb) return true;
    std::wstring lower = verb;
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower == L"open";
}

// "http://...", "mailto:..." and the like: a scheme of two or more
// characters (one letter before the colon is a drive).
bool IsAddress(const std::wstring& target) {
    size_t colon = target.find(L':');
    if (colon == std::wstring::npos || colon < 2 || !std::iswalpha(target[0])) return false;
    for (size_t i = 0; i < colon; ++i) {
        wchar_t c = target[i];
        if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
    }
    return true;
}

// "C:foo" counts as not relative here even though it is relative to drive C; an empty path counts
// as relative.
bool IsRelative(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return false;
    return path.empty() || (path[0] != L'\\' && path[0] != L'/');
}

// stat follows symbolic links, so a link whose target is missing counts as missing.
bool Exists(const std::string& posixPath) {
    struct stat info;
    return stat(posixPath.c_str(), &info) == 0;
}

// "a/b/c" gives "a/b", "/x" gives "/", and a bare "name" gives ".".
std::string ParentFolder(const std::string& posixPath) {
    size_t slash = posixPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : posixPath.substr(0, slash);
}

// Appends one tab-separated line: verb, file, parameters, folder, nShow; a null field is written
// as empty.
void Record(const char* recordFile, const std::wstring& verb, const SHELLEXECUTEINFOW& info) {
    std::wstring line = verb + L"\t" + Text(info.lpFile) + L"\t" + Text(info.lpParameters) + L"\t" +
                        Text(info.lpDirectory) + L"\t" + std::to_wstring(info.nShow) + L"\n";
    std::string bytes = win32::ToUtf8(line);
    // O_APPEND puts each record at the end even with several writers; if the file cannot be
    // opened, the request goes unrecorded with no error.
    int fd = open(recordFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per line keeps lines whole when several processes record.
    ssize_t written = write(fd, bytes.data(), bytes.size());
    (void)written;
    close(fd);
}

// Searches PATH in order for an executable xdg-open; "/usr/bin::/bin" tries "/usr/bin/xdg-open",
// then "./xdg-open" for the empty entry, then "/bin/xdg-open".
std::optional<std::string> FindOpener() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string all = path;
    size_t start = 0;
    for (;;) {
        size_t end = all.find(':', start);
        // For the last entry, end is npos and substr takes the rest of the string.
        std::string folder = all.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/xdg-open";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

// Starts the opener in a new session through an intermediate child that
// exits at once, so the opener is adopted by init and never left a zombie.
bool LaunchDetached(const std::string& opener, const std::string& target) {
    // execve needs non-const char pointers, so the strings are copied before fork; both children
    // then read argv from these copies.
    std::string program = opener;
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        // The middle child starts a new session, so the opener is cut off from the caller's
        // terminal.
        setsid();
        pid_t launched = fork();
        if (launched == 0) {
            // The opener's standard input, output and error go to /dev/null, so it cannot write
            // into the caller's streams.
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execve(program.c_str(), argv, environ);
            // Only the grandchild reaches this line; its status goes to init, not to this
            // function.
            _exit(127);
        }
        // The middle child reports only whether the second fork worked: 1 on failure, 0 otherwise.
        _exit(launched < 0 ? 1 : 0);
    }
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // True means the grandchild was forked; it does not show that execve of the opener succeeded.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::wstring Lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Two shell requests name Windows programs that have no counterpart here;
// both become a plain open by the desktop's opener:
//   rundll32.exe "shell32.dll,OpenAs_RunDLL <file>"  opens the file;
//   explorer.exe "/select,<file>"                     opens the file's folder.
// Gives the Windows path to open, or nothing for any other request.
std::optional<std::wstring> MappedDesktopTarget(const std::wstring& program,
                                                const std::wstring& parameters) {
    // Only the last component of the program is compared, in lower case, so
    // "C:\\Windows\\EXPLORER.EXE" matches "explorer.exe".
    std::wstring name = Lower(program);
    size_t cut = name.find_last_of(L"\\/");
    if (cut != std::wstring::npos) name.erase(0, cut + 1);
    // The prefixes are matched on a lower-case copy, but the file is cut from the original
    // parameters, so it keeps its case.
    std::wstring lowerParameters = Lower(parameters);
    std::wstring file;
    bool folder = false;
    const std::wstring openAs = L"shell32.dll,openas_rundll ";
    const std::wstring select = L"/select,";
    if (name == L"rundll32.exe" && lowerParameters.compare(0, openAs.size(), openAs) == 0) {
        file = parameters.substr(openAs.size());
    } else if (name == L"explorer.exe" && lowerParameters.compare(0, select.size(), select) == 0) {
        file = parameters.substr(select.size());
        folder = true;
    } else {
        return std::nullopt;
    }
    // Removes one pair of quotes only when they enclose the whole file; "\"C:\\a b\\x\"" becomes
    // "C:\\a b\\x".
    if (file.size() >= 2 && file.front() == L'"' && file.back() == L'"') {
        file = file.substr(1, file.size() - 2);
    }
    // A file is cut back to its folder: "C:\\a\\b.txt" gives "C:\\a", and for "C:\\b.txt" the
    // separator is at 2, so the cut keeps the root "C:\\".
    if (folder) {
        size_t last = file.find_last_of(L"\\/");
        if (last == std::wstring::npos) {
            file = L".";  // a bare name lies in the current folder
        } else {
            file.erase(last == 2 && file[1] == L':' ? 3 : last);
        }
    }
    return file;
}

bool RunProgram(SHELLEXECUTEINFOW* info, const std::wstring& program) {
    // The command line starts with the quoted program so the child parses argv[0] correctly; it is
    // a mutable buffer because CreateProcessW may write into it.
    std::wstring commandLine = win32::detail::QuoteProgramName(program);
    std::wstring parameters = Text(info->lpParameters);
    if (!parameters.empty()) commandLine += L" " + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(info->nShow);
    PROCESS_INFORMATION process{};
    const wchar_t* directory =
        info->lpDirectory && *info->lpDirectory ? info->lpDirectory : nullptr;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory, &startup, &process)) {
        DWORD error = GetLastError();
        // Maps the Win32 error to a ShellExecute code; any error not listed reports no
        // association, and the Win32 error is kept as the last error.
        switch (error) {
            case ERROR_FILE_NOT_FOUND:
                return Fail(info, SE_ERR_FNF, error);
            case ERROR_PATH_NOT_FOUND:
            case ERROR_DIRECTORY:
                return Fail(info, SE_ERR_PNF, error);
            case ERROR_ACCESS_DENIED:
                return Fail(info, SE_ERR_ACCESSDENIED, error);
            case ERROR_BAD_EXE_FORMAT:
                return Fail(info, ERROR_BAD_FORMAT, error);
            case ERROR_NOT_ENOUGH_MEMORY:
                return Fail(info, SE_ERR_OOM, error);
            default:
                return Fail(info, SE_ERR_NOASSOC, error);
        }
    }
    // The thread handle is never handed out, so it is closed here to avoid leaking it.
    CloseHandle(process.hThread);
    // Only with SEE_MASK_NOCLOSEPROCESS does the caller receive the process handle, and then the
    // caller must close it.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        info->hProcess = process.hProcess;
    } else {
        CloseHandle(process.hProcess);
    }
    info->hInstApp = AsInstance(kLaunched);
    return true;
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so every failure path leaves no process handle.
    info->hProcess = nullptr;
    if (!IsOpenVerb(info->lpVerb)) {
        return Fail(info, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    }
    std::wstring target = Text(info->lpFile);
    if (target.empty()) return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

    // When WIN32_SHELL_RECORD names a file, each accepted request is appended there and reported
    // as launched, and nothing is started.
    const char* recordFile = std::getenv("WIN32_SHELL_RECORD");
    bool recording = recordFile && *recordFile;

    // Requests for rundll32 and explorer are handled before any file lookup, so the Windows
    // programs themselves are never looked for.
    if (std::optional<std::wstring> mapped =
            MappedDesktopTarget(target, Text(info->lpParameters))) {
        // For example, "/select," followed by nothing or by "\"\"" leaves no path to open.
        if (mapped->empty()) return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        if (recording) {
            // The record holds the request as given, not the mapped path.
            Record(recordFile, L"open", *info);
            info->hInstApp = AsInstance(kLaunched);
            return TRUE;
        }
        std::optional<std::string> opener = FindOpener();
        if (!opener) return Fail(info, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
        // Any failure to start the opener is reported as out of memory.
        if (!LaunchDetached(*opener, win32::ToPosixPath(*mapped))) {
            return Fail(info, SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
        }
        info->hInstApp = AsInstance(kLaunched);
        return TRUE;
    }

    // What the target is: an address, a program or something to open.
    bool address = IsAddress(target);
    std::wstring windowsPath;
    std::string posixPath;
    std::optional<std::string> program;
    if (!address) {
        std::wstring directory = Text(info->lpDirectory);
        std::vector<std::wstring> candidates;
        // A relative target is tried under lpDirectory first, then as given against the current
        // folder.
        if (!directory.empty() && IsRelative(target)) {
            candidates.push_back(directory + L"\\" + target);
        }
        candidates.push_back(target);
        for (const auto& candidate : candidates) {
            // A candidate is accepted when it names a program or when any file exists at that
            // path; the first accepted candidate wins.
            program = win32::detail::FindProgram(candidate, false);
            if (program || Exists(win32::ToPosixPath(candidate))) {
                windowsPath = candidate;
                break;
            }
        }
        // The program search runs only for a name with no separator or colon, such as "notepad".
        if (windowsPath.empty() && target.find_first_of(L"\\/:") == std::wstring::npos) {
            // A bare program name is looked for as CreateProcess would.
            program = win32::detail::FindProgram(target, true);
            if (program) windowsPath = win32::ToWindowsPath(*program);
        }
        if (windowsPath.empty()) {
            // The error depends on whether the target's own folder exists: for "C:\\nope\\a.txt"
            // with no "C:\\nope", the path is not found; otherwise the file is not found.
            bool folderMissing = !Exists(ParentFolder(win32::ToPosixPath(candidates.back())));
            return folderMissing ? Fail(info, SE_ERR_PNF, ERROR_PATH_NOT_FOUND)
                                 : Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        }
        posixPath = win32::ToPosixPath(windowsPath);
    }

    // Recording happens after the lookup, so a missing target still fails while recording.
    if (recording) {
        Record(recordFile, L"open", *info);
        info->hInstApp = AsInstance(kLaunched);
        return TRUE;
    }

    // RunProgram sets hInstApp and the last error itself.
    if (program) return RunProgram(info, windowsPath) ? TRUE : FALSE;

    std::optional<std::string> opener = FindOpener();
    if (!opener) return Fail(info, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    if (!LaunchDetached(*opener, address ? win32::ToUtf8(target) : posixPath)) {
        return Fail(info, SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
    }
    info->hInstApp = AsInstance(kLaunched);
    return TRUE;
}

// fMask stays zero, so no process handle is returned; the result is either a status above 32 or a
// ShellExecute error code.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = showCommand;
    ShellExecuteExW(&info);
    return info.hInstApp;
}

namespace win32 {

// Reads the record file back as one decoded string per line, in the order written; the result is
// empty when the variable is unset or the file cannot be read.
std::vector<std::wstring> RecordedShellOpens() {
    std::vector<std::wstring> lines;
    const char* recordFile = std::getenv("WIN32_SHELL_RECORD");
    if (!recordFile || !*recordFile) return lines;
    std::ifstream in(recordFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(FromUtf8(line));
    return lines;
}

}  // namespace win32
