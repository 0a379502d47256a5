// The shell's folder picker.
//
// SHBrowseForFolderW lets the user pick one folder. With a display it shows
// a GTK folder chooser, modal (and transient for the owner's window when
// there is one) on the display thread, the way GetOpenFileNameW shows its
// chooser: a call made there runs the chooser in a nested main loop, a call
// from any other thread hands it over and waits while dispatching the
// calling thread's messages; the owner is disabled meanwhile. Without a
// display the call is cancelled at once.
//
// The picker has a window of its own on the calling thread: the callback
// hears BFFM_INITIALIZED with its handle before the chooser shows, and a
// BFFM_SETSELECTIONW sent to it then (wParam TRUE, lParam a Windows path)
// makes the chooser open at that folder. The chooser's window title is the
// caller's title with its runs of blanks, tabs and line breaks made single
// blanks. pidlRoot is not honoured (the whole file system can be browsed),
// and the callback hears no selection changes.
//
// The picked folder comes back as an item list holding its Windows path,
// freed with CoTaskMemFree or ILFree. A folder that has no Windows path
// (outside every drive of the drive table) still comes back, with no path.
//
// Tests can script the answers and read every call back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/windows_messages.h"

typedef unsigned short USHORT;

typedef struct _SHITEMID {
    USHORT cb;  // size of this item, cb included
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;  // items follow one another; an item of size 0 ends the list
} ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PIDLIST_RELATIVE;

typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

typedef struct _browseinfoW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;  // MAX_PATH characters: the picked folder's name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;  // handed to the callback as its last argument
    int iImage;
} BROWSEINFOW, *PBROWSEINFOW, *LPBROWSEINFOW;
typedef BROWSEINFOW BROWSEINFO;
typedef LPBROWSEINFOW LPBROWSEINFO;

// Flags: recorded; the chooser offers file-system folders whatever they say,
// and always lets the user make a new folder.
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_NEWDIALOGSTYLE 0x00000040

// The callback's message, and the message it sends to the picker (wParam
// TRUE: lParam is a Windows path; FALSE, an item list, is ignored).
#define BFFM_INITIALIZED 1
#define BFFM_SETSELECTIONW (WM_USER + 103)
#define BFFM_SETSELECTION BFFM_SETSELECTIONW

// The picked folder, or null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW browseInfo);
#define SHBrowseForFolder SHBrowseForFolderW
// The folder's Windows path into `path` (MAX_PATH characters). FALSE, with
// an empty text, for a null list, a folder without a path or a path that
// does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE itemList, LPWSTR path);
#define SHGetPathFromIDList SHGetPathFromIDListW
// Frees an item list (as CoTaskMemFree does).
void ILFree(PIDLIST_RELATIVE itemList);

namespace win32 {

// Scripts the next answers of SHBrowseForFolderW (any thread, in order):
// each call takes one instead of showing anything, after its callback has
// heard BFFM_INITIALIZED. nullopt cancels; an empty text picks a folder that
// has no path. Replaces what is left of an earlier script; an empty list
// ends scripting.
void SetFolderPickerAnswers(std::vector<std::optional<std::wstring>> answers);

// One SHBrowseForFolderW call, as it was made.
struct RecordedFolderPicker {
    HWND owner;
    UINT flags;
    std::wstring title;      // empty without one
    std::wstring selection;  // the folder the callback asked to open at; empty: none
};
// Every SHBrowseForFolderW call of the process so far, oldest first.
std::vector<RecordedFolderPicker> RecordedFolderPickers();

}  // namespace win32
