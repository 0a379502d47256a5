// Routines only the uninstaller has: reading a whole file, removing folders
// and registry entries, the temporary file of the first stage, starting a
// hidden process and bringing a window forward.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The largest uninstall list the uninstaller reads.
constexpr DWORD kMaxWholeFileBytes = 0x400000;

// Reads the file into `bytes`. False when it cannot be opened, is empty or
// larger than kMaxWholeFileBytes, or the read fails.
bool ReadWholeFile(const std::wstring& path, std::vector<char>& bytes);

// The pieces of `text` between the occurrences of `separator`, from left to
// right, without empty pieces (so doubled separators give none).
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& separator);
// Deletes the folder with everything in it through the shell (links inside
// are removed, never followed). False when the path is empty or missing.
bool DeleteDirectoryTree(const std::wstring& path);
// Removes an empty folder, trying again after `pauseMs` while it fails, at
// most retries + 1 times. A missing folder counts as removed.
bool RemoveDirectoryWithRetry(const std::wstring& path, int retries, DWORD pauseMs);
// Deletes a value of HKEY_LOCAL_MACHINE\subKey. A missing value counts as
// deleted; a key that cannot be opened for writing is a failure.
bool DeleteRegValue(const std::wstring& subKey, const std::wstring& valueName);
// Deletes HKEY_LOCAL_MACHINE\subKey with all it holds. A missing key counts
// as deleted. Refuses an empty subkey, which would name the root itself.
bool DeleteRegTree(const std::wstring& subKey);

// A new empty file in the temporary folder, named by the system; deleted
// when closed if asked to.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { Close(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file; its path, or "" on failure.
    std::wstring Create();
    // Deletes the file when asked to (quietly leaving one that is in use)
    // and forgets the path.
    void Close();
    void SetDeleteOnClose(bool on) { m_deleteOnClose = on; }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
    bool m_deleteOnClose = false;
};

// The part after the last backslash (else the last slash), without
// trailing blanks; a path with neither comes back unchanged.
std::wstring GetFileNamePart(const std::wstring& path);
// Starts `"program" arguments` without a window and without waiting; true
// when the process was created.
bool RunProcessHidden(const std::wstring& program, const std::wstring& arguments);
// Shows, restores and raises the window.
void BringWindowToFront(HWND window);
