// Process creation and process objects.
//
// Every process this layer knows (started here or opened by id) has one
// record per pid, shared by all its handles. Children are reaped by their own
// pid only; a child whose handles are all closed stays in the table until it
// has been reaped, so it never lingers as a zombie once it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <optional>

#include "kernel_object.h"
#include "process_internal.h"
#include "errno_map.h"
#include "win32/errors.h"
#include "win32/processes.h"
#include "win32/standin.h"
#include "win32/text.h"

extern char** environ;

namespace win32::detail {
namespace {

constexpr DWORD kEndedFromOutsideCode = 0xC000013Au;

struct ProcessRecord {
    pid_t pid = 0;
    bool child = false;
    int pidfd = -1;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::optional<DWORD> terminateCode;  // set by TerminateProcess

    ~ProcessRecord() {
        if (pidfd >= 0) close(pidfd);
    }
};

// The Windows exit code of a process ended by `signal`: the status Windows
// reports for the matching crash, 3 for an abort (the runtime's abort code),
// and for every other signal (SIGKILL and SIGTERM from outside included)
// STATUS_CONTROL_C_EXIT, 0xC000013A, the status of a program ended from
// outside. Never 0 or 1: a program killed before it answered must not be
// taken for one that ended well.
DWORD CrashCode(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            return 0xC0000005u;
        case SIGILL:
            return 0xC000001Du;
        case SIGFPE:
            return 0xC0000094u;
        case SIGABRT:
            return 3;
        default:
            return kEndedFromOutsideCode;
    }
}

void MarkEndedLocked(ProcessRecord& record, DWORD code) {
    record.ended = true;
    record.exitCode = code;
    NotifyWaitersLocked();
}

// Looks whether the process has ended; caller holds WaitLock().
void UpdateLocked(ProcessRecord& record) {
    if (record.ended) return;
    if (record.child) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(P_PID, record.pid, &info, WEXITED | WNOHANG) == 0) {
            if (info.si_pid != record.pid) return;  // still running
            if (info.si_code == CLD_EXITED) {
                MarkEndedLocked(record, static_cast<DWORD>(info.si_status) & 0xFF);
            } else if (record.terminateCode && info.si_status == SIGKILL) {
                MarkEndedLocked(record, *record.terminateCode);
            } else {
                MarkEndedLocked(record, CrashCode(info.si_status));
            }
        } else if (errno == ECHILD) {
            // Reaped behind our back (SIGCHLD ignored): the status is gone.
            MarkEndedLocked(record, record.terminateCode.value_or(0));
        }
        return;
    }
    bool gone = false;
    if (record.pidfd >= 0) {
        pollfd entry{record.pidfd, POLLIN, 0};
        gone = poll(&entry, 1, 0) > 0;
    } else {
        gone = kill(record.pid, 0) != 0 && errno == ESRCH;
    }
    if (gone) MarkEndedLocked(record, record.terminateCode.value_or(0));
}

// All records by pid; guarded by WaitLock().
std::map<pid_t, std::shared_ptr<ProcessRecord>>& ProcessRecords() {
    static auto* records = new std::map<pid_t, std::shared_ptr<ProcessRecord>>;
    return *records;
}

// Drops records nobody holds any more, reaping children that have ended.
void PruneLocked() {
    auto& records = ProcessRecords();
    for (auto it = records.begin(); it != records.end();) {
        ProcessRecord& record = *it->second;
        if (it->second.use_count() == 1) {
            UpdateLocked(record);
            if (record.ended || !record.child) {
                it = records.erase(it);
                continue;
            }
        }
        ++it;
    }
}

class ProcessObject : public WaitableObject {
public:
    ProcessObject(std::shared_ptr<ProcessRecord> record, DWORD access)
        : record_(std::move(record)), access_(access) {}
    bool IsSignaledLocked(DWORD) override {
        UpdateLocked(*record_);
        return record_->ended;
    }
    bool NeedsPolling() const override { return true; }
    ProcessRecord& Record() { return *record_; }
    bool Allows(DWORD access) const { return (access_ & access) != 0; }

private:
    std::shared_ptr<ProcessRecord> record_;
    DWORD access_;
};

// The thread handle CreateProcessW hands out: signalled with its process.
class MainThreadObject : public WaitableObject {
public:
    explicit MainThreadObject(std::shared_ptr<ProcessRecord> record) : record_(std::move(record)) {}
    bool IsSignaledLocked(DWORD) override {
        UpdateLocked(*record_);
        return record_->ended;
    }
    bool NeedsPolling() const override { return true; }

private:
    std::shared_ptr<ProcessRecord> record_;
};

// True when the file holds a program image: Windows runs a program file by
// its content, whatever its name or marks, so a downloaded program with
// another extension runs too.
bool HoldsProgramImage(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4] = {};
    const bool image =
        read(fd, magic, sizeof magic) == sizeof magic && std::memcmp(magic,
                                                                     "\x7f"
                                                                     "ELF",
                                                                     sizeof magic) == 0;
    close(fd);
    return image;
}

