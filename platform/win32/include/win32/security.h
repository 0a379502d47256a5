// Security descriptors in their string form, and files created with one.
//
// POSIX permissions know far less than Windows access lists, so only the one
// descriptor the program needs is understood: "D:P(A;;GA;;;OW)", a protected
// access list that grants all access to the owner and nothing to anybody
// else. A file created with it gets the mode 0600.
#pragma once

#include "win32/types.h"

#ifndef SDDL_REVISION_1
#define SDDL_REVISION_1 1
#endif
#ifndef ERROR_UNKNOWN_REVISION
#define ERROR_UNKNOWN_REVISION 1305L
#endif

typedef PVOID PSECURITY_DESCRIPTOR;
typedef ULONG* PULONG;

// Builds the descriptor a string describes. The block is allocated with
// LocalAlloc; free it with LocalFree. Any string other than the owner-only
// one fails with ERROR_INVALID_PARAMETER, a revision other than
// SDDL_REVISION_1 with ERROR_UNKNOWN_REVISION. `size` may be null.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR stringSecurityDescriptor,
                                                          DWORD stringSDRevision,
                                                          PSECURITY_DESCRIPTOR* securityDescriptor,
                                                          PULONG securityDescriptorSize);

namespace win32 {

// CreateFileW, except that a file this call creates is created with the
// permissions `security` describes: with the owner-only descriptor the new
// file is readable and writable by its owner only (mode 0600) from the
// moment it exists. Opening an existing file leaves its permissions alone,
// as on Windows.
HANDLE CreateFileWithSecurity(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                              DWORD flagsAndAttributes, HANDLE templateFile);

}  // namespace win32
