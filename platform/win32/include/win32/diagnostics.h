// Debug output, crash filters and dumps.
//
// Debug output goes nowhere unless WIN32_DEBUG_OUTPUT says where: "stderr"
// for standard error, anything else is a file path the text is appended to
// (UTF-8). Tests capture it with win32::SetDebugOutputCapture.
//
// SetUnhandledExceptionFilter installs handlers for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT (on an alternate signal stack of the calling thread) and
// calls the filter with the signal described as a Windows exception. What the
// filter returns decides what happens next:
//   EXCEPTION_EXECUTE_HANDLER: the process ends with the exception code as
//     exit status. POSIX keeps only its low 8 bits (0xC0000005 gives 5).
//   EXCEPTION_CONTINUE_SEARCH: the signal's default action runs (the process
//     dies of the signal, with a core dump where the system makes one).
//   EXCEPTION_CONTINUE_EXECUTION: when the filter changed the CONTEXT, the
//     thread resumes with the changed registers; when it changed nothing, the
//     same fault would only come back, so this counts as continue-search.
// A fault inside the filter itself takes the default action at once.
#pragma once

#include <functional>
#include <string>

#include "win32/types.h"

void OutputDebugStringA(LPCSTR text);  // ANSI code page
void OutputDebugStringW(LPCWSTR text);

namespace win32 {
// Sends every debug output text to `capture` instead of the sink; an empty
// function ends the capture.
void SetDebugOutputCapture(std::function<void(const std::wstring&)> capture);
}  // namespace win32

// Exception codes for the signals the filter sees.
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
#define STATUS_FATAL_APP_EXIT 0x40000015u  // abort()

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;  // the instruction that faulted
    DWORD NumberParameters;
    // Access violations: [0] 0 read, 1 write, 8 execute; [1] the address touched.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// The registers of the host processor at the fault, with the names Windows
// uses for that processor.
#define CONTEXT_CONTROL 0x1
#define CONTEXT_INTEGER 0x2
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER)
#if defined(__x86_64__)
typedef struct _CONTEXT {
    DWORD ContextFlags;
    DWORD EFlags;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
} CONTEXT, *PCONTEXT;
#elif defined(__aarch64__)
typedef struct _CONTEXT {
    DWORD ContextFlags;
    DWORD Cpsr;
    DWORD64 X[31];  // X29 is the frame pointer, X30 the link register
    DWORD64 Sp;
    DWORD64 Pc;
} CONTEXT, *PCONTEXT;
#else
typedef struct _CONTEXT {
    DWORD ContextFlags;
    DWORD64 Pc;
    DWORD64 Sp;
} CONTEXT, *PCONTEXT;
#endif

typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG(WINAPI* PTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* exceptionInfo);
typedef PTOP_LEVEL_EXCEPTION_FILTER LPTOP_LEVEL_EXCEPTION_FILTER;

// Returns the filter installed before; null removes the handlers again.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Dumps. The dump is a small text report of the current process: the
// exception (signal, code, addresses), the registers, a backtrace of the
// calling thread and the mapped modules. It never holds memory contents,
// whatever the dump type asks for. The file is made readable by its owner
// only.
typedef enum _MINIDUMP_TYPE {
    MiniDumpNormal = 0x0,
    MiniDumpWithDataSegs = 0x1,
    MiniDumpWithFullMemory = 0x2,
    MiniDumpWithHandleData = 0x4,
    MiniDumpWithIndirectlyReferencedMemory = 0x40,
    MiniDumpWithThreadInfo = 0x1000,
} MINIDUMP_TYPE;

typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

// Extra streams are ignored.
typedef struct _MINIDUMP_USER_STREAM_INFORMATION* PMINIDUMP_USER_STREAM_INFORMATION;

// The callback is asked about every module of the list (ModuleCallback,
// with the module's full path): a module whose callback answers FALSE or
// clears ModuleWriteModule is left out, and one that keeps
// ModuleWriteDataSeg is marked "data" (the dump holds no memory itself).
typedef enum _MINIDUMP_CALLBACK_TYPE {
    ModuleCallback = 0,
    ThreadCallback = 1,
    ThreadExCallback = 2,
    IncludeThreadCallback = 3,
    IncludeModuleCallback = 4,
    MemoryCallback = 5,
} MINIDUMP_CALLBACK_TYPE;

typedef enum _MODULE_WRITE_FLAGS {
    ModuleWriteModule = 0x0001,
    ModuleWriteDataSeg = 0x0002,
    ModuleWriteMiscRecord = 0x0004,
    ModuleWriteCvRecord = 0x0008,
} MODULE_WRITE_FLAGS;

typedef struct _MINIDUMP_MODULE_CALLBACK {
    WCHAR* FullPath;
    ULONGLONG BaseOfImage;
    ULONG SizeOfImage;
} MINIDUMP_MODULE_CALLBACK, *PMINIDUMP_MODULE_CALLBACK;

typedef struct _MINIDUMP_CALLBACK_INPUT {
    ULONG ProcessId;
    HANDLE ProcessHandle;
    ULONG CallbackType;
    union {
        MINIDUMP_MODULE_CALLBACK Module;
    };
} MINIDUMP_CALLBACK_INPUT, *PMINIDUMP_CALLBACK_INPUT;

typedef struct _MINIDUMP_CALLBACK_OUTPUT {
    union {
        ULONG ModuleWriteFlags;
        ULONG ThreadWriteFlags;
    };
} MINIDUMP_CALLBACK_OUTPUT, *PMINIDUMP_CALLBACK_OUTPUT;

typedef BOOL(CALLBACK* MINIDUMP_CALLBACK_ROUTINE)(PVOID callbackParam,
                                                  PMINIDUMP_CALLBACK_INPUT callbackInput,
                                                  PMINIDUMP_CALLBACK_OUTPUT callbackOutput);

typedef struct _MINIDUMP_CALLBACK_INFORMATION {
    MINIDUMP_CALLBACK_ROUTINE CallbackRoutine;
    PVOID CallbackParam;
} MINIDUMP_CALLBACK_INFORMATION, *PMINIDUMP_CALLBACK_INFORMATION;

// Only the current process can be dumped (ERROR_NOT_SUPPORTED otherwise).
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam);
