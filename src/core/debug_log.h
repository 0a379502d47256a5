// The application debug log "qvrswork.log" in the program folder.
//
// Both diagnostic logs of the program (this one and the Korvix logger "main",
// file "log.txt") are written only when the marker file "writelogg.log" was
// in the program folder when they were set up at start-up.
//
// Each line is the time prefix "[yyyy-mm-dd hh:mm:ss mmmm] " and the message;
// messages bring their own line ends ("\r\n"), the log adds none. Every line
// end is stored as exactly one "\r\n": a lone "\n" becomes "\r\n" and an
// existing "\r\n" stays as it is. The text is stored in code page 936.
// Messages longer than 10240 characters are dropped whole. Once the file is
// larger than 100 MiB the log continues in a new file beside it, named
// "[yyyymmddhhmmss]qvrswork.log" after the local time of the switch.
//
// Never pass a token or another secret to these functions.
#pragma once

#include <windows.h>

#include <string>

// Sets up the debug log for the program folder: the log file and whether it
// is written (the marker exists now). Called once at start-up, before any
// other thread logs.
void InitLogFiles();
// The same for another folder (tests).
void InitLogFiles(const std::wstring& folder);

// printf-style lines with the MSVC format meanings; thread-safe. The narrow
// form takes text in the system code page.
void DebugLogW(const wchar_t* format, ...);
void DebugLogA(const char* format, ...);

// When the marker exists in the program folder: enables the Korvix logger
// "main" (file output and debugger output) and starts an empty "log.txt" in
// the program folder.
void EnableMainLog();
// The same for another folder (tests).
void EnableMainLog(const std::wstring& folder);

// Size above which the debug log moves on to a new file: 104857600 bytes.
// Tests set a smaller one.
constexpr ULONGLONG kDebugLogRollOverBytes = 104857600ull;
void SetDebugLogRollOverBytes(ULONGLONG bytes);
