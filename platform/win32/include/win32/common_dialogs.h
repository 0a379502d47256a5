// The open-file common dialog.
//
// GetOpenFileNameW picks one existing file. With a display it shows a GTK
// file chooser, modal and transient for the owner's window, on the display
// thread: a call made there runs the chooser in a nested main loop; a call
// from any other thread hands it to the display thread and waits, still
// dispatching the calling thread's messages so its windows stay alive. The
// owner is disabled while the chooser shows. The chosen file comes back as
// a Windows path. Without a display the call is cancelled at once.
//
// Tests can script the answers and read every request back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs "label\0pattern;pattern\0", ended by an empty label
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; the chosen filter on return
    LPWSTR lpstrFile;    // in: initial file name; out: the chosen path
    DWORD nMaxFile;      // characters in lpstrFile
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;     // where the file name starts in lpstrFile
    WORD nFileExtension;  // where the extension starts (0 without one)
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;
typedef LPOPENFILENAMEW LPOPENFILENAME;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLEINCLUDENOTIFY 0x00400000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000

// CommDlgExtendedError codes.
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// Single selection. TRUE with the path in lpstrFile; FALSE when cancelled
// (CommDlgExtendedError() == 0) or on an error. When the path does not fit
// nMaxFile characters, FNERR_BUFFERTOOSMALL, and the first two bytes of
// lpstrFile hold the size needed in characters (with the terminating null).
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
#define GetOpenFileName GetOpenFileNameW
// The calling thread's last common-dialog error; 0 after success or cancel.
DWORD CommDlgExtendedError();

namespace win32 {

// Scripts the next answers of GetOpenFileNameW (any thread, in order): each
// call takes one instead of showing anything; nullopt cancels. Replaces
// what is left of an earlier script; an empty list ends scripting.
void SetOpenFileDialogAnswers(std::vector<std::optional<std::wstring>> answers);

// One GetOpenFileNameW call, as it was made.
struct RecordedOpenFileDialog {
    HWND owner;
    DWORD flags;
    DWORD filterIndex;
    std::wstring title;  // empty without one
};
// Every GetOpenFileNameW call of the process so far, oldest first.
std::vector<RecordedOpenFileDialog> RecordedOpenFileDialogs();

}  // namespace win32
