#include <atomic>
#include <cstdlib>
#include <cstring>

#include "win32/errors.h"
#include "win32/system.h"

namespace {

// -1: not decided yet (read from the environment on first use).
std::atomic<int> g_wow64{-1};

}  // namespace

namespace win32 {

bool IsWow64Simulated() {
    int value = g_wow64.load();
    if (value < 0) {
        const char* env = std::getenv("WIN32_WOW64");
        value = (env && std::strcmp(env, "0") == 0) ? 0 : 1;
        g_wow64.store(value);
    }
    return value == 1;
}

void SetWow64Simulated(bool wow64) { g_wow64.store(wow64 ? 1 : 0); }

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
