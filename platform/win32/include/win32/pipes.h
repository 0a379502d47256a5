// Named pipes: "\\.\pipe\<name>" in byte mode, between the threads of this
// process and between processes of the same user that share the stand-in
// root.
//
// Every instance of one pipe name lives in the process that created the
// first one. Clients open the pipe with CreateFileW and then use ReadFile,
// WriteFile, PeekNamedPipe and CloseHandle as on Windows. Byte mode has no
// framing: a read returns what has arrived, up to the buffer's size.
//
// Overlapped use: ConnectNamedPipe on a pipe created with
// FILE_FLAG_OVERLAPPED returns at once (ERROR_IO_PENDING) and completes the
// OVERLAPPED later (its event is set; GetOverlappedResult reports it). The
// caller keeps that OVERLAPPED alive until the connect completes or the pipe
// is closed. Reads and writes on overlapped handles complete before they
// return (a read waits for data): they return TRUE and set the event.
#pragma once

#include "win32/files.h"
#include "win32/types.h"

#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u

#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u  // refused: ERROR_INVALID_PARAMETER
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u  // refused: ERROR_INVALID_PARAMETER
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u  // refused: ERROR_INVALID_PARAMETER
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000u
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008u

#define PIPE_UNLIMITED_INSTANCES 255u

#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
#define NMPWAIT_NOWAIT 0x00000001u
#define NMPWAIT_WAIT_FOREVER 0xffffffffu

#ifndef ERROR_SEM_TIMEOUT
#define ERROR_SEM_TIMEOUT 121L
#endif
#ifndef ERROR_BAD_PIPE
#define ERROR_BAD_PIPE 230L
#endif
#ifndef ERROR_PIPE_CONNECTED
#define ERROR_PIPE_CONNECTED 535L
#endif
#ifndef ERROR_PIPE_LISTENING
#define ERROR_PIPE_LISTENING 536L
#endif
#ifndef ERROR_IO_INCOMPLETE
#define ERROR_IO_INCOMPLETE 996L
#endif

// OVERLAPPED.Internal holds STATUS_PENDING while an operation runs, then the
// Windows error code it ended with (0 on success); InternalHigh holds the
// bytes transferred.
#ifndef STATUS_PENDING
#define STATUS_PENDING 0x00000103u
#endif
#define HasOverlappedIoCompleted(overlapped) ((overlapped)->Internal != STATUS_PENDING)

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                        LPSECURITY_ATTRIBUTES security);
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
BOOL DisconnectNamedPipe(HANDLE pipe);
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut);
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                   LPDWORD totalBytesAvailable, LPDWORD bytesLeftThisMessage);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait);

#define CreateNamedPipe CreateNamedPipeW
#define WaitNamedPipe WaitNamedPipeW
