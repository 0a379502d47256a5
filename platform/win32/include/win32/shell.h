// Shell file operations and known folders.
#pragma once

#include "win32/types.h"

typedef WORD FILEOP_FLAGS;
typedef const WCHAR* PCZZWSTR;  // list of strings ended by an empty one

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400

typedef struct _SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    PCZZWSTR pFrom;
    PCZZWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Creates every missing level of an absolute folder path. Returns
// ERROR_SUCCESS, ERROR_ALREADY_EXISTS (the folder was there),
// ERROR_FILE_EXISTS (a file is in the way), ERROR_BAD_PATHNAME (relative)
// or another error code.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security);
// Creates every folder of an ANSI path up to its last backslash.
BOOL MakeSureDirectoryPathExists(PCSTR dirPath);
// FO_DELETE only: removes the listed files and folders (folders with all they
// hold; wildcards in the last component). Symbolic links are removed, never
// followed. Returns 0 on success.
int SHFileOperationW(LPSHFILEOPSTRUCTW fileOp);
// Known folders of the simulated user profile (C:\Users\<user>\...).
HRESULT SHGetFolderPathW(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path);
