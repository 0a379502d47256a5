/*
 * Builds the updater's command line and compares offered version numbers with this program file's
 * own.
 */
#include "update_package.h"

#include "file_utils.h"
#include "path_utils.h"

std::wstring BuildUpdaterCommandLine(const std::wstring& packagePath,
                                     const std::wstring& programFolder, DWORD processId) {
    std::wstring line = L"\"" + packagePath + L"\" /s /u /autorun /p \"" + programFolder +
                        L"\\\" /pid " + std::to_wstring(processId);
    // An over-long line gives an empty string, which StartUpdater treats as a failed start.
    if (line.size() > kMaxUpdaterCommandLine) return std::wstring();
    return line;
}

bool IsNewerVersion(int major, int minor, DWORD ownHigh, DWORD ownLow) {
    const DWORD offeredMajor = static_cast<DWORD>(major);
    const DWORD offeredMinor = static_cast<DWORD>(minor);
    return offeredMajor > ownHigh || (offeredMajor == ownHigh && offeredMinor > ownLow);
}

bool IsNewerVersion(int major, int minor) {
    // Both numbers start at their highest value and are set back to it when the read fails. No
    // unsigned offer can exceed them, so nothing counts as newer.
    DWORD high = 0xFFFFFFFFu;
    DWORD low = 0xFFFFFFFFu;
    if (!GetFileVersionNumbers(GetModulePath(), high, low)) {
        high = 0xFFFFFFFFu;
        low = 0xFFFFFFFFu;
    }
    return IsNewerVersion(major, minor, high, low);
}
