// The uninstaller's crash handler: an unhandled exception writes a dump
// named after the program file, with ".dmp" appended, beside that file. The
// dump keeps the data sections only of the modules of its list ("ntdll";
// the program file's own entry keeps its extension, so it never matches).
#pragma once

#include <windows.h>

#include <string>

// Adds "ntdll" and, when given, the program file's name to the dump-module
// list and installs the filter.
void InstallCrashHandler(const std::wstring& programFileName);

// Appends a module base name to the list.
void AddDumpModule(const std::wstring& name);
// True when the module's base name (no folder, no extension) is in the list,
// compared case-sensitively.
bool IsDumpModule(const wchar_t* modulePath);
// The dump's callback: for a module whose data sections would be written
// but that is not in the list, says so on the standard output and clears
// that flag.
BOOL CALLBACK DumpModuleCallback(PVOID param, PMINIDUMP_CALLBACK_INPUT input,
                                 PMINIDUMP_CALLBACK_OUTPUT output);