bool IsRunnable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (access(path.c_str(), X_OK) == 0) return true;
    return info.st_uid == geteuid() && HoldsProgramImage(path);
}

// A program image of this user's that lacks the execute mark gets it for
// its owner, which POSIX needs to run it.
void MarkRunnable(const std::string& path) {
    struct stat info;
    if (access(path.c_str(), X_OK) == 0 || stat(path.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && HoldsProgramImage(path))
        chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR);
}

bool EndsWithExe(const std::wstring& name) {
    if (name.size() < 4) return false;
    std::wstring tail = name.substr(name.size() - 4);
    for (auto& c : tail) c = static_cast<wchar_t>(std::towlower(c));
    return tail == L".exe";
}

// The file names a Windows program name may stand for, in order: ".exe" is
// added to a name without extension, and "X.exe" falls back to "X" since
// our programs carry no extension.
std::vector<std::wstring> NameVariants(const std::wstring& name) {
    size_t separator = name.find_last_of(L"\\/:");
    std::wstring leaf = separator == std::wstring::npos ? name : name.substr(separator + 1);
    if (EndsWithExe(leaf)) return {name, name.substr(0, name.size() - 4)};
    if (leaf.find(L'.') == std::wstring::npos) return {name + L".exe", name};
    return {name};
}

std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back(self.parent_path().string());
    folders.push_back(".");
    folders.push_back(ToPosixPath(L"C:\\Windows\\System32"));
    folders.push_back(ToPosixPath(L"C:\\Windows\\System"));
    folders.push_back(ToPosixPath(L"C:\\Windows"));
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        size_t start = 0;
        for (;;) {
            size_t end = all.find(':', start);
            std::string folder = all.substr(start, end == std::string::npos ? end : end - start);
            folders.push_back(folder.empty() ? "." : folder);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return folders;
}

// Environment for a child from a Windows environment block. Variables of
// this layer (WIN32_*) that the block leaves out are carried over, so the
// child shares the stand-in root and the simulated system.
std::vector<std::string> EnvironmentFromBlock(const void* block, bool wide) {
    std::vector<std::string> entries;
    if (wide) {
        for (auto* p = static_cast<const WCHAR*>(block); *p; p += std::wcslen(p) + 1) {
            entries.push_back(ToUtf8(p));
        }
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) {
            entries.push_back(ToUtf8(Widen(p, CP_ACP)));
        }
    }
    std::vector<std::string> result;
    for (auto& entry : entries) {
        if (!entry.empty() && entry[0] != '=') result.push_back(entry);
    }
    auto has = [&](const std::string& name) {
        for (const auto& entry : result) {
            if (entry.compare(0, name.size() + 1, name + "=") == 0) return true;
        }
        return false;
    };
    for (char** p = environ; p && *p; ++p) {
        std::string entry = *p;
        size_t equals = entry.find('=');
        if (entry.rfind("WIN32_", 0) == 0 && equals != std::string::npos &&
            !has(entry.substr(0, equals))) {
            result.push_back(entry);
        }
    }
    return result;
}

std::shared_ptr<ProcessRecord> RecordForPidLocked(pid_t pid, bool child) {
    auto& records = ProcessRecords();
    auto it = records.find(pid);
    if (it != records.end()) return it->second;
    auto record = std::make_shared<ProcessRecord>();
    record->pid = pid;
    record->child = child;
    if (!child) {
        record->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (record->pidfd >= 0) fcntl(record->pidfd, F_SETFD, FD_CLOEXEC);
    }
    records.emplace(pid, record);
    return record;
}

}  // namespace

std::optional<std::string> FindProgram(const std::wstring& windowsName, bool searchFolders) {
    if (windowsName.empty()) return std::nullopt;
    bool hasFolder = windowsName.find_first_of(L"\\/:") != std::wstring::npos;
    std::vector<std::wstring> variants = NameVariants(windowsName);
    if (hasFolder || !searchFolders) {
        for (const auto& variant : variants) {
            std::string path = ToPosixPath(variant);
            if (IsRunnable(path)) return path;
        }
        return std::nullopt;
    }
    for (const auto& folder : SearchFolders()) {
        for (const auto& variant : variants) {
            std::string path = folder + "/" + ToUtf8(variant);
            if (IsRunnable(path)) return path;
        }
    }
    return std::nullopt;
}

