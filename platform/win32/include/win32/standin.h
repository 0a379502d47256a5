// The stand-in root and the drive table.
//
// One folder (the stand-in root) holds everything the layer keeps for the
// simulated Windows: the registry, the drive table, named-object locks and
// the window registry. WIN32_STANDIN_ROOT selects it; otherwise it is
// $XDG_DATA_HOME/win32-standin (or ~/.local/share/win32-standin). Processes
// that cooperate share it by inheriting the variable.
//
// The drive table (drives.ini in the root) maps letters to POSIX folders with
// a drive type and, optionally, reported total and free bytes. Default:
//   C: = <root>/drive_c (fixed; holds Windows\System32 and the user's AppData)
//   D: = the user's home folder (fixed)
//   Z: = / (remote, so nothing picks it as the largest fixed drive)
// A POSIX path is shown to program code under the drive with the longest
// matching root.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

struct DriveEntry {
    WCHAR letter = L'C';
    std::string posixRoot;             // folder the drive letter stands for
    UINT type = 3;                     // DRIVE_FIXED and friends
    std::optional<ULONGLONG> totalBytes;  // reported instead of the real figure
    std::optional<ULONGLONG> freeBytes;
};

std::string StandinRoot();
// Switches this process to another root (tests) and reloads everything the
// layer keeps from the old one. Also sets WIN32_STANDIN_ROOT for children.
void UseStandinRoot(const std::string& posixFolder);

std::vector<DriveEntry> Drives();
// Replaces the drive table of the current root (written to drives.ini).
void SetDrives(const std::vector<DriveEntry>& drives);

// Windows path (absolute with a drive letter, relative, or UNC-free) to the
// POSIX path it names; "\" and "/" both separate. Relative paths stay
// relative (to the process's current folder).
std::string ToPosixPath(const std::wstring& windowsPath);
// Narrow program path in the ANSI code page.
std::string ToPosixPathA(const char* ansiPath);
// POSIX path to the Windows path program code sees.
std::wstring ToWindowsPath(const std::string& posixPath);

}  // namespace win32
