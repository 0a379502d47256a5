// The settings file: an INI text stored scrambled by a repeating-key XOR.
//
// Byte format. The file has the length of the plain INI text; byte i of the
// file is plain byte i XOR key[s(i)], where for a key of length L the index
// s runs 0, 1, ..., L-1 and then 0 once more, a period of L + 1 bytes (for
// the 4-byte keys: 0, 1, 2, 3, 0, 0, 1, 2, 3, 0, ...). Scrambling and
// unscrambling are the same operation. The key follows from the last three
// characters of the file name, ignoring case: "map", "dpt" (the settings
// file) and "udl" take the three 4-byte keys of the deployment settings, any
// other name leaves the bytes unchanged. Without valid deployment settings a
// file of the first three kinds is neither read nor written: its text must
// never reach the disk unscrambled.
//
// Access. Every access unscrambles the whole file into a plain copy, uses the
// private-profile functions on it and, after a write, scrambles it back. The
// plain copy is private to the access: a new, uniquely named file beside the
// settings file, readable by its owner only, deleted as soon as the access
// ends, also when it fails. A write never rewrites the settings file in
// place: the new scrambled bytes go to a temporary owner-only file beside it,
// are flushed to disk and then renamed over the settings file, so a crash
// leaves either the old or the new file.
//
// Serialisation. Every read and write holds, for its whole length, the named
// mutex SettingsFileMutexName(path). The mutex is shared by the threads of
// this process and by every other process that follows this rule (the login
// agent writes the same file); when a holder dies its ownership is dropped,
// so a crashed writer never blocks the others.
//
// Secrets. The values read and written (tokens among them) are never logged.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

namespace ScrambledIniFile {

// A key buffer: zero-filled, the key at its start. The key's length is the
// position of the first zero byte after the first byte (4 for the deployment
// keys, 1 for an all-zero buffer, which copies the bytes unchanged).
using ScrambleKey = std::array<BYTE, 8>;

// Name of the mutex that guards the settings file at `settingsPath`:
// "Global\QVRSWorkConfigKD_" followed by 16 upper-case hexadecimal digits,
// the 64-bit FNV-1a hash (offset basis 14695981039346656037, prime
// 1099511628211) of the path's UTF-16 code units, each hashed as two bytes,
// low byte first. The path hashed is the full path (GetFullPathNameW) with
// every "/" turned into "\" and the ASCII letters upper-cased, so every
// spelling of one file gives one name.
std::wstring SettingsFileMutexName(const std::wstring& settingsPath);

// Fills `key` for the extension (the last three characters of a file name,
// compared without case); leaves it unchanged for other extensions. False
// (key unchanged, last error ERROR_BAD_CONFIGURATION) when the extension
// takes a deployment key and the deployment has none: such a file must be
// neither read nor written.
bool GetScrambleKey(const std::wstring& extension, ScrambleKey& key);

// Copies `inputPath` to `outputPath` (created owner-only, or truncated),
// every byte XORed with the key sequence above. False when the input cannot
// be opened or read, or the output cannot be created or written;
// GetLastError tells why. A failed call may leave a partial output. (A
// replacement of the settings file reaches the disk through its
// written-through move.)
bool ScrambleFile(const std::wstring& inputPath, const ScrambleKey& key,
                  const std::wstring& outputPath);

// How a read of the settings file went.
enum class ReadStatus {
    kRead,         // the file was read; a missing key reads as empty
    kFileMissing,  // there is no settings file: nothing is set
    kFailed,       // the file could not be read: the value is unknown, not empty
};

// [section] key of the settings file, at most 1023 characters, into `value`
// (empty unless the status is kRead). Callers that store a value of their
// own when they find none must do so only after kRead or kFileMissing: a
// failed read (the lock timed out, the plain copy could not be made, no
// scramble key) says nothing about what the file holds. Last error as for
// ReadConfigString.
ReadStatus TryReadConfigString(const std::wstring& section, const std::wstring& key,
                               const std::wstring& settingsPath, std::wstring& value);

// [section] key of the settings file, at most 1023 characters; empty when
// the file or the key is missing or the file cannot be read. Last error:
// ERROR_SUCCESS after a read of the file (whether or not the key was there),
// ERROR_FILE_NOT_FOUND for a missing file, ERROR_BAD_CONFIGURATION when the
// file's extension takes a deployment scramble key and the deployment has
// none, otherwise what failed.
std::wstring ReadConfigString(const std::wstring& section, const std::wstring& key,
                              const std::wstring& settingsPath);

// [section] key as a number: 0 when the key is missing, -1 when the file is
// missing or cannot be read (last error as for ReadConfigString).
int ReadConfigInt(const std::wstring& section, const std::wstring& key,
                  const std::wstring& settingsPath);

// Stores [section] key = value, creating the settings file (owner-only) when
// it is missing. Carriage returns and line feeds are left out of the value
// (they would split the INI line). False when nothing was stored; the
// settings file is then unchanged and GetLastError tells why
// (ERROR_BAD_CONFIGURATION: no deployment scramble key for the file).
bool WriteConfigString(const std::wstring& section, const std::wstring& key,
                       const std::wstring& value, const std::wstring& settingsPath);

// Called with the path of each plain copy once it holds the plain text,
// while the access still owns it (tests look at its permissions there); an
// empty function removes the observer.
void SetPlainCopyObserver(std::function<void(const std::wstring& copyPath)> observer);

}  // namespace ScrambledIniFile
