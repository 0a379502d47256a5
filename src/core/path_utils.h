// The program's folders and pieces of Windows paths.
#pragma once

#include <windows.h>

#include <string>

// Full path of the program file.
std::wstring GetModulePath();
// The program's folder without a trailing backslash.
std::wstring GetModuleDir();
// The program's folder with a trailing backslash.
std::wstring GetModuleFolder();
// The temporary folder with a trailing backslash; empty on failure.
std::wstring GetTempFolder();
// The user's application-data folder (not created) with a trailing
// backslash; empty on failure.
std::wstring GetAppDataFolder();

// The file name after the last backslash (else after the last slash; with
// neither, the whole path), cut before its last dot and without trailing
// blanks.
std::wstring GetFileBaseName(const std::wstring& path);
// The path up to and including its last backslash (else its last slash);
// empty when there is neither.
std::wstring GetDirectoryPart(const std::wstring& path);
