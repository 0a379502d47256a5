/*
 * Remembers the volume serial number and file index of the file Create opened, and before deleting
 * compares them with the file now under that name. DeleteIfOurs therefore removes only that file.
 * Close keeps the identity; Forget drops it.
 */
#include "partial_file.h"

namespace {

// The volume serial number together with the file index identify one file on that volume, whatever
// its name.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

CPartialFile::~CPartialFile() { Close(); }

bool CPartialFile::Create(const std::wstring& name, bool reuse) {
    // A failed Create leaves no identity behind, so DeleteIfOurs then deletes nothing.
    Close();
    Forget();
    // CREATE_NEW: two transfers to the same path never share a name.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              reuse ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    name_ = name;
    handle_ = file;
    // When the identity cannot be read, DeleteIfOurs leaves the file in place.
    known_ = GetFileInformationByHandle(file, &identity_) != FALSE;
    return true;
}

bool CPartialFile::Close() {
    // A second Close finds no handle and reports true.
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
}

bool CPartialFile::NameIsOurs() const {
    if (!known_ || name_.empty()) return false;
    // Attribute access only: it opens files that others hold for writing.
    HANDLE now =
        CreateFileW(name_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = GetFileInformationByHandle(now, &info) && SameFile(info, identity_);
    CloseHandle(now);
    return same;
}

bool CPartialFile::DeleteIfOurs() {
    Close();
    if (!known_) return true;
    if (!NameIsOurs()) {
        // Gone, or the name now belongs to another file.
        Forget();
        return true;
    }
    if (!DeleteFileW(name_.c_str())) {
        // A failed delete of a file that has since vanished still counts as done. While the file
        // remains, the identity is kept so that a later call can try again.
        if (GetFileAttributesW(name_.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    }
    Forget();
    return true;
}

void CPartialFile::Forget() {
    known_ = false;
    identity_ = {};
}
