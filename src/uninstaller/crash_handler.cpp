// The crash filter and the dump it writes.
#include "crash_handler.h"

#include <windows.h>

#include "path_utils.h"

namespace {

// Data segments, handles, thread information and what they point to; no
// full memory.
const MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(0xDFFD);

wchar_t g_dumpPath[MAX_PATH] = {};

void WriteCrashDump(EXCEPTION_POINTERS* pointers) {
    HANDLE file = ::CreateFileW(g_dumpPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    MINIDUMP_EXCEPTION_INFORMATION exception{::GetCurrentThreadId(), pointers, FALSE};
    ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, kDumpType,
                        pointers ? &exception : nullptr, nullptr, nullptr);
    ::CloseHandle(file);
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers) {
    WriteCrashDump(pointers);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashHandler(const std::wstring& programFileName) {
    // The path is made now: the filter must not allocate.
    const std::wstring path = GetModuleFolder() + programFileName + L".dmp";
    if (path.size() >= MAX_PATH) return;
    path.copy(g_dumpPath, path.size());
    g_dumpPath[path.size()] = L'\0';
    ::SetUnhandledExceptionFilter(CrashExceptionFilter);
}
