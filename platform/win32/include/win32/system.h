// User name, COM start-up, privileges and system facts.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

// The simulated system is 64-bit Windows running our programs as 32-bit
// programs (under WOW64), unless WIN32_WOW64=0 says otherwise.
BOOL IsWow64Process(HANDLE process, PBOOL isWow64);

namespace win32 {
bool IsWow64Simulated();
void SetWow64Simulated(bool wow64);  // test hook for this process
}  // namespace win32

// The 32-bit system folder: C:\Windows\SysWOW64 under WOW64; otherwise the
// call fails with ERROR_CALL_NOT_IMPLEMENTED, as on 32-bit Windows. Returns
// the length without the null, or, when the buffer is too small, the size
// needed with the null.
UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size);
// File-system redirection is not simulated: every path already names the one
// folder it stands for. The switch succeeds and is recorded per process.
BOOLEAN Wow64EnableWow64FsRedirection(BOOLEAN enable);

namespace win32 {
// The values passed to Wow64EnableWow64FsRedirection so far, oldest first.
std::vector<bool> RecordedFsRedirectionSwitches();
void ClearRecordedFsRedirectionSwitches();
}  // namespace win32

// User and computer names. Sizes are in characters (bytes for the A form)
// with the terminating null; a buffer too small fails with the size needed.
#define UNLEN 256
#define MAX_COMPUTERNAME_LENGTH 15
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

// The POSIX user name.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);  // ANSI code page
// The host name as a NetBIOS name: its first label, upper case, at most
// MAX_COMPUTERNAME_LENGTH characters. On success *size is the length
// without the null; when too small, ERROR_BUFFER_OVERFLOW and the size needed.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);

// COM start-up, counted per thread: the first call on a thread gives S_OK,
// later ones S_FALSE; each successful call wants one CoUninitialize. Asking
// for another threading model than the thread has fails with RPC_E_CHANGED_MODE.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106))

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// The COM task allocator: memory that the shell hands to its callers and
// they free (null is ignored).
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID memory);

// Process tokens and privileges. Nothing is granted or refused: every
// request succeeds and is recorded, so tests can see what program code asked.
#ifndef ERROR_NO_SUCH_PRIVILEGE
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#endif
#define ANYSIZE_ARRAY 1
#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001L
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_PRIVILEGE_REMOVED 0x00000004L

#define SE_SECURITY_NAME L"SeSecurityPrivilege"
#define SE_TAKE_OWNERSHIP_NAME L"SeTakeOwnershipPrivilege"
#define SE_BACKUP_NAME L"SeBackupPrivilege"
#define SE_RESTORE_NAME L"SeRestorePrivilege"
#define SE_SHUTDOWN_NAME L"SeShutdownPrivilege"
#define SE_DEBUG_NAME L"SeDebugPrivilege"
#define SE_CHANGE_NOTIFY_NAME L"SeChangeNotifyPrivilege"

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES, *PLUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[ANYSIZE_ARRAY];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// Unknown names fail with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Succeeds with last error ERROR_SUCCESS; previousState, when given and big
// enough, reports no privilege changed.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                           PDWORD returnLength);

// The process's error mode. There are no critical-error boxes here, so the
// mode is only kept and handed back.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT SetErrorMode(UINT mode);  // returns the previous mode
UINT GetErrorMode();

namespace win32 {

struct PrivilegeRequest {
    std::string call;        // "OpenProcessToken", "LookupPrivilegeValueW", "AdjustTokenPrivileges"
    std::wstring privilege;  // empty for OpenProcessToken and for "disable all"
    DWORD attributes = 0;    // SE_PRIVILEGE_ENABLED and friends; the access for OpenProcessToken
};

// Every request this process made so far, oldest first.
std::vector<PrivilegeRequest> RecordedPrivilegeRequests();
void ClearRecordedPrivilegeRequests();

}  // namespace win32
