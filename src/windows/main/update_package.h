// The update package the main program hands over to: whether an offered
// version is newer than this program, whether a file on disk is the package
// the service announced, and the command line the package is started with.
#pragma once

#include <windows.h>

#include <string>

// Longest command line the package is started with, in characters.
constexpr size_t kMaxUpdaterCommandLine = 1024;

// The quoted package path, "/s /u /autorun /p", the program folder (with its
// trailing backslash) quoted with one more backslash so the quote stays a
// quote, and "/pid" with the process id. Empty when the result would be
// longer than kMaxUpdaterCommandLine.
std::wstring BuildUpdaterCommandLine(const std::wstring& packagePath,
                                     const std::wstring& programFolder, DWORD processId);

// Newer when major is above the high number, or equal with minor above the
// low one; unsigned comparisons.
bool IsNewerVersion(int major, int minor, DWORD ownHigh, DWORD ownLow);
// Against this program file's own version numbers; nothing is newer when
// they cannot be read.
bool IsNewerVersion(int major, int minor);
