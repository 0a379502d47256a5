// Shared pieces of the process area: command-line splitting and quoting,
// and program look-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::detail {

// Splits a Windows command line by the CommandLineToArgvW rules (the first
// argument is the program name: quoted up to the next quote, else up to
// white space, with backslashes taken literally).
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);
// Quotes the program name the way the first-argument rule reads it.
std::wstring QuoteProgramName(const std::wstring& program);

// The variable that hands a child the command line it was started with,
// set (or replaced) in a child's environment entries.
constexpr char kCommandLineVariable[] = "WIN32_COMMAND_LINE";
void SetCommandLineVariable(std::vector<std::string>& environment, const std::wstring& line);

// The POSIX path of the program a Windows program name stands for, found
// by the CreateProcess search order; nullopt when there is none.
// `searchFolders` is false for an explicit application name (only the
// name itself and its extension-less twin are tried).
std::optional<std::string> FindProgram(const std::wstring& windowsName, bool searchFolders);

// Starts a program (POSIX path) with the given arguments (argv[0]
// included, as wide text) in `posixDirectory` (empty: the current one).
// On success fills `info` with new handles and returns true; otherwise
// sets the last error.
bool SpawnProcess(const std::string& program, const std::vector<std::wstring>& arguments,
                  const std::string& posixDirectory, const std::vector<std::string>* environment,
                  HANDLE* process, HANDLE* thread, DWORD* processId);

// Starts OpenSSL, when it is in the process, without the clean-up it would
// run at exit beside threads that still use it (process_tls_library.cpp).
// True once it has been started so; false while it is not in the process.
bool LeaveOutTlsLibraryExitCleanUp();

}  // namespace win32::detail