bool SpawnProcess(const std::string& program, const std::vector<std::wstring>& arguments,
                  const std::string& posixDirectory, const std::vector<std::string>* environment,
                  HANDLE* process, HANDLE* thread, DWORD* processId) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(program, error).string();
    if (error) absolute = program;

    std::vector<std::string> argumentText;
    for (const auto& argument : arguments) argumentText.push_back(ToUtf8(argument));
    std::vector<char*> argv;
    for (auto& argument : argumentText) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentCopy;
    MarkRunnable(absolute);
    std::vector<char*> envp;
    if (environment) {
        environmentCopy = *environment;
        for (auto& entry : environmentCopy) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!posixDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, posixDirectory.c_str());
    }

    pid_t pid = 0;
    int result;
    {
        // Held so that no record of a recycled pid is looked at while the
        // new child is not yet registered.
        std::lock_guard<std::mutex> guard(WaitLock());
        PruneLocked();
        result = posix_spawn(&pid, absolute.c_str(), &actions, &attributes, argv.data(),
                             environment ? envp.data() : environ);
        if (result == 0) {
            ProcessRecords().erase(pid);  // a stale record of an earlier process
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        SetLastError(WindowsErrorFromErrno(result));
        return false;
    }

    std::shared_ptr<ProcessRecord> record;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        record = RecordForPidLocked(pid, true);
    }
    *process = NewHandle(std::make_shared<ProcessObject>(record, PROCESS_ALL_ACCESS));
    *thread = NewHandle(std::make_shared<MainThreadObject>(record));
    *processId = static_cast<DWORD>(pid);
    return true;
}

}  // namespace win32::detail

using win32::detail::ProcessObject;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
    (void)processAttributes;
    (void)threadAttributes;
    (void)inheritHandles;
    (void)startupInfo;
    if (!processInformation || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }

    std::optional<std::string> program;
    std::vector<std::wstring> arguments;
    if (applicationName) {
        program = win32::detail::FindProgram(applicationName, false);
        arguments = win32::detail::SplitCommandLine(
            commandLine ? std::wstring(commandLine)
                        : win32::detail::QuoteProgramName(applicationName));
    } else {
        std::wstring line = commandLine;
        arguments = win32::detail::SplitCommandLine(line);
        program = win32::detail::FindProgram(arguments[0], true);
        if (!program && !line.empty() && line[0] != L'"') {
            // An unquoted name with spaces: try ever longer prefixes up to
            // each blank, as Windows does for "C:\Program Files\x.exe".
            for (size_t blank = line.find_first_of(L" \t"); blank != std::wstring::npos;
                 blank = line.find_first_of(L" \t", blank + 1)) {
                size_t end = line.find_first_of(L" \t", blank + 1);
                std::wstring name = line.substr(0, end);
                program = win32::detail::FindProgram(name, true);
                if (program) {
                    std::wstring rest = end == std::wstring::npos ? L"" : line.substr(end);
                    arguments = win32::detail::SplitCommandLine(L"\"" + name + L"\"" + rest);
                    break;
                }
            }
        }
    }
    if (!program) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    arguments[0] = win32::FromUtf8(*program);

    std::string directory;
    if (currentDirectory && *currentDirectory) {
        directory = win32::ToPosixPath(currentDirectory);
        struct stat info;
        if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }

    std::vector<std::string> childEnvironment;
    if (environment) {
        childEnvironment = win32::detail::EnvironmentFromBlock(
            environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    } else {
        for (char** entry = environ; entry && *entry; ++entry) childEnvironment.push_back(*entry);
    }
    // The child's GetCommandLineW gives back the line exactly as given here.
    win32::detail::SetCommandLineVariable(
        childEnvironment,
        commandLine ? std::wstring(commandLine) : win32::detail::QuoteProgramName(applicationName));

    PROCESS_INFORMATION info{};
    if (!win32::detail::SpawnProcess(*program, arguments, directory, &childEnvironment,
                                     &info.hProcess, &info.hThread, &info.dwProcessId)) {
        return FALSE;
    }
    info.dwThreadId = info.dwProcessId;
    *processInformation = info;
    return TRUE;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
    (void)inheritHandle;
    pid_t pid = static_cast<pid_t>(processId);
    std::shared_ptr<win32::detail::ProcessRecord> record;
    {
        std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
        win32::detail::PruneLocked();
        auto& records = win32::detail::ProcessRecords();
        auto it = records.find(pid);
        if (it != records.end()) {
            record = it->second;
        } else {
            if (processId == 0 || pid < 0 || kill(pid, 0) != 0) {
                SetLastError(processId != 0 && pid > 0 && errno == EPERM ? ERROR_ACCESS_DENIED
                                                                         : ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            record = win32::detail::RecordForPidLocked(pid, false);
        }
    }
    return win32::detail::NewHandle(std::make_shared<ProcessObject>(record, desiredAccess));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process == win32::detail::CurrentProcessPseudoHandle()) _exit(static_cast<int>(exitCode));
    auto object = win32::detail::LookupHandleAs<ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Allows(PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    auto& record = object->Record();
    win32::detail::UpdateLocked(record);
    if (record.ended) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    record.terminateCode = exitCode;
    if (kill(record.pid, SIGKILL) != 0) {
        SetLastError(win32::detail::WindowsErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == win32::detail::CurrentProcessPseudoHandle()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = win32::detail::LookupHandleAs<ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Allows(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(win32::detail::WaitLock());
    win32::detail::UpdateLocked(object->Record());
    *exitCode = object->Record().exitCode;
    return TRUE;
}

DWORD GetProcessId(HANDLE process) {
    if (process == win32::detail::CurrentProcessPseudoHandle()) {
        return static_cast<DWORD>(getpid());
    }
    auto object = win32::detail::LookupHandleAs<ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(object->Record().pid);
}
