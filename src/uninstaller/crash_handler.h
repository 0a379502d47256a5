// The uninstaller's crash handler: an unhandled exception writes a dump
// named after the program file, with ".dmp" appended, beside that file.
#pragma once

#include <string>

void InstallCrashHandler(const std::wstring& programFileName);
