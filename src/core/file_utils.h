// Folder trees, deletes and moves with retries, file sizes and versions.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Creates the folder with every missing parent. False for an empty path;
// true when the folder was created or was already there.
bool CreateDirectoryTree(const std::wstring& path);

// Deletes a file, a folder with all it holds, or a wildcard pattern,
// silently and permanently. True for an empty path.
bool ShellDeletePath(const std::wstring& path);

// Deletes the path, trying again after `delayMs` while it fails, with one
// try fewer each time: a call with `tries` makes at most tries + 1 attempts
// and fails once the count drops below zero (false at once when `tries` is
// negative). A missing file counts as deleted.
bool DeletePathWithRetry(const std::wstring& path, int tries, DWORD delayMs);

// Moves a file onto `target` in up to 3 attempts, 5000 ms apart. An existing
// target is deleted first (DeletePathWithRetry with 3 tries, 5000 ms) and the
// target's folder is created when missing. False when the source does not
// exist or every attempt failed.
bool MoveFileWithRetry(const std::wstring& source, const std::wstring& target);

// The sleep the retry helpers use between attempts. Tests install their own
// to count the waits; an empty function restores Sleep.
using RetrySleepFunction = std::function<void(DWORD milliseconds)>;
void SetRetrySleepFunction(RetrySleepFunction sleep);

// Size of the file in MiB; 0 for a null path or a file that cannot be opened
// for reading.
float GetFileSizeMB(const wchar_t* path);

// From the file's fixed version record: high and low 32 bits of the file
// version, or, when the high part is 0, the two 16-bit halves of the low
// part. False when the file has no version record.
bool GetFileVersionNumbers(const std::wstring& path, DWORD& high, DWORD& low);

// The program's own product version as "a.b.c.d"; empty when it cannot be
// read.
std::wstring GetProductVersionString();
