// User name, COM start-up, privileges and system facts.
#pragma once

#include "win32/types.h"

// The simulated system is 64-bit Windows running our programs as 32-bit
// programs (under WOW64), unless WIN32_WOW64=0 says otherwise.
BOOL IsWow64Process(HANDLE process, PBOOL isWow64);

namespace win32 {
bool IsWow64Simulated();
void SetWow64Simulated(bool wow64);  // test hook for this process
}  // namespace win32
