// Message boxes and ending the process.
//
// MessageBoxW with a display shows a small modal window of the layer (class
// "#32770", the caption as its window text) on the calling thread: the owner
// is disabled while it shows, Enter answers the default button, Esc and
// closing answer Cancel (or OK when OK is the only way out). Without a
// display the caption and text go to the debug output and to standard error
// and the default button's answer (IDOK for MB_OK) comes back at once.
// Every call is recorded for tests.
//
// ExitProcess flushes the C streams and ends the process with the code; a
// parent sees its low 8 bits (POSIX exit status).
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);  // ANSI code page
#define MessageBox MessageBoxW

[[noreturn]] void ExitProcess(UINT exitCode);

namespace win32 {

// One MessageBoxW call, as it was made.
struct RecordedMessageBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
// Every MessageBoxW call of the process so far, oldest first.
std::vector<RecordedMessageBox> RecordedMessageBoxes();

}  // namespace win32
