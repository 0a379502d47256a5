// Libraries, resources and version records.
//
// Libraries: an HMODULE is the handle of a loaded shared library (or of the
// program itself, or of the built-in kernel32 module). LoadLibrary takes a
// Windows path; "X.dll" that does not exist is looked for as "libX.so" and
// "X.so" in the same folder, and a bare name is searched in the program's
// folder, then in the system folder (C:\Windows\System32), then among the
// system's own libraries ("libcurl.dll" is the system's libcurl).
//
// Resources and version records are embedded into a program or shared
// library by the build (win32_add_resource, win32_set_version_info in
// platform/win32/cmake/Resources.cmake) and live in its ".win32res" section.
#pragma once

#include "win32/types.h"

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);  // ANSI code page
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
// Null: the running program. Does not add a reference.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `moduleName` is an address
// inside the module wanted (code or data of a program or library), so code
// can find the module it was linked into. A reference is added unless
// UNCHANGED_REFCOUNT is given; PIN keeps the module for the process's life
// (libraries are never unmapped here, so it adds nothing further).
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// Resources. Names and types are strings or MAKEINTRESOURCE ids; "#130" is
// the same as MAKEINTRESOURCE(130). Names compare without regard to case.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The language is not recorded: every resource is language-neutral.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resourceData);
BOOL FreeResource(HGLOBAL resourceData);  // nothing to free; FALSE as Windows

// Version records.
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// Size of the block GetFileVersionInfoW fills for a file; 0 with
// ERROR_RESOURCE_DATA_NOT_FOUND (no resources at all) or
// ERROR_RESOURCE_TYPE_NOT_FOUND (resources, but no version record).
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Fails with ERROR_INSUFFICIENT_BUFFER when `size` is below the size above.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// subBlock: L"\\" (VS_FIXEDFILEINFO), L"\\VarFileInfo\\Translation" (pairs of
// WORD language, WORD code page) or L"\\StringFileInfo\\080404b0\\ProductName"
// (the string; length in characters with the terminating null).
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
