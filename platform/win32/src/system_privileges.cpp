// Process tokens and privileges as recorded no-ops: every request succeeds
// and is kept in a list that tests read.
#include <mutex>

#include "kernel_object.h"
#include "win32/errors.h"
#include "win32/system.h"

namespace {

// Adds nothing to KernelObject; its type alone is what AdjustTokenPrivileges checks through
// LookupHandleAs, so only handles made by OpenProcessToken pass.
struct TokenObject : win32::detail::KernelObject {};

struct Recorder {
    std::mutex lock;
    std::vector<win32::PrivilegeRequest> requests;
};

Recorder& Requests() {
    static Recorder* recorder = new Recorder;  // lives past static destruction
    return *recorder;
}

// Appends under the recorder's lock so that concurrent calls never interleave inside the list.
void Record(const char* call, const std::wstring& privilege, DWORD attributes) {
    Recorder& recorder = Requests();
    std::lock_guard<std::mutex> guard(recorder.lock);
    recorder.requests.push_back({call, privilege, attributes});
}

// The privileges with the locally unique ids Windows gives them.
struct Privilege {
    const WCHAR* name;
    DWORD id;
};
constexpr Privilege kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2},
    {L"SeAssignPrimaryTokenPrivilege", 3},
    {L"SeLockMemoryPrivilege", 4},
    {L"SeIncreaseQuotaPrivilege", 5},
    {L"SeMachineAccountPrivilege", 6},
    {L"SeTcbPrivilege", 7},
    {L"SeSecurityPrivilege", 8},
    {L"SeTakeOwnershipPrivilege", 9},
    {L"SeLoadDriverPrivilege", 10},
    {L"SeSystemProfilePrivilege", 11},
    {L"SeSystemtimePrivilege", 12},
    {L"SeProfileSingleProcessPrivilege", 13},
    {L"SeIncreaseBasePriorityPrivilege", 14},
    {L"SeCreatePagefilePrivilege", 15},
    {L"SeCreatePermanentPrivilege", 16},
    {L"SeBackupPrivilege", 17},
    {L"SeRestorePrivilege", 18},
    {L"SeShutdownPrivilege", 19},
    {L"SeDebugPrivilege", 20},
    {L"SeAuditPrivilege", 21},
    {L"SeSystemEnvironmentPrivilege", 22},
    {L"SeChangeNotifyPrivilege", 23},
    {L"SeRemoteShutdownPrivilege", 24},
    {L"SeUndockPrivilege", 25},
    {L"SeManageVolumePrivilege", 28},
    {L"SeImpersonatePrivilege", 29},
    {L"SeCreateGlobalPrivilege", 30},
    {L"SeIncreaseWorkingSetPrivilege", 33},
    {L"SeTimeZonePrivilege", 34},
    {L"SeCreateSymbolicLinkPrivilege", 35},
};

// Folds only ASCII capitals to lower case; a match needs both strings to end together, so
// "SeDebug" does not match "SeDebugPrivilege".
bool SameName(const WCHAR* a, const WCHAR* b) {
    for (; *a && *b; ++a, ++b) {
        WCHAR x = (*a >= L'A' && *a <= L'Z') ? WCHAR(*a - L'A' + L'a') : *a;
        WCHAR y = (*b >= L'A' && *b <= L'Z') ? WCHAR(*b - L'A' + L'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// Maps a LUID back to its table name only when HighPart is 0; anything else becomes "#" and
// LowPart in decimal, so LowPart 26 gives "#26".
std::wstring PrivilegeName(const LUID& luid) {
    for (const auto& privilege : kPrivileges) {
        if (luid.HighPart == 0 && luid.LowPart == privilege.id) return privilege.name;
    }
    return L"#" + std::to_wstring(luid.LowPart);
}

}  // namespace

namespace win32 {

// Hands back a copy taken under the lock, so readers never see the list while another thread is
// appending to it.
std::vector<PrivilegeRequest> RecordedPrivilegeRequests() {
    Recorder& recorder = Requests();
    std::lock_guard<std::mutex> guard(recorder.lock);
    return recorder.requests;
}

void ClearRecordedPrivilegeRequests() {
    Recorder& recorder = Requests();
    std::lock_guard<std::mutex> guard(recorder.lock);
    recorder.requests.clear();
}

}  // namespace win32

// The process handle is ignored: each call returns a new handle to a fresh TokenObject and records
// the requested access.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
    (void)process;
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = win32::detail::NewHandle(std::make_shared<TokenObject>());
    Record("OpenProcessToken", L"", desiredAccess);
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
    (void)systemName;
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Recorded before the lookup, so a name that is not in the table still shows up in the list.
    Record("LookupPrivilegeValueW", name, 0);
    for (const auto& privilege : kPrivileges) {
        if (SameName(privilege.name, name)) {
            luid->LowPart = privilege.id;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                           PDWORD returnLength) {
    if (!win32::detail::LookupHandleAs<TokenObject>(token)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!disableAll && !newState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (disableAll) {
        Record("AdjustTokenPrivileges", L"", 0);
    } else {
        // One record per entry, named through PrivilegeName and carrying that entry's attributes;
        // no token state changes.
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            Record("AdjustTokenPrivileges", PrivilegeName(newState->Privileges[i].Luid),
                   newState->Privileges[i].Attributes);
        }
    }
    if (previousState) {
        // Nothing changed, so the previous state lists no privilege.
        DWORD needed = DWORD(sizeof(DWORD));
        if (returnLength) *returnLength = needed;
        if (bufferLength < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        previousState->PrivilegeCount = 0;
    }
    // The last error is set to success explicitly on this path.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
