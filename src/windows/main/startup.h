// The main program's start-up and shutdown around the main window's modal
// loop, and the pieces it is made of.
#pragma once

#include <windows.h>

// The whole entry: start-up in order, the main window's loop, shutdown.
// Returns 0 on every path.
int RunMainProgram(HINSTANCE instance);

// 1 when this process may go on; 0 when it must end (the mutex could not be
// made, or another instance holds it: its main window is shown again).
int CheckSingleInstance();
// The program folder into a 260-character buffer; its length, or 0 (and
// nothing written) when the program path has no backslash.
int CopyModuleDir(wchar_t (&buffer)[MAX_PATH]);
// The cache folder from the settings file, else "QvrsWorkCacheKD" in the
// temporary folder (written back); created when missing.
void PrepareCacheFolder();
// Writes a dump named after the local time into the program folder and one
// line on standard output; the process then ends.
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exceptionInfo);
// Shows the splash (its own short-lived thread).
DWORD WINAPI SplashShowThread(LPVOID parameter);
