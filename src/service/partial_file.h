// The temporary file of one transfer. It remembers which file it created
// (volume and file index), so that deleting it later removes that file only:
// when its name has meanwhile been given to another file (the user's, another
// program's), that file is left alone.
#pragma once

#include <windows.h>

#include <string>

class CPartialFile {
public:
    CPartialFile() = default;
    ~CPartialFile();

    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // Creates `name` for writing: a new file, or with `reuse` an existing one
    // emptied. False (with the system's last error) when it cannot; with an
    // earlier file still open, that one is closed and forgotten first.
    bool Create(const std::wstring& name, bool reuse);

    HANDLE Handle() const { return handle_; }
    const std::wstring& Name() const { return name_; }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    // Closes the handle; the file's identity is kept for DeleteIfOurs.
    bool Close();
    // True when Name() still names the file that Create made.
    bool NameIsOurs() const;
    // Deletes the file under Name() when it is still the one Create made.
    // True when it was deleted or is no longer there under that name (the
    // name names nothing, or another file, which stays); false when it
    // could not be deleted (last error set).
    bool DeleteIfOurs();
    // Drops the identity (the file was moved into place and is no longer
    // this object's to delete).
    void Forget();

private:
    std::wstring name_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool known_ = false;
    BY_HANDLE_FILE_INFORMATION identity_{};
};
