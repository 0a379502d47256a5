// Processes, command lines, process snapshots and opening things with the
// desktop.
//
// A process handle is waitable and becomes signalled when the process ends.
// Exit codes are what the POSIX status gives: a normal exit reports its
// status byte (a child's exit(-1) arrives as 255), TerminateProcess reports
// the code it was given, and a process killed by a signal reports the code
// Windows shows for the matching crash:
//   SIGSEGV, SIGBUS            0xC0000005 (access violation)
//   SIGILL                     0xC000001D (illegal instruction)
//   SIGFPE                     0xC0000094 (integer divide by zero)
//   SIGABRT                    3          (what abort() exits with)
//   any other signal           0xC000013A (ended from outside: Ctrl+C,
//                              close, SIGTERM, SIGKILL, ...)
// so that a program ended by a signal never reports 0 or 1, the codes that
// programs use for their own answers (a login agent killed before it
// answered must not look like one that succeeded).
// The exit code of a process that is not our child cannot be read on POSIX;
// it reports 0 once the process has ended.
//
// ShellExecuteW/ShellExecuteExW run programs through CreateProcessW and open
// documents, folders and web addresses with the desktop's opener (xdg-open).
// When WIN32_SHELL_RECORD names a file, nothing is launched: every call that
// would launch appends one UTF-8 line to that file instead, fields separated
// by tabs: verb, target, parameters, directory, show command (a number).
#pragma once

#include <string>
#include <vector>

#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/types.h"

// Process creation flags (CREATE_SUSPENDED comes with the threads). Console
// and priority flags are accepted and have no effect; CREATE_SUSPENDED and
// the debugging flags are refused.
#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000
#define CREATE_BREAKAWAY_FROM_JOB 0x01000000
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_USESTDHANDLES 0x00000100

// Process access rights.
#define PROCESS_TERMINATE 0x0001
#define PROCESS_CREATE_THREAD 0x0002
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_DUP_HANDLE 0x0040
#define PROCESS_SET_INFORMATION 0x0200
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x001FFFFF

#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef STARTUPINFOW STARTUPINFO;
typedef LPSTARTUPINFOW LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program from a Windows command line. The program is
// `applicationName` when given, else the first argument of `commandLine`;
// a bare name is looked for beside the calling program, in the current
// folder, in the system folders and then along PATH, with ".exe" added when
// it has no extension. A name "X.exe" that does not exist as such runs the
// extension-less program "X" beside it. The hThread handle is signalled
// together with the process; dwThreadId is the process id.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
#define CreateProcess CreateProcessW

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
DWORD GetProcessId(HANDLE process);

// This process's command line, rebuilt from its arguments so that
// CommandLineToArgvW gives them back; the program comes first as a Windows
// path. GetCommandLineA gives the same in the ANSI code page.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();
#define GetCommandLine GetCommandLineW

// The value of an environment variable of this process (the POSIX
// environment holds UTF-8; names match exactly). Returns the value's length
// without the terminator; when `size` is too small, the size needed with
// it. 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set, 0 with
// ERROR_SUCCESS when it is set but empty.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Splits a command line by the Windows rules. The array and its strings are
// one block for a single LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);

// Process snapshots.
#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPMODULE32 0x00000010
#define TH32CS_SNAPALL \
    (TH32CS_SNAPHEAPLIST | TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD | TH32CS_SNAPMODULE)

typedef struct tagPROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *PPROCESSENTRY32W, *LPPROCESSENTRY32W;
typedef PROCESSENTRY32W PROCESSENTRY32;
typedef PPROCESSENTRY32W PPROCESSENTRY32;
typedef LPPROCESSENTRY32W LPPROCESSENTRY32;

// Only TH32CS_SNAPPROCESS is supported. Each process is listed by its
// program's file name; a Linux program without extension is shown as
// "name.exe".
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
#define Process32First Process32FirstW
#define Process32Next Process32NextW

// Shell opening.
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#endif

// ShellExecute results at or below 32 are errors.
#ifndef SE_ERR_FNF
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32
#endif

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_UNICODE 0x00004000
#define SEE_MASK_NO_CONSOLE 0x00008000
#define SEE_MASK_WAITFORINPUTIDLE 0x02000000

typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
typedef SHELLEXECUTEINFOW SHELLEXECUTEINFO;
typedef LPSHELLEXECUTEINFOW LPSHELLEXECUTEINFO;

// The verb is "open" or null. A program runs with `parameters` as the rest
// of its command line and `directory` as its current folder; anything else
// (a document, a folder, an address) goes to the desktop's opener.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand);
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
#define ShellExecute ShellExecuteW
#define ShellExecuteEx ShellExecuteExW

namespace win32 {

// The lines WIN32_SHELL_RECORD holds so far (empty when it is not set).
std::vector<std::wstring> RecordedShellOpens();

}  // namespace win32
