// Named-pipe hooks for the file functions: CreateFileW opens the client end
// of "\\.\pipe\..." names here, and ReadFile/WriteFile hand pipe handles on.
#pragma once

#include <optional>

#include "win32/pipes.h"

namespace win32::detail {

// True for "\\.\pipe\..." (the "pipe" part in any case).
bool IsPipePath(LPCWSTR name);

// CreateFileW for a pipe name: connects to a free instance.
HANDLE OpenPipeClient(LPCWSTR name, DWORD desiredAccess, DWORD flagsAndAttributes);

// ReadFile and WriteFile on a pipe end; no value when `handle` is no pipe.
std::optional<BOOL> PipeReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                 LPOVERLAPPED overlapped);
std::optional<BOOL> PipeWriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite,
                                  LPDWORD bytesWritten, LPOVERLAPPED overlapped);

}  // namespace win32::detail
