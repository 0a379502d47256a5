/*
 * Simulates a WOW64 process. One process-wide flag decides what IsWow64Process reports and whether
 * GetSystemWow64DirectoryW answers at all; the flag is read from WIN32_WOW64 on first use unless
 * SetWow64Simulated set it earlier. Each file-system redirection switch is appended to a locked
 * list that tests read and clear.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "win32/errors.h"
#include "win32/system.h"

namespace {

// -1: not decided yet (read from the environment on first use).
std::atomic<int> g_wow64{-1};

struct RedirectionRecord {
    std::mutex lock;
    // Holds one entry per Wow64EnableWow64FsRedirection call, in call order, true for enable.
    std::vector<bool> switches;
};

RedirectionRecord& Redirections() {
    static RedirectionRecord* record = new RedirectionRecord;  // lives past static destruction
    return *record;
}

}  // namespace

namespace win32 {

bool IsWow64Simulated() {
    int value = g_wow64.load();
    if (value < 0) {
        const char* env = std::getenv("WIN32_WOW64");
        // Only the exact value "0" turns simulation off; an unset variable or any other value
        // means WOW64. Threads racing here compute and store the same value.
        value = (env && std::strcmp(env, "0") == 0) ? 0 : 1;
        g_wow64.store(value);
    }
    return value == 1;
}

void SetWow64Simulated(bool wow64) { g_wow64.store(wow64 ? 1 : 0); }

std::vector<bool> RecordedFsRedirectionSwitches() {
    RedirectionRecord& record = Redirections();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.switches;
}

void ClearRecordedFsRedirectionSwitches() {
    RedirectionRecord& record = Redirections();
    std::lock_guard<std::mutex> guard(record.lock);
    record.switches.clear();
}

}  // namespace win32

BOOL IsWow64Process(HANDLE process, PBOOL isWow64) {
    (void)process;  // every program of ours is simulated alike
    if (!isWow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *isWow64 = win32::IsWow64Simulated() ? TRUE : FALSE;
    return TRUE;
}

UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size) {
    if (!win32::IsWow64Simulated()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    static const WCHAR kFolder[] = L"C:\\Windows\\SysWOW64";
    const UINT length = UINT(sizeof kFolder / sizeof kFolder[0]) - 1;
    // length leaves out the null. For this 19-character folder, a size of 19 or less, or a null
    // buffer, returns 20, which is the count including the null.
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, kFolder, sizeof kFolder);
    return length;
}

BOOLEAN Wow64EnableWow64FsRedirection(BOOLEAN enable) {
    RedirectionRecord& record = Redirections();
    std::lock_guard<std::mutex> guard(record.lock);
    // Only records the request; nothing is redirected, and the call always reports success.
    record.switches.push_back(enable != FALSE);
    return TRUE;
}
