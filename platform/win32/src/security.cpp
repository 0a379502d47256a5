// The owner-only security descriptor and files created with it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/security.h"
#include "win32/standin.h"

namespace {

// The only string the converter below accepts, compared exactly.
constexpr wchar_t kOwnerOnlyString[] = L"D:P(A;;GA;;;OW)";

// The descriptor block: a marker that identifies the owner-only descriptor
// and the string it was built from.
struct OwnerOnlyDescriptor {
    char marker[16];
    wchar_t text[sizeof kOwnerOnlyString / sizeof kOwnerOnlyString[0]];
};
// Sixteen bytes including the terminating NUL, the size that IsOwnerOnly compares.
constexpr char kMarker[16] = "win32-owneronly";

// Only the marker is checked, so any block that starts with these 16 bytes counts as owner-only.
bool IsOwnerOnly(const SECURITY_ATTRIBUTES* security) {
    if (!security || !security->lpSecurityDescriptor) return false;
    const auto* descriptor =
        static_cast<const OwnerOnlyDescriptor*>(security->lpSecurityDescriptor);
    return std::memcmp(descriptor->marker, kMarker, sizeof kMarker) == 0;
}

}  // namespace

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR stringSecurityDescriptor,
                                                          DWORD stringSDRevision,
                                                          PSECURITY_DESCRIPTOR* securityDescriptor,
                                                          PULONG securityDescriptorSize) {
    if (!stringSecurityDescriptor || !securityDescriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (stringSDRevision != SDDL_REVISION_1) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    if (std::wcscmp(stringSecurityDescriptor, kOwnerOnlyString) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* descriptor =
        static_cast<OwnerOnlyDescriptor*>(LocalAlloc(LPTR, sizeof(OwnerOnlyDescriptor)));
    if (!descriptor) return FALSE;  // LocalAlloc set the error
    std::memcpy(descriptor->marker, kMarker, sizeof kMarker);
    std::wcscpy(descriptor->text, kOwnerOnlyString);
    *securityDescriptor = descriptor;
    // The size is optional and is reported only when the caller asks for it.
    if (securityDescriptorSize) *securityDescriptorSize = sizeof(OwnerOnlyDescriptor);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace win32 {

HANDLE CreateFileWithSecurity(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                              DWORD flagsAndAttributes, HANDLE templateFile) {
    bool creates = creationDisposition == CREATE_NEW || creationDisposition == CREATE_ALWAYS ||
                   creationDisposition == OPEN_ALWAYS;
    // Owner-only handling applies only when the file may be created and a name is given; every
    // other call goes straight to CreateFileW.
    if (!IsOwnerOnly(security) || !creates || !fileName || !*fileName) {
        return CreateFileW(fileName, desiredAccess, shareMode, security, creationDisposition,
                           flagsAndAttributes, templateFile);
    }
    // Create the file with its final mode first, so it is never visible with
    // wider permissions, then open it the ordinary way.
    std::string path = win32::ToPosixPath(fileName);
    // These bits are still reduced by the process umask when the file is created.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    // O_EXCL makes this call succeed only for a new file, and O_NOFOLLOW refuses a symbolic link
    // as the last path component.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    bool created = fd >= 0;
    if (created) {
        ::close(fd);
    } else if (errno == EEXIST && creationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    // When the creation failed for another reason, CreateFileW reports it.
    HANDLE handle = CreateFileW(fileName, desiredAccess, shareMode, security,
                                created ? OPEN_EXISTING : creationDisposition, flagsAndAttributes,
                                templateFile);
    if (handle == INVALID_HANDLE_VALUE) {
        if (created) {
            // The file was created by this call, so it is removed again. The saved error is set
            // back afterwards so the caller sees the open failure rather than whatever the cleanup
            // left.
            DWORD error = GetLastError();
            ::unlink(path.c_str());
            SetLastError(error);
        }
        return INVALID_HANDLE_VALUE;
    }
    // Reopening with OPEN_EXISTING cannot report that the file already existed, so the success
    // code marks it as new.
    if (created) SetLastError(ERROR_SUCCESS);
    return handle;
}

}  // namespace win32
